#pragma once
// A simulated fleet server on 127.0.0.1, standing for the whole fleet on one
// port: each connection is served on its own thread, by the third field of
// its first line. "connect" sessions have their connect line checked and
// their frames relayed to a simulated vehicle unit (one session at a time);
// "LIST" and "LIST_DRIVERS" are answered from a scenario. It stops by itself
// at its deadline.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VehicleUnitSim.h"

namespace sim
{
// How one list answer goes out.
struct ListAnswerPlan
{
    // Each record's fields joined by ","; each goes out between its own "~" pair.
    std::vector<std::string> records;
    // When not empty, sent as it stands in place of the records and the end.
    std::string raw;
    // Put after every record's closing "~".
    std::string junk;
    // Sent right after "~ETX~" in the same write.
    std::string afterEnd;
    bool silent = false;       // nothing at all is sent
    bool withholdEnd = false;  // the records go out, "~ETX~" never does
    bool splitEnd = false;     // "...~ET" and "X~" go out as two writes
    int closeAfterRecords = -1; // closes the connection after that many records, without the end
    std::size_t chunkBytes = 0; // writes of at most this many bytes (0: one write)
    unsigned pauseMs = 0;       // pause between writes (at least 100 ms for a split end)
};

struct FleetScenario
{
    ListAnswerPlan vehicles;
    ListAnswerPlan drivers;
    // The port to listen on; 0: a free one. A test that starts the server
    // late picks a free port first.
    int port = 0;
};

// Vehicle records "id,Vehicle id,VINid,PL-id" for ids first .. first+count-1.
std::vector<std::string> NumberedVehicleRecords(int first, int count);
// Driver records "id,vehicle,CARDid,Name id,Surname id" with vehicles taken in
// turn from vehicleFirst .. vehicleFirst+vehicleCount-1.
std::vector<std::string> NumberedDriverRecords(int first, int count, int vehicleFirst, int vehicleCount);

class FleetServerSim
{
public:
    // Vehicle sessions only; list requests get no answer records.
    FleetServerSim(VehicleUnitSim& vehicleUnit, std::string user, std::string digest, int unitId,
                   int deadlineMs = 60000);
    // Lists and, when vehicleUnit is not null, vehicle sessions of that unit.
    FleetServerSim(FleetScenario lists, VehicleUnitSim* vehicleUnit, std::string user, std::string digest,
                   int unitId, int deadlineMs = 60000);
    // Lists only, until units are added.
    FleetServerSim(FleetScenario lists, std::string user, std::string digest, int deadlineMs = 60000);
    ~FleetServerSim();
    FleetServerSim(const FleetServerSim&) = delete;
    FleetServerSim& operator=(const FleetServerSim&) = delete;

    // 0 when the server could not listen.
    int Port() const { return mPort; }
    void Stop();
    // Answers later list requests from these lists.
    void SetLists(FleetScenario lists);
    // Serves the sessions of that unit id; sessions of different units run
    // at once, those of one unit one after the other.
    void AddVehicleUnit(int unitId, VehicleUnitSim* vehicleUnit);

    // The connect line of the latest session, as received.
    std::string ConnectLine() const;
    int AcceptedSessions() const;
    int RefusedSessions() const;
    std::vector<std::string> Errors() const;
    // Waits until the count of ended vehicle sessions reaches the given number.
    bool WaitForSessionsEnded(int count, int timeoutMs) const;

    // Connections accepted, of any kind.
    int Connections() const;
    bool WaitForConnections(int count, int timeoutMs) const;
    // For every ended connection that made no list request: when it was
    // accepted and when each of its bytes arrived, in no order.
    std::vector<std::chrono::steady_clock::time_point> SessionTimes() const;

    // The commands of the list requests, in the order they arrived.
    std::vector<std::string> ListRequests() const;
    // The first lines of the list requests, as received.
    std::vector<std::string> ListRequestLines() const;
    int ListConnections() const;
    // Waits until that many list connections have been closed by the peer or ended.
    bool WaitForListConnectionsEnded(int count, int timeoutMs) const;

private:
    void Run();
    // Times of one connection, when it was accepted and when bytes came.
    using Times = std::vector<std::chrono::steady_clock::time_point>;
    void Connection(int connection, std::chrono::steady_clock::time_point acceptedAt);
    void ServeSession(int connection, const std::string& line, const char* rest, std::size_t restSize,
                      std::chrono::steady_clock::time_point deadline, Times& times);
    void ServeList(int connection, const std::vector<std::string>& fields,
                   std::chrono::steady_clock::time_point deadline);
    bool SendPlan(int connection, const ListAnswerPlan& plan);
    bool Pause(unsigned ms);
    struct Unit
    {
        VehicleUnitSim* vehicleUnit = nullptr;
        std::shared_ptr<std::mutex> sessionLock;
    };
    bool CheckConnectLine(const std::string& line, Unit& unit);
    void Error(const std::string& text);

    std::string mUser;
    std::string mDigest;
    int mDeadlineMs;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mThreadsLock;
    std::vector<std::thread> mConnections;

    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    FleetScenario mLists;
    std::map<int, Unit> mUnits;
    std::string mConnectLine;
    int mAccepted = 0;
    int mRefused = 0;
    int mEnded = 0;
    int mListConnections = 0;
    int mConnectionCount = 0;
    std::vector<std::chrono::steady_clock::time_point> mSessionTimes;
    int mListEnded = 0;
    std::vector<std::string> mListRequests;
    std::vector<std::string> mListLines;
    std::vector<std::string> mErrors;
};
} // namespace sim
