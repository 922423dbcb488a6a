// The library front against the simulated fleet server on loopback and a
// real SQLite store in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ClosedPort.h"
#include "FleetServerSim.h"
#include "FleetTestSupport.h"
#include "FrontTestSupport.h"
#include "FileSizeLimit.h"
#include "ScopedLinkTimings.h"
#include "VehicleUnitSim.h"
#include "base/StringHelpers.h"
#include "platform/Files.h"
#include "store/CSQLiteDatabase.h"
#include "store/CTachoDatabase.h"

using namespace fleettest;

namespace
{
// Two vehicles and two drivers shared by most tests. The second field of a driver record is the
// vehicle the driver is in, so Ann and Bob are both in vehicle 1. "2,Van,," is a complete record
// with two empty fields; dropping its commas would make it a damaged one.
sim::FleetScenario SmallFleet()
{
    sim::FleetScenario scenario;
    scenario.vehicles.records = {"1,Truck,VIN1,AB-12", "2,Van,,"};
    scenario.drivers.records = {"7,1,C7,Ann,Lee", "8,1,C8,Bob,Ray,2"};
    return scenario;
}

// Gives each test the fast list timings and a fresh capture of the debug trace. A test that needs
// other patience or pauses declares a second ScopedListTimings of its own on top of this one.
class FleetInterfaceTest : public FleetFolderTest
{
protected:
    FleetInterfaceTest() : mTimings(ScopedListTimings::Fast()) {}

    // One exchange, waited for to its end.
    void Exchange(CFleetInterface& fleet)
    {
        // The trace must be emptied first: the end mark of an earlier exchange would otherwise
        // satisfy the wait at once. The ASSERT leaves just this helper when it fails, so a calling
        // test still runs on to its own checks.
        mCapture.Clear();
        fleet.RequestAllVehicles();
        ASSERT_TRUE(WaitForTrace(mCapture, kExchangeEnded, 10000));
    }

    ScopedListTimings mTimings;
    CDebugCapture mCapture;
};
} // namespace

// Runs two exchanges against one server. The first fills an empty store, so all four entries count
// as new; the second adds one vehicle to the same lists, which shows that known entries are not
// announced again.
TEST_F(FleetInterfaceTest, AnExchangeAnnouncesEveryEntryOnTheListThread)
{
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    auto fleet = std::make_unique<CFleetInterface>();
    RecordingListener listener;
    RecordingListener twice;
    fleet->AddListener(&listener);
    fleet->AddListener(&twice);
    fleet->AddListener(&twice);
    Configure(*fleet, server.Port());
    Exchange(*fleet);

    // The order is part of the check: vehicles before drivers, and within a list the order of the
    // server's records.
    EXPECT_EQ(listener.Texts("added"),
        (std::vector<std::string>{"added V1 Truck", "added V2 Van", "added D7 Ann", "added D8 Bob"}));
    for (const Event& event : listener.Events())
        EXPECT_NE(event.thread, std::this_thread::get_id()) << event.text;
    // A listener registered twice hears everything twice.
    EXPECT_EQ(twice.Texts("added").size(), 8u);
    // Eight above is four entries told to two registrations. The request order matters as well:
    // the drivers are asked for after the vehicles.
    EXPECT_EQ(server.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS"}));
    EXPECT_EQ(server.ListRequestLines().front(), "~fleetuser," + std::string(kDigest) + ",LIST~");
    EXPECT_TRUE(server.Errors().empty());
    // Both connections are closed when the exchange ends.
    EXPECT_TRUE(server.WaitForListConnectionsEnded(2, 5000));
    // The digest is never logged.
    EXPECT_FALSE(mCapture.Contains(kDigest));
    EXPECT_TRUE(mCapture.Contains("List request: ~fleetuser,********,LIST~"));

    // One RemoveListener drops both registrations; a later exchange adds only what is new.
    fleet->RemoveListener(&twice);
    // Both recordings start empty again, so what they hold afterwards comes from the second
    // exchange alone.
    twice.Clear();
    listener.Clear();
    sim::FleetScenario more = SmallFleet();
    more.vehicles.records.push_back("3,Bus,VIN3,CD-34");
    server.SetLists(more);
    Exchange(*fleet);
    EXPECT_EQ(listener.Texts("added"), std::vector<std::string>{"added V3 Bus"});
    EXPECT_TRUE(twice.Events().empty());
    // Locals are destroyed in reverse order, so the listener goes before the front that points to
    // it. Taking it off the list first keeps the front from calling a destroyed object; the other
    // tests end the same way for this reason.
    fleet->RemoveListener(&listener);
}

TEST_F(FleetInterfaceTest, TimeoutsAreToldAndNothingReachesTheSchedule)
{
    struct Case
    {
        const char* name;
        bool vehiclesEnd;
        const char* told;
        // The requests the server must have seen. Their number also serves as the number of list
        // connections that must have ended.
        std::vector<std::string> requests;
    } cases[] = {
        {"vehicle list never ends", false, "list timeout", {"LIST"}},
        {"driver list never ends", true, "drivers timeout", {"LIST", "LIST_DRIVERS"}},
    };
    // Four steps of 50 ms, so a list that never ends is given up after about 200 ms.
    ScopedListTimings timings(ScopedListTimings::Fast(4, 50));
    for (const Case& c : cases)
    {
        // The conditional expression below picks which of the two lists keeps back its end mark;
        // the other one is answered in full.
        sim::FleetScenario scenario = SmallFleet();
        (c.vehiclesEnd ? scenario.drivers : scenario.vehicles).withholdEnd = true;
        sim::FleetServerSim server(scenario, kUser, kDigest, 20000);
        CFleetInterface fleet;
        RecordingListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, server.Port());
        Exchange(fleet);
        // The whole recording is compared, not just the timeouts. In the driver case the vehicle
        // list arrived complete, and still no vehicle is announced: entries are told only once
        // both lists are in.
        EXPECT_EQ(listener.Texts(), std::vector<std::string>{c.told}) << c.name;
        EXPECT_EQ(server.ListRequests(), c.requests) << c.name;
        EXPECT_TRUE(server.WaitForListConnectionsEnded(static_cast<int>(c.requests.size()), 5000)) << c.name;
        fleet.RemoveListener(&listener);
    }
}

// Each case first runs a good exchange to fill the store, then one with a damaged answer, and
// finally reads the store through a connection of its own. The temporary folder is shared by the
// cases, so later ones start from the store the earlier ones left.
TEST_F(FleetInterfaceTest, ADamagedAnswerChangesNothingStoredAndIsToldAsATimeout)
{
    struct Case
    {
        const char* name;
        bool vehicles;
        // The answer byte for byte, in place of the records. The zero byte case passes its length,
        // because a plain literal would end at the zero: 16 bytes for Ann's record, 19 for Bob's
        // with the zero, and 5 for the end mark make 40.
        std::string raw;
        std::vector<std::string> requests;
    } cases[] = {
        {"vehicle record with a field missing", true, "~1,Truck,VIN1,AB-12~~2,Van~~ETX~", {"LIST"}},
        {"vehicle id that is no number", true, "~1,Truck,VIN1,AB-12~~X,Van,,~~ETX~", {"LIST"}},
        {"server's error reply to the vehicle list", true, "~ERROR,Wrong user name or password~~ETX~", {"LIST"}},
        {"empty driver pair", false, "~7,1,C7,Ann,Lee~~~8,1,C8,Bob,Ray,2~~ETX~", {"LIST", "LIST_DRIVERS"}},
        {"zero byte inside a driver record", false, std::string("~7,1,C7,Ann,Lee~~8\0,1,C8,Bob,Ray,2~~ETX~", 40),
            {"LIST", "LIST_DRIVERS"}},
        {"server's error reply to the driver list", false, "~ERROR,Wrong user name or password~~ETX~",
            {"LIST", "LIST_DRIVERS"}},
    };
    for (const Case& c : cases)
    {
        sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
        CFleetInterface fleet;
        RecordingListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, server.Port());
        Exchange(fleet);
        // Drops what the good exchange announced, so the comparison below can demand exactly one
        // event.
        listener.Clear();

        // The later answer leaves out driver 8 and renames vehicle 1, but is damaged.
        sim::FleetScenario damaged;
        // The undamaged list of the pair differs from the store too. With a damaged driver answer,
        // the sound vehicle list would rename vehicle 1 if it were merged alone, so the checks on
        // the store catch a half-merged exchange.
        damaged.vehicles.records = {"1,Renamed,VIN1,AB-12", "2,Van,,"};
        damaged.drivers.records = {"7,1,C7,Ann,Lee"};
        (c.vehicles ? damaged.vehicles : damaged.drivers).raw = c.raw;
        server.SetLists(damaged);
        Exchange(fleet);
        EXPECT_EQ(listener.Texts(), std::vector<std::string>{c.vehicles ? "list timeout" : "drivers timeout"})
            << c.name;
        // The comma after the command is needed in the search text: without it, "LIST" would also
        // match a message about LIST_DRIVERS.
        EXPECT_TRUE(mCapture.Contains(c.vehicles ? " Damaged answer on LIST," : " Damaged answer on LIST_DRIVERS,"))
            << c.name;
        std::vector<std::string> requests = server.ListRequests();
        // The server has recorded both exchanges. The first two entries are LIST and LIST_DRIVERS
        // of the good one; what is left belongs to the damaged one.
        requests.erase(requests.begin(), requests.begin() + 2);
        EXPECT_EQ(requests, c.requests) << c.name;
        fleet.RemoveListener(&listener);

        CTachoDatabase store(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_" + kUser);
        std::unique_ptr<CVehicle> truck(store.LoadVehicle(1));
        ASSERT_TRUE(truck) << c.name;
        EXPECT_EQ(truck->GetName(), "Truck") << c.name;
        // Bob is missing from the later driver list. Had that list been merged, he could have lost
        // his vehicle, so finding him still in vehicle 1 shows that it was not.
        std::unique_ptr<CDriver> bob(store.LoadDriver(8));
        ASSERT_TRUE(bob) << c.name;
        EXPECT_EQ(bob->GetCurrentVehicleID(), "1") << c.name;
        // Id 0 is what a lenient number conversion makes of "X" or of an empty field. No vehicle
        // or driver may have been stored under it.
        std::unique_ptr<CVehicle> zero(store.LoadVehicle(0));
        EXPECT_FALSE(zero) << c.name;
        std::unique_ptr<CDriver> noDriver(store.LoadDriver(0));
        EXPECT_FALSE(noDriver) << c.name;
    }
}

// An end mark with nothing before it is a complete answer with zero records. It must not be taken
// for a timeout, and the vehicle list being empty must not keep the drivers from being asked for.
TEST_F(FleetInterfaceTest, AnAnswerWithoutRecordsIsNoFailure)
{
    sim::FleetScenario scenario = SmallFleet();
    scenario.vehicles.raw = "~ETX~";
    scenario.drivers.raw = "~ETX~";
    sim::FleetServerSim server(scenario, kUser, kDigest, 20000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, server.Port());
    Exchange(fleet);
    EXPECT_TRUE(listener.Texts("list timeout").empty());
    EXPECT_TRUE(listener.Texts("drivers timeout").empty());
    EXPECT_EQ(server.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS"}));
    fleet.RemoveListener(&listener);
}

// Starts with a file that is no database, then makes writes fail twice by limiting the file size.
// Opening trouble goes to the message box, write trouble and recovery go to the listeners, and
// each is told once per change of state rather than once per save.
TEST_F(FleetInterfaceTest, StoreTroublesReachTheMessageBoxAndTheListeners)
{
    const std::string path = mTemp.Path() + "/ZolvexTacho/Database/TachoDB_" + kUser;
    ASSERT_TRUE(CreateDirectoryRecursively(mTemp.Path() + "/ZolvexTacho/Database"));
    // Text in the place where the user's store belongs makes SQLite report "file is not a
    // database" when the store is read.
    ASSERT_TRUE(WriteWholeFile(path, "no database"));
    std::vector<std::string> boxes;
    // Set before the front exists, so that the message raised while signing in is caught. The hook
    // refers to the local vector, which is why the previous hook is put back at the end of the
    // test.
    MessageBoxHook previous = SetMessageBoxHook([&](const std::string& text) { boxes.push_back(text); });
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    // Signing in opens the user's store: told before the call returns.
    Configure(fleet, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().find("The database " + path + " cannot be read: file is not a database."), 0u)
        << boxes.front();
    // The unreadable file does not cost the user the sign-in: the settings just given are still
    // handed out.
    std::unique_ptr<CAppSettings> stored(fleet.GetAppSettings());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetZolvexUsername(), kUser);

    // A save that fails is kept and told once; once written, that is told,
    // and the next failure again.
    auto save = [&] {
        // Each save lengthens the stored text by one character, so every save carries a new value,
        // and the last one can be told from those before it.
        std::unique_ptr<CAppSettings> settings(fleet.GetAppSettings());
        settings->SetAutoExportLastTime(settings->GetAutoExportLastTime() + "1");
        fleet.SetAppSettings(settings.get());
    };
    // Counts the events that begin with the given text. The beginning is enough, since the reason
    // at the end of a failure message comes from the database and is not fixed here.
    auto told = [&](const std::string& start) {
        const std::vector<std::string> texts = listener.Texts();
        return std::count_if(texts.begin(), texts.end(),
            [&](const std::string& text) { return text.compare(0, start.size(), start) == 0; });
    };
    const std::string failed = "database The database " + path + " cannot be written: ";
    const std::string written = "database The database " + path + " is written again";
    // Waits up to 500 steps of 10 ms, about 5 s, for the waiting save to be written.
    // StartProcessing is not called in this test, so the loop itself keeps calling DatabaseInUse
    // between looks. The final comparison is for equality, so one message too many fails as well.
    auto writtenAgain = [&](long times) {
        for (int step = 0; step < 500 && told(written) < times; ++step)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fleet.DatabaseInUse();
        }
        return told(written) == times;
    };
    std::string typed;
    {
        // While this object lives, files cannot grow past 1024 bytes, which makes writing the
        // store fail. The scope ends the limit, so the write can succeed afterwards.
        FileSizeLimit full(1024);
        ASSERT_TRUE(full.Set());
        save();
        save();
        // While they wait, the settings as typed are the program's.
        std::unique_ptr<CAppSettings> now(fleet.GetAppSettings());
        // Taken after two failed saves, so it holds the value of the second. It is kept outside
        // the scope to be compared with what finally reaches the file.
        typed = now->GetAutoExportLastTime();
    }
    // Two saves failed but one message was told: the second failure belongs to the same trouble.
    EXPECT_EQ(told(failed), 1) << ::testing::PrintToString(listener.Texts());
    EXPECT_TRUE(writtenAgain(1)) << ::testing::PrintToString(listener.Texts());
    // Read from the file through a separate connection, not from the front. It must be the newest
    // typed value, not that of the first save that failed.
    EXPECT_EQ(std::unique_ptr<CAppSettings>(CTachoDatabase(path).LoadSettings())->GetAutoExportLastTime(), typed);
    save();
    // An ordinary save that succeeds adds no failure. The next one under a limit is told again,
    // because the recovery in between closed the earlier trouble.
    EXPECT_EQ(told(failed), 1);
    {
        FileSizeLimit full(1024);
        save();
    }
    EXPECT_EQ(told(failed), 2);
    EXPECT_TRUE(writtenAgain(2)) << ::testing::PrintToString(listener.Texts());
    // Still the one box from signing in: write failures did not open another.
    EXPECT_EQ(boxes.size(), 1u);
    fleet.RemoveListener(&listener);
    SetMessageBoxHook(previous);
}

TEST_F(FleetInterfaceTest, ASecondRequestWhileOneRunsIsDropped)
{
    sim::FleetScenario scenario = SmallFleet();
    // The end mark comes separately after a pause of 300 ms, which keeps the first exchange
    // running while the second request is made.
    scenario.vehicles.splitEnd = true;
    scenario.vehicles.pauseMs = 300;
    sim::FleetServerSim server(scenario, kUser, kDigest, 20000);
    CFleetInterface fleet;
    Configure(fleet, server.Port());
    mCapture.Clear();
    fleet.RequestAllVehicles();
    fleet.RequestAllVehicles();
    // Looked up without waiting: the second call writes this line before it returns.
    EXPECT_TRUE(mCapture.Contains("return, because is already waiting for list answer"));
    ASSERT_TRUE(WaitForTrace(mCapture, kExchangeEnded, 10000));
    // One pair of requests in all, so the dropped call is not made up for later either.
    EXPECT_EQ(server.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS"}));
}

TEST_F(FleetInterfaceTest, AnEmptyHostEndsTheExchangeAtOnce)
{
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    // Port 0 stands for settings without a server address, as the notice checked below shows.
    Configure(fleet, 0);
    mCapture.Clear();
    fleet.RequestAllVehicles();
    // No wait is needed here: with no host, the exchange fails inside the call, and reading for an
    // answer never starts.
    EXPECT_TRUE(mCapture.Contains("return, because cannot connect socket (for LIST)"));
    EXPECT_FALSE(mCapture.Contains("StartReadingForListResponse"));
    // No timeout is told, but the user learns what to mend.
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_EQ(listener.Notices(),
        std::vector<std::string>{"No connection to the fleet server could be made: no server address is set"});
    // The exchange is over, so the next request with a host runs.
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    Configure(fleet, server.Port());
    Exchange(fleet);
    EXPECT_EQ(listener.Texts("added").size(), 4u);
    // The notice of recovery follows the first success after a failure that was told. It names the
    // server that answered, so the port is taken from the simulation.
    EXPECT_EQ(listener.Notices().back(), "The fleet lists were received again from 127.0.0.1:" +
                                             std::to_string(server.Port()));
    fleet.RemoveListener(&listener);
}

namespace
{
// Asks for the details of every vehicle it is told of, from inside the callback.
class AskingListener : public RecordingListener
{
public:
    explicit AskingListener(CFleetInterface& fleet) : mFleet(fleet) {}
    void OnVehicleEntryAdded(CVehicle* vehicle) override
    {
        // The base class records "added" before the details are asked for, and "asked" is added
        // after that call has returned. Events recorded between the two were therefore raised
        // during the call.
        RecordingListener::OnVehicleEntryAdded(vehicle);
        const int id = vehicle->GetID();
        mFleet.RequestVehicleDetails(id);
        Add("asked V" + Id(id));
    }

private:
    CFleetInterface& mFleet;
};
} // namespace

// The request comes from the list thread while the front is still telling its changes. If the
// front held a lock over its callbacks that the request needs too, this test would hang instead of
// finishing.
TEST_F(FleetInterfaceTest, DetailsAskedFromInsideACallbackArriveBeforeTheCallReturns)
{
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    CFleetInterface fleet;
    AskingListener listener(fleet);
    fleet.AddListener(&listener);
    Configure(fleet, server.Port());
    Exchange(fleet);
    EXPECT_EQ(listener.Texts("added V1"), std::vector<std::string>{"added V1 Truck"});
    const std::vector<std::string> texts = listener.Texts();
    auto at = std::find(texts.begin(), texts.end(), "added V1 Truck");
    ASSERT_NE(at, texts.end());
    // Makes sure that two more entries follow before they are read below.
    ASSERT_LT(at + 2, texts.end());
    EXPECT_EQ(*(at + 1), "changed V1 Truck");
    EXPECT_EQ(*(at + 2), "asked V1");
    fleet.RemoveListener(&listener);
}

// After the exchange nothing here waits: each call must have raised its events by the time it
// returns, which is why the recording can be compared directly after it.
TEST_F(FleetInterfaceTest, EntryEventsComeInTheirOrderOnTheCallersThread)
{
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, server.Port());
    Exchange(fleet);

    // A rule plans a next job; a forced download gives the entry a current job.
    listener.Clear();
    fleet.AddVehicleDownloadRule(1, PLANNING_DAY, 23, 59, 0, 0, "1|1|1|0|1|0|0");
    EXPECT_EQ(listener.Texts(), (std::vector<std::string>{"changed V1 Truck", "next V1"}));
    // A forced download raises nothing by itself. The job becomes visible when details are asked
    // for, as the "status" event that follows "next".
    listener.Clear();
    fleet.ForceStartVehicleDownload(1, "1|0|1|0|1|0|0");
    EXPECT_TRUE(listener.Events().empty());
    fleet.RequestVehicleDetails(1);
    EXPECT_EQ(listener.Texts(), (std::vector<std::string>{"changed V1 Truck", "next V1", "status V1 1"}));
    // The opposite of the list events: these are raised on the thread that made the call, before
    // it returns.
    for (const Event& event : listener.Events())
        EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.text;

    // Unknown ids, a driver's id asked as a vehicle and an unknown rule kind raise nothing.
    listener.Clear();
    fleet.RequestVehicleDetails(99);
    fleet.RequestVehicleDetails(7);
    // The cast makes a value that is tested as an unknown kind of planning. The vehicle exists, so
    // the kind alone is the reason that nothing is raised; in the next call it is the id.
    fleet.AddVehicleDownloadRule(1, static_cast<Planning_Type>(7), 1, 2, 3, 0, "1|0|0|0|0|0|0");
    fleet.AddVehicleDownloadRule(99, PLANNING_DAY, 1, 2, 3, 0, "1|0|0|0|0|0|0");
    EXPECT_TRUE(listener.Events().empty());
    fleet.RequestDriverDetails(8);
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"changed D8 Bob"});
    fleet.RemoveListener(&listener);
}

TEST_F(FleetInterfaceTest, ARuleAndTheVehicleEditsAreStored)
{
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    {
        // The inner scope destroys the front before the store is read, so the values below come
        // from the file and not from anything the front holds in memory.
        CFleetInterface fleet;
        Configure(fleet, server.Port());
        Exchange(fleet);
        // Every Monday-to-Sunday detail aside, the 6 given here is the start hour checked in the
        // stored planning below.
        fleet.AddVehicleDownloadRule(1, PLANNING_WEEK, 6, 30, 0, 2, "1|2|1|0|1|0|0");
        fleet.StoreVehicleVIN(1, "NEWVIN");
        fleet.StoreVehicleLicensePlate(1, "ZZ-99");
        fleet.StoreVehicleTachoKind(1, TACHO_ACTIA);
        fleet.StoreVehicleAutoDownloadState(1, false);
        fleet.StoreDriverAutoExportState(7, false);
        EXPECT_GT(fleet.GetInstallationDateOfVehicle(1).GetTime(), 0);
    }
    CTachoDatabase store(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_" + kUser);
    std::unique_ptr<CVehicle> vehicle(store.LoadVehicle(1));
    ASSERT_TRUE(vehicle);
    EXPECT_EQ(vehicle->GetVIN(), "NEWVIN");
    EXPECT_EQ(vehicle->GetLicensePlate(), "ZZ-99");
    EXPECT_EQ(vehicle->GetTachoKind(), TACHO_ACTIA);
    EXPECT_FALSE(vehicle->GetAutoDownload());
    ASSERT_EQ(vehicle->GetPlannings().size(), 1u);
    EXPECT_EQ(vehicle->GetPlannings().front()->GetPlanningType(), PLANNING_WEEK);
    EXPECT_EQ(vehicle->GetPlannings().front()->GetStartHour(), 6);
    std::unique_ptr<CDriver> driver(store.LoadDriver(7));
    ASSERT_TRUE(driver);
    EXPECT_FALSE(driver->GetAutoExport());
}

TEST_F(FleetInterfaceTest, SettingsRoundTripAndAUserSwitchOpensTheOtherStore)
{
    CFleetInterface fleet;
    auto save = [&](const std::string& user, const std::string& server, int days) {
        // The caller keeps ownership and deletes the object right after handing it over. The
        // checks that follow therefore also show that the front does not go on using the caller's
        // object.
        CAppSettings* settings = new CAppSettings();
        settings->SetZolvexUsername(user);
        settings->SetZolvexPassword("secret-" + user);
        settings->SetZolvexServer(server);
        settings->SetExportTimeLimitDays(days);
        fleet.SetAppSettings(settings);
        delete settings;
    };
    // Each call gives a new object that the caller owns. Two loads in a row must differ in
    // address, or the two unique_ptrs would delete the same object.
    auto load = [&] { return std::unique_ptr<CAppSettings>(fleet.GetAppSettings()); };

    save("anna", "10.0.0.1", 10);
    std::unique_ptr<CAppSettings> first = load();
    std::unique_ptr<CAppSettings> second = load();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->GetZolvexUsername(), "anna");
    EXPECT_EQ(first->GetZolvexServer(), "10.0.0.1");
    EXPECT_EQ(first->GetExportTimeLimitDays(), 10);
    // The 11 characters of "secret-anna" come back as 32, so what the settings hold after saving
    // is not the password as it was typed.
    EXPECT_EQ(first->GetZolvexPassword().size(), 32u);

    save("bert", "10.0.0.2", 20);
    std::unique_ptr<CAppSettings> bert = load();
    ASSERT_TRUE(bert);
    EXPECT_EQ(bert->GetZolvexUsername(), "bert");
    EXPECT_EQ(bert->GetZolvexServer(), "10.0.0.2");
    EXPECT_TRUE(std::filesystem::exists(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_bert"));

    // Anna's row is still hers.
    CTachoDatabase annaStore(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_anna");
    // Read from Anna's own file after Bert has signed in: his server and his 20 days must not have
    // overwritten her row.
    std::unique_ptr<CAppSettings> anna(annaStore.LoadSettings());
    EXPECT_EQ(anna->GetZolvexServer(), "10.0.0.1");
    EXPECT_EQ(anna->GetExportTimeLimitDays(), 10);
}

TEST_F(FleetInterfaceTest, AUserSwitchLeavesOnlyTheNewUsersFleet)
{
    // A hundred steps of 50 ms give a list 5 s to arrive, enough for the slowed vehicle list
    // further down to count as still arriving and not as timed out.
    ScopedListTimings timings(ScopedListTimings::Fast(100, 50));
    sim::FleetScenario annas;
    annas.vehicles.records = {"1,Annas truck,VIN1,AB-12"};
    annas.drivers.records = {"7,1,C7,Ann,Lee"};
    sim::FleetScenario berts;
    // Ids, names and owners do not overlap with Anna's fleet, so a single entry that crosses from
    // one user to the other shows up in the events or the stores.
    berts.vehicles.records = {"2,Berts van,VIN2,CD-34"};
    berts.drivers.records = {"8,2,C8,Bob,Ray"};
    sim::FleetServerSim annaServer(annas, "anna", kDigest, 30000);
    sim::FleetServerSim bertServer(berts, "bert", kDigest, 30000);
    ScopedFleetTimings fleetTimings;
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, annaServer.Port(), "anna");
    Exchange(fleet);
    ASSERT_EQ(listener.Texts("added").size(), 2u);
    // Starts the operation thread. It is what fetches Bert's lists later, since the request made
    // by hand right after the switch is dropped.
    fleet.StartProcessing();

    // Anna's lists are still arriving when the user switches to Bert.
    sim::FleetScenario slow = annas;
    // Anna's list is 31 bytes with its end mark, so chunks of 5 make seven pieces. With pauses of
    // 300 ms it is still under way when the user switches.
    slow.vehicles.chunkBytes = 5;
    slow.vehicles.pauseMs = 300;
    annaServer.SetLists(slow);
    listener.Clear();
    mCapture.Clear();
    fleet.RequestAllVehicles();
    ASSERT_TRUE(WaitForTrace(mCapture, " LIST command sent (", 5000));
    Configure(fleet, bertServer.Port(), "bert");
    // The program asks for the new user's fleet at once; an exchange runs, so
    // the request is dropped.
    fleet.RequestAllVehicles();
    EXPECT_TRUE(mCapture.Contains("because is already waiting for list answer"));

    // Bert's lists are fetched all the same, and tell his fleet alone, as at
    // a first start.
    ASSERT_TRUE(listener.WaitFor("added D8 Bob", 10000));
    // Anna's exchange asks for nothing more once she has left (or, when her
    // vehicle list was all in before the switch, merges nothing).
    if (mCapture.Contains(" LIST_DRIVERS request not sent: the user has changed"))
    {
        // The third entry is the slowed LIST. No second LIST_DRIVERS follows it, because the user
        // had changed by then.
        EXPECT_EQ(annaServer.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS", "LIST"}));
    }
    else
    {
        EXPECT_TRUE(mCapture.Contains("The lists of an exchange begun before a user switch are not merged"));
    }
    // Compared as a whole: no entry of Anna's may appear, and no event that tells her vehicles or
    // drivers as changed.
    EXPECT_EQ(listener.Texts(), (std::vector<std::string>{"added V2 Berts van", "added D8 Bob"}));
    EXPECT_EQ(bertServer.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS"}));
    EXPECT_TRUE(bertServer.Errors().empty());
    // Anna's vehicle cannot be downloaded any more, so not under Bert's sign-in either.
    listener.Clear();
    fleet.ForceStartVehicleDownload(1, "1|0|0|0|0|0|0");
    fleet.RequestVehicleDetails(1);
    fleet.RequestDriverDetails(7);
    EXPECT_TRUE(listener.Events().empty());
    fleet.RemoveListener(&listener);

    // The stores are checked from both sides: nothing of Anna's in Bert's file, nothing of Bert's
    // in hers, and her driver still in her vehicle.
    CTachoDatabase bertStore(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_bert");
    EXPECT_FALSE(std::unique_ptr<CVehicle>(bertStore.LoadVehicle(1)));
    EXPECT_FALSE(std::unique_ptr<CDriver>(bertStore.LoadDriver(7)));
    ASSERT_TRUE(std::unique_ptr<CDriver>(bertStore.LoadDriver(8)));
    CTachoDatabase annaStore(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_anna");
    std::unique_ptr<CDriver> ann(annaStore.LoadDriver(7));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->GetCurrentVehicleID(), "1");
    EXPECT_FALSE(std::unique_ptr<CDriver>(annaStore.LoadDriver(8)));
}

// Lets a second connection lock Bert's store while he signs in, so his settings cannot be written
// yet. The danger is an exchange in that gap that still uses Anna's name and puts her fleet into
// his store.
TEST_F(FleetInterfaceTest, ASwitchToAStoreAnotherProgramHoldsFetchesNoEarlierUsersLists)
{
    sim::FleetScenario annas;
    annas.vehicles.records = {"1,Annas truck,VIN1,AB-12"};
    annas.drivers.records = {"7,1,C7,Ann,Lee"};
    sim::FleetServerSim server(annas, "anna", kDigest, 30000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    // Bert signs in once before Anna, so his store already exists when the second connection opens
    // it.
    Configure(fleet, server.Port(), "bert");
    Configure(fleet, server.Port(), "anna");
    Exchange(fleet);
    ASSERT_EQ(listener.Texts("added").size(), 2u);
    // Marks where the request lines of the exchange under Anna's name end; those after it were
    // sent once the switch to Bert had begun.
    const std::size_t before = server.ListRequestLines().size();

    // Another program holds Bert's store while the user switches to him.
    auto holder = std::make_unique<CSQLiteDatabase>(CTachoDatabase::PrepareUserDatabasePath("bert"));
    // An exclusive SQLite transaction keeps other connections from writing, and outside WAL mode
    // from reading as well. It ends when the connection is closed.
    ASSERT_TRUE(holder->Query("BEGIN EXCLUSIVE", nullptr, nullptr));
    Configure(fleet, server.Port(), "bert");
    // Confirms that the lock took effect. Without this the rest could pass with nothing ever
    // having waited.
    ASSERT_TRUE(fleet.DatabaseInUse());
    fleet.RequestAllVehicles();
    // Anna's credentials would bring her fleet into Bert's store once it is
    // free: the lists are asked for with the settings typed for Bert, which
    // wait for his store.
    holder.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> lines = server.ListRequestLines();
    // Passes with no new lines too. What counts is that any request sent after the switch begins
    // with Bert's name; searching backwards from position 0 makes this a test of the beginning.
    for (std::size_t line = before; line < lines.size(); ++line)
        EXPECT_EQ(lines[line].rfind("~bert,", 0), 0u) << lines[line];
    EXPECT_FALSE(fleet.DatabaseInUse());
    // Still the two entries of Anna's exchange. The server knows only her name, so Bert's sign-in
    // brings no lists from it.
    EXPECT_EQ(listener.Texts("added").size(), 2u);
    fleet.RemoveListener(&listener);
}

TEST_F(FleetInterfaceTest, ListsAreAskedForAgainAfterAFailureAndAfterNewCredentials)
{
    ScopedListTimings timings(ScopedListTimings::Fast(4, 50));
    sim::FleetScenario neverEnds = SmallFleet();
    neverEnds.vehicles.withholdEnd = true;
    {
        // The server cannot answer at start; later it can, and nobody asks by hand.
        ScopedFleetTimings fleetTimings(20, 300);
        // The timings above let the operation thread try again 300 ms after a failure, so the
        // lists set on the server later are fetched without a request by hand.
        sim::FleetServerSim server(neverEnds, kUser, kDigest, 30000);
        CFleetInterface fleet;
        RecordingListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, server.Port());
        Exchange(fleet);
        EXPECT_EQ(listener.Texts(), std::vector<std::string>{"list timeout"});
        fleet.StartProcessing();
        server.SetLists(SmallFleet());
        EXPECT_TRUE(listener.WaitFor("added D8 Bob", 10000));
        // Once the lists have come, no exchange is owed any more.
        const std::size_t connections = server.ListRequests().size();
        // More than three retry periods of 300 ms. A retry still owed would show up as further
        // requests within this time.
        SleepMs(1000);
        EXPECT_EQ(server.ListRequests().size(), connections);
        fleet.RemoveListener(&listener);
    }
    {
        // A wrong port is corrected: the new settings are fetched without
        // waiting for the retry.
        ScopedFleetTimings fleetTimings(20, 600000);
        // The retry is now set to 600000 ms, ten minutes. Lists that arrive within the 10 s waited
        // below can only have been asked for because the settings changed.
        sim::FleetServerSim right(SmallFleet(), kUser, kDigest, 30000);
        sim::FleetServerSim wrong(neverEnds, kUser, kDigest, 30000);
        CFleetInterface fleet;
        RecordingListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, wrong.Port());
        Exchange(fleet);
        fleet.StartProcessing();
        // Gives the operation thread time to ask the wrong server again if it were going to. A
        // single LIST shows that it keeps to the long wait.
        SleepMs(500);
        EXPECT_EQ(wrong.ListRequests(), std::vector<std::string>{"LIST"});
        Configure(fleet, right.Port());
        EXPECT_TRUE(listener.WaitFor("added D8 Bob", 10000));
        EXPECT_EQ(right.ListRequests(), (std::vector<std::string>{"LIST", "LIST_DRIVERS"}));
        EXPECT_EQ(wrong.ListRequests(), std::vector<std::string>{"LIST"});
        fleet.RemoveListener(&listener);
    }
}

TEST_F(FleetInterfaceTest, AFailedExchangeTellsItsCauseOnceOverItsRetries)
{
    // A list is given up after four steps of 50 ms, so together with the retry pause several
    // failures fit well into the waits below.
    ScopedListTimings timings(ScopedListTimings::Fast(4, 50));
    // The operation thread asks again 100 ms after each failure.
    ScopedFleetTimings fleetTimings(20, 100);
    sim::FleetScenario silent = SmallFleet();
    silent.vehicles.silent = true;
    sim::FleetScenario refusing = SmallFleet();
    // An error reply without an end mark: the server's text is to be told as the cause, not a
    // missing end.
    refusing.vehicles.raw = "~ERROR,Wrong user name or password~";
    sim::FleetScenario closing = SmallFleet();
    closing.vehicles.closeAfterRecords = 0;
    const std::string check = ": check the server address and port, and the user name and password";
    struct Case
    {
        const char* name;
        const sim::FleetScenario* lists; // null: nobody listens
        std::string cause;               // after the server's address
        std::string causeBefore;         // before it
    } cases[] = {
        {"refused", nullptr, " could be made: Connection refused", "No connection to the fleet server "},
        {"silent", &silent, " sent no complete answer in time" + check + " (a wrong password may get no answer at all)",
         "The fleet server "},
        {"closed", &closing, " closed the connection before its answer was complete" + check, "The fleet server "},
        {"error reply", &refusing, "", "The fleet server answered: Wrong user name or password"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<sim::FleetServerSim> server;
        // Used as it is when the case has no server, so that the connection is refused; otherwise
        // the simulated server's port replaces it.
        int port = ClosedPort();
        if (c.lists)
        {
            server = std::make_unique<sim::FleetServerSim>(*c.lists, kUser, kDigest, 30000);
            port = server->Port();
        }
        const std::string where = "127.0.0.1:" + std::to_string(port);
        const std::string cause = c.causeBefore + (c.cause.empty() ? "" : where + c.cause);
        CFleetInterface fleet;
        RecordingListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, port);
        fleet.StartProcessing();
        // Each retry writes the timeout's line; the cause is told once.
        ASSERT_TRUE(listener.WaitForCount("list timeout", 3, 15000)) << c.name;
        // Three timeouts have been told by now, which means at least two retries, yet there is
        // just this one notice.
        EXPECT_EQ(listener.Notices(), std::vector<std::string>{cause}) << c.name;
        if (server)
        {
            server->SetLists(SmallFleet());
            EXPECT_TRUE(listener.WaitFor("added D8 Bob", 10000)) << c.name;
            EXPECT_TRUE(listener.WaitForNotice("The fleet lists were received again from " + where, 5000)) << c.name;
            // The cause and the recovery, and nothing besides them: the end of the trouble is told
            // once as well.
            EXPECT_EQ(listener.Notices().size(), 2u) << c.name;
        }
        fleet.RemoveListener(&listener);
    }
}

TEST_F(FleetInterfaceTest, ARefusedConnectionEndsTheExchangeAtOnce)
{
    // The real timings: a list that never comes would take 15 s.
    ScopedListTimings timings{SFleetListTimings()};
    const int port = ClosedPort();
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, port);
    const std::uint64_t start = GetTickCountMs();
    fleet.RequestAllVehicles();
    ASSERT_TRUE(listener.WaitForNotice("No connection to the fleet server 127.0.0.1:" + std::to_string(port) +
                                           " could be made: Connection refused",
        10000));
    // Far below the 15 s a missing list would take, so the refusal itself ended the exchange and
    // not the patience for an answer.
    EXPECT_LT(GetTickCountMs() - start, 2000u);
    // To the listeners a refused connection looks like a list that timed out; the cause is in the
    // notice alone.
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"list timeout"});
    fleet.RemoveListener(&listener);
}

namespace
{
// Holds up the telling of a download's start, as a busy program would, and
// lets the test switch the user meanwhile.
class SlowStartListener : public RecordingListener
{
public:
    void OnVehicleDownloadStatus(int id, CDownloadJob* job) override
    {
        RecordingListener::OnVehicleDownloadStatus(id, job);
        // Other statuses return before the flag is touched. For the awaited one, exchange gives
        // back the old value, so the first such status is held up and later ones pass without a
        // pause.
        if (job->GetStatus() != STATUS_AUTHENTICATING || mHeld.exchange(true))
            return;
        // Added before the pause, so the waiting test wakes up at its start and has the half
        // second for the switch.
        Add("holding");
        SleepMs(500);
    }

private:
    std::atomic<bool> mHeld{false};
};
} // namespace

// Switches the user at three points of a download already picked and checks that the earlier
// user's server hears nothing more. The cases share one body; how far it waits before the switch
// depends on the step.
TEST_F(FleetInterfaceTest, AUserSwitchAtAnyStepOfAPickedDownloadSendsNothingAfterIt)
{
    enum class Step
    {
        Picked,    // its start is being told, no connection yet
        Connected, // connected, its connect line not yet sent
        TachoWait, // connect line sent, waiting for the tachograph
    };
    struct Case
    {
        const char* name;
        Step step;
        const char* trace;
    } cases[] = {
        {"picked", Step::Picked, "A download chosen before a user switch is not started"},
        {"connected", Step::Connected, "Connect line not sent: the session may not start any more (unit 1)"},
        {"tachograph wait", Step::TachoWait, "A download chosen before a user switch is not started"},
    };
    // Each step long enough to switch in: the operation thread's exchange
    // ends before the pick, the connect pause and the tachograph wait last.
    ScopedFleetTimings fleetTimings(500);
    // Starts from the timings in force, so the value set just above is kept and only the
    // tachograph wait is changed.
    SFleetTimings timings = GetFleetTimings();
    timings.tachoWaitStepMs = 500;
    // 120 steps of 500 ms would be a full minute. The session is expected to end within 10 s of
    // the switch, so it cannot have waited this out.
    timings.tachoWaitSteps = 120;
    SetFleetTimings(timings);
    SLinkTimings linkTimings = ScopedLinkTimings::Fast();
    // Keeps the download connected for 3 s before its connect line is sent, which is the gap the
    // "connected" case switches in.
    linkTimings.connectPauseMs = 3000;
    ScopedLinkTimings link(linkTimings);
    for (const Case& c : cases)
    {
        // Declared before the server that is given a pointer to it, so it is destroyed after that
        // server.
        sim::VehicleUnitSim unit(sim::VuScenario{});
        sim::FleetServerSim annas(SmallFleet(), kUser, kDigest, 60000);
        annas.AddVehicleUnit(1, &unit);
        sim::FleetServerSim beas(SmallFleet(), "bea", kDigest, 60000);
        CFleetInterface fleet;
        SlowStartListener listener;
        fleet.AddListener(&listener);
        Configure(fleet, annas.Port());
        Exchange(fleet);
        fleet.StartProcessing();
        fleet.ForceStartVehicleDownload(1, "1|0|0|0|0|0|0");
        ASSERT_TRUE(listener.WaitFor("holding", 10000)) << c.name;
        if (c.step != Step::Picked)
        {
            // The exchange asked for before the pick has ended: the next
            // connection is the download's.
            ASSERT_TRUE(WaitForTrace(mCapture, kExchangeEnded, 10000)) << c.name;
            // The count of connections so far is the base: one more means that the download has
            // connected, though it has sent nothing yet.
            const int lists = annas.Connections();
            ASSERT_TRUE(annas.WaitForConnections(lists + 1, 10000)) << c.name;
            if (c.step == Step::TachoWait)
            {
                // The line is polled for at most 10 s. It shows that the download has gone past
                // its connect pause and has reached the wait for the tachograph.
                const std::uint64_t end = GetTickCountMs() + 10000;
                while (annas.ConnectLine().empty() && GetTickCountMs() < end)
                    SleepMs(10);
                ASSERT_EQ(annas.ConnectLine(), "~fleetuser," + std::string(kDigest) + ",connect,1~") << c.name;
            }
        }
        // The trace and the events are emptied before the switch, so what is found afterwards was
        // caused by it.
        mCapture.Clear();
        listener.Clear();
        // Taken before the new settings are given. A session time on the old server that is not
        // earlier than this would mean something was sent during or after the switch.
        const auto switchedAt = std::chrono::steady_clock::now();
        Configure(fleet, beas.Port(), "bea");
        EXPECT_TRUE(WaitForTrace(mCapture, c.trace, 10000)) << c.name;
        // The new user's fleet comes; the earlier user's server got nothing
        // after the switch, and its session did not wait out the tachograph.
        EXPECT_TRUE(listener.WaitFor("added D8 Bob", 10000)) << c.name;
        if (c.step != Step::Picked)
        {
            EXPECT_TRUE(annas.WaitForSessionsEnded(1, 10000)) << c.name;
        }
        for (const auto& at : annas.SessionTimes())
            EXPECT_LT(at, switchedAt) << c.name;
        // A session is counted here, accepted or refused, only where the connect line had gone out
        // before the switch: one in the tachograph case, none in the other two.
        EXPECT_EQ(annas.AcceptedSessions() + annas.RefusedSessions(), c.step == Step::TachoWait ? 1 : 0) << c.name;
        EXPECT_EQ(beas.AcceptedSessions() + beas.RefusedSessions(), 0) << c.name;
        if (c.step != Step::TachoWait)
        {
            EXPECT_EQ(annas.ConnectLine(), "") << c.name;
        }
        fleet.RemoveListener(&listener);
    }
}

TEST_F(FleetInterfaceTest, AListExchangeBegunBeforeAUserSwitchSendsNothingAfterIt)
{
    // Connected, and waiting to send its first request.
    SFleetListTimings slow = ScopedListTimings::Fast();
    // Two seconds between connecting and the first request leave room to switch the user in
    // between.
    slow.startPauseMs = 2000;
    ScopedListTimings timings(slow);
    sim::FleetServerSim annas(SmallFleet(), kUser, kDigest, 30000);
    sim::FleetServerSim beas(SmallFleet(), "bea", kDigest, 30000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, annas.Port());
    mCapture.Clear();
    fleet.RequestAllVehicles();
    // Both connections of the exchange are open before its first request is sent, so a count of
    // two marks the moment to switch.
    ASSERT_TRUE(annas.WaitForConnections(2, 5000));
    Configure(fleet, beas.Port(), "bea");
    EXPECT_TRUE(WaitForTrace(mCapture, " LIST request not sent: the user has changed\n", 5000));
    EXPECT_TRUE(WaitForTrace(mCapture, kExchangeEnded, 5000));
    // The connections were made under the earlier user, but not one request, and so none of his
    // credentials, went over them afterwards.
    EXPECT_TRUE(annas.ListRequests().empty());
    // Nothing of it is told: the new user's exchange tells its own.
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_TRUE(listener.Notices().empty());
    fleet.RemoveListener(&listener);
}

TEST_F(FleetInterfaceTest, DeletingTheFrontDuringAnExchangeWaitsForTheListThread)
{
    // The answer would take 15 s to time out.
    ScopedListTimings timings(ScopedListTimings::Fast(30, 500));
    sim::FleetScenario scenario = SmallFleet();
    scenario.vehicles.silent = true;
    sim::FleetServerSim server(scenario, kUser, kDigest, 20000);
    // Held by pointer so that the front can be destroyed at a chosen moment and the time measured.
    auto fleet = std::make_unique<CFleetInterface>();
    RecordingListener listener;
    fleet->AddListener(&listener);
    Configure(*fleet, server.Port());
    mCapture.Clear();
    fleet->RequestAllVehicles();
    ASSERT_TRUE(WaitForTrace(mCapture, " LIST command sent (", 5000));
    const std::uint64_t start = GetTickCountMs();
    fleet.reset();
    // The patience set above is 30 steps of 500 ms, so ending within 2 s shows that the list
    // thread was woken or noticed the stop, and was not left to time out.
    EXPECT_LT(GetTickCountMs() - start, 2000u);
    // Looked up right after the destructor without waiting: the exchange must have reached its end
    // before the front is gone, or its thread would go on using a destroyed object.
    EXPECT_TRUE(mCapture.Contains(kExchangeEnded));
    // A stop is no timeout.
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_TRUE(server.WaitForListConnectionsEnded(1, 5000));
}

TEST_F(FleetInterfaceTest, TheSmallOperations)
{
    sim::FleetServerSim server(SmallFleet(), kUser, kDigest, 20000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    EXPECT_EQ(fleet.GetString(), "test");
    EXPECT_EQ(fleet.GetInt(), 4);
    EXPECT_FALSE(fleet.IsDownloadManagerActive());
    const std::int64_t before = CTime::GetCurrentTime().GetTime();
    // For an unknown vehicle the date is not earlier than the moment just taken, so the answer is
    // about the present time and not an empty date.
    EXPECT_GE(fleet.GetInstallationDateOfVehicle(12345).GetTime(), before);
    Configure(fleet, server.Port());

    // Neither asks the server for anything nor tells the listener anything.
    mCapture.Clear();
    fleet.RequestAllDrivers();
    // Given what looks like a complete answer, it still announces no vehicle; the check on the
    // recording below covers both calls.
    fleet.NotifyListenersListResponseReceived({{"~1,Truck,VIN1,AB-12~", "~ETX~"}});
    EXPECT_FALSE(mCapture.Contains("List + List_drivers : begin"));
    EXPECT_EQ(server.ListConnections(), 0);
    EXPECT_TRUE(listener.Events().empty());

    // The path is handed on but not used: the exchange still merges into
    // the user's own store and nothing is made at that path.
    const std::string unused = mTemp.Path() + "/unused.db";
    fleet.SetDatabasePath(unused);
    Exchange(fleet);
    // The beginning "added V" picks out the vehicles, so the two drivers are not counted.
    EXPECT_EQ(listener.Texts("added V").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(unused));
    fleet.RemoveListener(&listener);
    CTachoDatabase store(mTemp.Path() + "/ZolvexTacho/Database/TachoDB_" + kUser);
    std::unique_ptr<CVehicle> stored(store.LoadVehicle(1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetName(), "Truck");
}

namespace
{
// Asks again and again for a vehicle's details until stopped.
class DetailsLoop
{
public:
    // The thread starts inside the constructor and uses the stop flag at once, so the flag is
    // declared before the thread and is initialised first. The front is held by reference and must
    // outlive this object.
    DetailsLoop(CFleetInterface& fleet, int id) : mThread([this, &fleet, id] {
        while (!mStop)
            fleet.RequestVehicleDetails(id);
    })
    {
    }
    // The flag is set before joining, or the join would wait forever. A std::thread destroyed
    // while still joinable ends the program.
    ~DetailsLoop()
    {
        mStop = true;
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
} // namespace

// One thread keeps asking for details while this one replaces the planned job 200 times. A job
// freed while the other thread is telling it would show as a crash or under a memory checker, so
// the closing check just confirms that jobs were told at all.
TEST_F(FleetInterfaceTest, DetailsAskedWhileRulesChangeTellThePlannedJobOfOneMoment)
{
    sim::FleetScenario scenario;
    scenario.vehicles.records = {"1,Truck,VIN1,AB-12"};
    sim::FleetServerSim server(scenario, kUser, kDigest, 20000);
    CFleetInterface fleet;
    RecordingListener listener;
    fleet.AddListener(&listener);
    Configure(fleet, server.Port());
    Exchange(fleet);
    {
        // Each new rule replaces the planned job while the other thread tells it.
        DetailsLoop loop(fleet, 1);
        for (int rule = 0; rule < 200; ++rule)
            fleet.AddVehicleDownloadRule(1, PLANNING_DAY, rule % 24, rule % 60, 0, 0, "1|0|0|0|0|0|0");
    }
    // The loop's scope has ended and joined its thread, so no events arrive any more while the
    // recording is read.
    fleet.RemoveListener(&listener);
    EXPECT_FALSE(listener.Texts("next V1").empty());
}

namespace
{
// Ends the whole test program when a scope does not end in time: a
// deadlocked library cannot be cleaned up, and the suite must not hang.
class Watchdog
{
public:
    // The thread waits for the end mark or the time limit, whichever comes first. The condition is
    // checked before sleeping, so a scope that ends before the thread has begun to wait is noticed
    // all the same.
    Watchdog(const char* what, int timeoutMs)
        : mThread([this, what, timeoutMs] {
              std::unique_lock<std::mutex> guard(mLock);
              if (!mDone.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return mEnded; }))
              {
                  std::fprintf(stderr, "Watchdog: %s did not end; the threads hang\n", what);
                  std::fflush(stderr);
                  // Leaves without running destructors or exit handlers, which could block on the
                  // hanging threads. This is also why the message is flushed by hand.
                  std::_Exit(1);
              }
          })
    {
    }
    // The mark is set under the lock and the notice given after it is released, so the woken
    // thread can take the lock at once. The join then keeps the members alive until the thread has
    // finished with them.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEnded = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mLock;
    std::condition_variable mDone;
    bool mEnded = false;
    // Declared last, so that the lock, the condition and the mark exist before the thread that
    // uses them starts.
    std::thread mThread;
};


// On the first failed download it starts an exchange, waits on the download's
// thread until that exchange merges, then asks for a driver's details.
class SlowCallingListener : public RecordingListener
{
public:
    SlowCallingListener(CFleetInterface& fleet, const CDebugCapture& capture, std::function<void()> prepare)
        : mFleet(fleet), mCapture(capture), mPrepare(std::move(prepare))
    {
    }
    void OnRemoteDownloadFailed(int id, Download_Type type) override
    {
        RecordingListener::OnRemoteDownloadFailed(id, type);
        // The steps below run for the first failure only. The flag also stops them from being
        // entered again by a failure that is told while they are still running.
        if (mAsked.exchange(true))
            return;
        // The order matters: the preparation waits out the exchange already running, because a
        // request made during it would be dropped, and empties the trace, so that the wait below
        // sees the new exchange.
        mPrepare();
        mFleet.RequestAllVehicles();
        WaitForTrace(mCapture, " Total list drivers response: ", 10000);
        // The merge is telling its changes now.
        SleepMs(300);
        mFleet.RequestDriverDetails(7);
        Add("asked D7");
    }

private:
    CFleetInterface& mFleet;
    const CDebugCapture& mCapture;
    std::function<void()> mPrepare;
    std::atomic<bool> mAsked{false};
};
} // namespace

// Brings two threads to call listeners at the same moment: the download thread tells a failure and
// calls back into the front, while the list thread tells a merge. Locks taken in opposite orders
// would block both for good.
TEST_F(FleetInterfaceTest, AListenerCallingBackFromADownloadEventWhileAListMergesDoesNotDeadlock)
{
    // The operation thread waits its full 2 s after asking for an exchange.
    ScopedFleetTimings fleetTimings(GetFleetTimings().listWaitStepMs);
    sim::FleetScenario scenario;
    scenario.vehicles.records = {"1,Truck,VIN1,AB-12"};
    // In no vehicle: the download fails at once, on the download thread.
    scenario.drivers.records = {"7,0,C7,Ann,Lee"};
    sim::FleetServerSim server(scenario, kUser, kDigest, 30000);
    // Outside the inner scope, so its 60 s also cover the destruction of the front, which would
    // hang too if its threads were stuck.
    Watchdog watchdog("a download event and a list merge at once", 60000);
    {
        auto fleet = std::make_unique<CFleetInterface>();
        // The exchange the operation thread asks for before the download has
        // ended by then; the next one renames the vehicle, so its merge has
        // something to tell.
        SlowCallingListener listener(*fleet, mCapture, [&] {
            // Runs on the download thread, called by the listener. It relies on the trace having
            // been emptied after the first exchange; otherwise that one's end mark would end this
            // wait too early.
            WaitForTrace(mCapture, kExchangeEnded, 10000);
            sim::FleetScenario renamed = scenario;
            renamed.vehicles.records = {"1,Renamed,VIN1,AB-12"};
            server.SetLists(renamed);
            mCapture.Clear();
        });
        fleet->AddListener(&listener);
        Configure(*fleet, server.Port());
        // Driver 7 must be known to the front before a download can be forced for him below.
        Exchange(*fleet);
        mCapture.Clear();
        fleet->ForceStartDriverDownload(7, "0|0|0|0|0|1|0");
        fleet->StartProcessing();
        EXPECT_TRUE(listener.WaitFor("asked D7", 30000));
        EXPECT_TRUE(listener.WaitFor("changed V1 Renamed", 30000));
        fleet->RemoveListener(&listener);
        // The front is destroyed before the recording is read, so its threads add nothing more
        // while the positions are compared.
        fleet.reset();
        const std::vector<std::string> texts = listener.Texts();
        auto asked = std::find(texts.begin(), texts.end(), "asked D7");
        ASSERT_NE(asked, texts.end());
        // At least two entries must come before "asked D7", since the next checks look at exactly
        // those.
        ASSERT_GE(asked - texts.begin(), 2);
        // The nested details came on the download's thread before the call returned.
        EXPECT_EQ(*(asked - 2), "changed D7 Ann");
        EXPECT_EQ((asked - 1)->rfind("status D7 ", 0), 0u) << *(asked - 1);
    }
}
