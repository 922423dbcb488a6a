#pragma once
// The fleet's side of the demonstration, told as it happens, one line per
// event at a vehicle unit: an authentication started, the card refused or
// the unit silent, the download asked for, and each step sent.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "DemoContent.h"
#include "VehicleUnitSim.h"

namespace demo
{
class DemoFleetServer;

class FleetReport
{
public:
    // Gets each line's text as its event happens, one call at a time.
    using Sink = std::function<void(const DemoVehicle& vehicle, const std::string& text)>;

    FleetReport(DemoFleet fleet, Sink sink);
    // Tells the events of every unit of the server from now on; the report
    // must outlive the server's units.
    void Watch(DemoFleetServer& server);
    // From any thread.
    void OnEvent(int vehicleId, const sim::VuEvent& event);

private:
    struct Unit
    {
        // Within the session: told once each.
        bool started = false;
        bool refused = false;
        bool silent = false;
        std::chrono::steady_clock::time_point silentSince;
        // The step being sent.
        int trtp = 0;
        int slot = 0;
        int blocks = 0;
        int days = 0;
    };
    void EndStep(const DemoVehicle& vehicle, Unit& unit);
    std::string CardHolder(const DemoVehicle& vehicle, int slot) const;

    DemoFleet mFleet;
    Sink mSink;
    std::mutex mLock;
    std::map<int, Unit> mUnits;
};
} // namespace demo
