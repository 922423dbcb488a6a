/*
 * Builds the demonstration step by step and undoes it in Stop. Start turns the fleet's vehicles
 * and drivers into list records for the simulated server, checks that the server got a port,
 * registers one simulated unit per vehicle, and then has StartCard choose a reader and put the
 * virtual card in it. When a step fails, the error text is filled and Start calls Stop before
 * returning false, so nothing half built is left running. The server is handed plain pointers to
 * units owned here, which fixes the order of the teardown.
 */
#include "DemoFleetServer.h"

#include <winscard.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/CMD5.h"

namespace demo
{
namespace
{
const char kReaderConfigurations[] = "/etc/reader.conf.d";
const unsigned kCardWaitMs = 10000;

// Quotes are stripped along with blanks because configuration values may be quoted. Text with
// nothing else in it gives an empty string; without that test substr would be called with npos and
// throw.
std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\"");
    const auto end = text.find_last_not_of(" \t\r\"");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The system's vpcd reader configuration, when there is one.
bool SystemVpcd(int& port, std::string& friendlyName)
{
    // With the error code passed in, a missing directory gives an empty loop, and so false,
    // instead of an exception.
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(kReaderConfigurations, failed))
    {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        if (ReadVpcdConfiguration(text.str(), port, friendlyName))
            return true;
    }
    return false;
}

// An empty list stands both for no readers and for a failed call, for instance when no daemon
// answers or the names do not fit the buffer.
std::vector<std::string> ListReaders()
{
    std::vector<std::string> names;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return names;
    char readers[4096] = {};
    DWORD length = sizeof readers;
    // The names come back as one block, each ended by a zero byte and the whole by an extra one,
    // so the loop steps by name length plus one and stops at an empty name.
    if (SCardListReaders(context, nullptr, readers, &length) == SCARD_S_SUCCESS)
        for (const char* name = readers; name < readers + length && *name; name += std::strlen(name) + 1)
            names.emplace_back(name);
    SCardReleaseContext(context);
    return names;
}

// Joins the fields with commas. The separator depends on the record still being empty, so the
// first field must not be empty; both callers put an id there.
std::string ListRecord(const std::vector<std::string>& fields)
{
    std::string record;
    for (const std::string& field : fields)
        record += (record.empty() ? "" : ",") + field;
    return record;
}
} // namespace

bool ReadVpcdConfiguration(const std::string& text, int& port, std::string& friendlyName)
{
    std::istringstream lines(text);
    std::string line, device, name, library;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string value;
        std::getline(words, value);
        value = Trim(value);
        if (key == "DEVICENAME")
            device = value;
        else if (key == "FRIENDLYNAME")
            name = value;
        else if (key == "LIBPATH")
            library = value;
    }
    // The port follows the last colon, so colons earlier in the device path do no harm.
    const auto colon = device.rfind(':');
    if (library.find("libifdvpcd") == std::string::npos || colon == std::string::npos || name.empty())
        return false;
    char* end = nullptr;
    // Base 0 lets the prefix decide: "/dev/null:0x8C7B" gives 35963, and so does
    // "/dev/null:35963". Anything left after the number makes the whole file count as no match.
    const long value = std::strtol(device.c_str() + colon + 1, &end, 0);
    if (!end || *end || value <= 0 || value > 65534)
        return false;
    // The outputs are written only once everything has passed, so a file that does not match
    // leaves the caller's values alone.
    port = static_cast<int>(value);
    friendlyName = name;
    return true;
}

DemoFleetServer::DemoFleetServer() : mFleet(StandardFleet())
{
}

DemoFleetServer::~DemoFleetServer()
{
    Stop();
}

bool DemoFleetServer::Start(const DemoOptions& options, std::string& error)
{
    // Allows a second Start on the same object: the earlier server, units and card are gone before
    // new ones are made.
    Stop();
    mUser = options.user;
    CMD5 md5;
    mDigest = md5.GetHashString(options.password);

    sim::FleetScenario lists;
    for (const DemoVehicle& vehicle : mFleet.vehicles)
        lists.vehicles.records.push_back(
            ListRecord({std::to_string(vehicle.id), vehicle.name, vehicle.vin, vehicle.plate}));
    for (const DemoDriver& driver : mFleet.drivers)
        lists.drivers.records.push_back(ListRecord({std::to_string(driver.id), std::to_string(driver.vehicleId),
                                                    driver.cardNumber, driver.firstNames, driver.surname,
                                                    driver.coDriver ? "2" : "1"}));
    // The server compares against the digest made above, not the plain password, and Digest()
    // hands out the same value.
    mServer = std::make_unique<sim::FleetServerSim>(std::move(lists), mUser, mDigest, options.lifetimeMs);
    if (!mServer->Port())
    {
        error = "the demonstration fleet server cannot listen on 127.0.0.1";
        Stop();
        return false;
    }
    // One time is taken for the whole fleet, so all units' contents are built around the same
    // moment.
    const long long now = static_cast<long long>(std::time(nullptr));
    for (const DemoVehicle& vehicle : mFleet.vehicles)
    {
        auto unit = std::make_unique<sim::VehicleUnitSim>(VehicleUnitScenario(mFleet, vehicle, now));
        mServer->AddVehicleUnit(vehicle.id, unit.get());
        // The vector may move its elements as it grows, but the unit itself stays at its heap
        // address, so the pointer given to the server remains valid.
        mUnits.emplace_back(vehicle.id, std::move(unit));
    }
    if (!StartCard(options, error))
    {
        Stop();
        return false;
    }
    return true;
}

// Prefers the system daemon's reader, unless the options ask for a private one, and otherwise
// starts a daemon of its own. Either way it ends up with a port for the card and the reader name
// under which the card must appear.
bool DemoFleetServer::StartCard(const DemoOptions& options, std::string& error)
{
    int port = 0;
    std::string friendlyName;
    if (!options.privateReader && CPcscdRig::SystemDaemonAnswers() && SystemVpcd(port, friendlyName))
    {
        // A prefix match is used because pcscd appends numbers to the configured friendly name;
        // the first match is taken.
        for (const std::string& reader : ListReaders())
            if (reader.rfind(friendlyName, 0) == 0)
            {
                mReaderName = reader;
                break;
            }
        if (mReaderName.empty())
        {
            error = "the system pcscd lists no \"" + friendlyName + "\" reader; restart pcscd after installing vsmartcard-vpcd";
            return false;
        }
    }
    else
    {
        mRig = std::make_unique<CPcscdRig>();
        if (!mRig->Start(error))
        {
            error = "cannot start a private pcscd for the virtual company card (" + error +
                    "); it needs root, or a running system pcscd with the vsmartcard-vpcd reader";
            return false;
        }
        port = mRig->Port();
        mReaderName = CPcscdRig::ReaderName(0);
    }
    mCard = std::make_unique<CVirtualCard>(port, CompanyCardScript(), static_cast<unsigned>(options.lifetimeMs));
    // The card reaches the reader asynchronously, so Start does not report success until it is
    // seen there, or fails after ten seconds.
    if (!CPcscdRig::WaitForCardIn(mReaderName, true, kCardWaitMs))
    {
        error = "the virtual company card did not appear in \"" + mReaderName + "\"";
        return false;
    }
    return true;
}

void DemoFleetServer::Stop()
{
    // The server first, so no session reaches a unit that is gone.
    if (mServer)
        mServer->Stop();
    mServer.reset();
    mUnits.clear();
    // The card goes before the private daemon whose reader port it was given.
    mCard.reset();
    mRig.reset();
}

int DemoFleetServer::Port() const
{
    return mServer ? mServer->Port() : 0;
}

sim::VehicleUnitSim* DemoFleetServer::Unit(int vehicleId)
{
    for (auto& [id, unit] : mUnits)
        if (id == vehicleId)
            return unit.get();
    return nullptr;
}

std::vector<std::string> DemoFleetServer::CardCommands() const
{
    return mCard ? mCard->Commands() : std::vector<std::string>();
}
} // namespace demo
