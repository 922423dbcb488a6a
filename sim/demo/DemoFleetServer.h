#pragma once
// The demonstration fleet on 127.0.0.1: the simulated fleet server with the
// demo fleet's lists and one simulated vehicle unit per vehicle, and the
// virtual company card in a vpcd reader (the system daemon's when it has
// one, otherwise a private pcscd's). Everything stops with the object.
#include <memory>
#include <string>
#include <vector>

#include "DemoContent.h"
#include "FleetServerSim.h"
#include "PcscdRig.h"
#include "VirtualCard.h"

namespace demo
{
struct DemoOptions
{
    std::string user = "demo";
    std::string password = "demo";
    // The fleet server and the card stop by themselves after this.
    int lifetimeMs = 4 * 3600 * 1000;
    // A private pcscd even when the system daemon has a vpcd reader.
    bool privateReader = false;
};

// The port of the vpcd reader in a reader configuration file's DEVICENAME
// line ("/dev/null:PORT", decimal or 0x hex) and its FRIENDLYNAME; false when
// the file names no vpcd reader.
bool ReadVpcdConfiguration(const std::string& text, int& port, std::string& friendlyName);

class DemoFleetServer
{
public:
    DemoFleetServer();
    ~DemoFleetServer();
    DemoFleetServer(const DemoFleetServer&) = delete;
    DemoFleetServer& operator=(const DemoFleetServer&) = delete;

    bool Start(const DemoOptions& options, std::string& error);
    void Stop();

    const DemoFleet& Fleet() const { return mFleet; }
    int Port() const;
    const std::string& User() const { return mUser; }
    // The password digest the server expects.
    const std::string& Digest() const { return mDigest; }
    // The reader holding the company card.
    const std::string& ReaderName() const { return mReaderName; }
    bool OnSystemReader() const { return !mRig; }
    // The private pcscd's process id, or -1 on the system's.
    long DaemonPid() const { return mRig ? static_cast<long>(mRig->Pid()) : -1; }
    sim::FleetServerSim& Server() { return *mServer; }
    // The simulated unit of a vehicle id, or null.
    sim::VehicleUnitSim* Unit(int vehicleId);
    // Commands the company card was sent.
    std::vector<std::string> CardCommands() const;

private:
    bool StartCard(const DemoOptions& options, std::string& error);

    DemoFleet mFleet;
    std::string mUser;
    std::string mDigest;
    std::string mReaderName;
    std::vector<std::pair<int, std::unique_ptr<sim::VehicleUnitSim>>> mUnits;
    std::unique_ptr<sim::FleetServerSim> mServer;
    std::unique_ptr<CPcscdRig> mRig;
    std::unique_ptr<CVirtualCard> mCard;
};
} // namespace demo
