#pragma once
// A simulated fleet server on 127.0.0.1: it accepts vehicle sessions, checks
// the connect line and relays the frames to a simulated vehicle unit. It
// stops by itself at its deadline.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VehicleUnitSim.h"

namespace sim
{
class FleetServerSim
{
public:
    FleetServerSim(VehicleUnitSim& vehicleUnit, std::string user, std::string digest, int unitId,
                   int deadlineMs = 60000);
    ~FleetServerSim();
    FleetServerSim(const FleetServerSim&) = delete;
    FleetServerSim& operator=(const FleetServerSim&) = delete;

    // 0 when the server could not listen.
    int Port() const { return mPort; }
    void Stop();

    // The connect line of the latest session, as received.
    std::string ConnectLine() const;
    int AcceptedSessions() const;
    int RefusedSessions() const;
    std::vector<std::string> Errors() const;
    // Waits until the count of ended sessions reaches the given number.
    bool WaitForSessionsEnded(int count, int timeoutMs) const;

private:
    void Run();
    void Serve(int connection);
    bool CheckConnectLine(const std::string& line);
    void Error(const std::string& text);

    VehicleUnitSim& mVehicleUnit;
    std::string mUser;
    std::string mDigest;
    int mUnitId;
    int mDeadlineMs;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;

    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::string mConnectLine;
    int mAccepted = 0;
    int mRefused = 0;
    int mEnded = 0;
    std::vector<std::string> mErrors;
};
} // namespace sim
