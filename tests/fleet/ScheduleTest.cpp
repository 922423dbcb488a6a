#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <memory>

#include "FileSizeLimit.h"
#include "fleet/CSchedule.h"
#include "fleet/FleetTimings.h"
#include "FleetTestSupport.h"
#include "ScopedClock.h"
#include "store/CTachoDatabase.h"

namespace
{
std::string Describe(const CSchedulable* object)
{
    if (auto vehicle = dynamic_cast<const CVehicle*>(object))
        return "V_" + std::to_string(vehicle->GetID()) + " " + vehicle->GetName() + "|" + vehicle->GetVIN() + "|" +
               vehicle->GetLicensePlate() + "|rules " + std::to_string(vehicle->GetPlannings().size());
    if (auto driver = dynamic_cast<const CDriver*>(object))
        return "D_" + std::to_string(driver->GetID()) + " " + driver->GetName() + "|" + driver->GetSurname() + "|" +
               driver->GetCardID() + "|in " + driver->GetCurrentVehicleID() + (driver->GetIsDriver() ? "" : "|co") +
               "|rules " + std::to_string(driver->GetPlannings().size());
    return "?";
}

class ScheduleTest : public FleetFolderTest
{
protected:
    void SetUp() override
    {
        FleetFolderTest::SetUp();
        mSchedule.AddListener(&mEvents);
    }
    void TearDown() override { mSchedule.RemoveListener(&mEvents); }

    // Opens the user's database in the schedule; a store beside it seeds and
    // reads the same file.
    std::unique_ptr<CTachoDatabase> OpenUser(const std::string& user)
    {
        CAppSettings settings;
        settings.SetZolvexUsername(user);
        mSchedule.SetAppSettings(&settings);
        return std::make_unique<CTachoDatabase>(CTachoDatabase::PrepareUserDatabasePath(user));
    }

    void Sync(const std::list<SVehicleDescription>& vehicles, const std::list<SDriverDescription>& drivers)
    {
        EXPECT_TRUE(mSchedule.Sync(&vehicles, &drivers, ""));
    }

    // The events of a merge of lists the store refused before: the kept
    // writes' own retry may merge them too, and tell a moment later.
    std::vector<std::string> TakeAtLeast(std::size_t count)
    {
        std::vector<std::string> told;
        WaitFor(
            [&] {
                for (std::string& event : mEvents.Take())
                    told.push_back(std::move(event));
                return told.size() >= count;
            },
            20000);
        return told;
    }

    std::string Entry(Download_Type type, int id)
    {
        CScheduleEntry* entry = mSchedule.FindEntry(type, id);
        return entry ? Describe(entry->GetSchedulable()) : "none";
    }

    template <typename T>
    static std::string Stored(T* object)
    {
        std::unique_ptr<T> owned(object);
        return owned ? Describe(owned.get()) : "none";
    }

    CSchedule mSchedule;
    EntryEventLog mEvents;
};

// The single value of a query, as text.
std::string QueryCount(CTachoDatabase& store, const std::string& statement)
{
    std::string value;
    store.Query(
        statement,
        [](void* user, ColumnValueList& row) {
            *static_cast<std::string*>(user) = row.empty() ? "" : row.front().second;
            return true;
        },
        &value);
    return value;
}

CVehicle* StoredVehicle(int id, const std::string& name, const std::string& vin, const std::string& plate)
{
    auto* vehicle = new CVehicle(id, name, vin, plate, CTime(1000), true, true, TACHO_VDO, true, CTime(2000));
    return vehicle;
}
} // namespace

TEST_F(ScheduleTest, NothingBeforeTheFirstExchange)
{
    EXPECT_EQ(mSchedule.GetNextPendingEntry(), nullptr);
    EXPECT_EQ(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1), nullptr);
    mSchedule.RequestDetails(DOWNLOAD_VEHICLE, 1);
    EXPECT_TRUE(mEvents.Take().empty());
}

TEST_F(ScheduleTest, FirstExchangeThenALaterOne)
{
    auto store = OpenUser("tester");
    // Stored before: vehicle 1 (a rule, no longer listed), vehicle 2 (listed
    // under a new name), driver 5 (no longer listed), driver 6 (listed).
    std::unique_ptr<CVehicle> one(StoredVehicle(1, "Old", "VIN1", "P1"));
    one->AddPlanning(new CPlanningDay(-1, 8, 0, 0));
    ASSERT_TRUE(store->SaveVehicle(one.get()));
    std::unique_ptr<CVehicle> two(StoredVehicle(2, "Two", "VIN2", "P2"));
    ASSERT_TRUE(store->SaveVehicle(two.get()));
    CDriver five(5, "Fay", "Five", "C5", "2", true, CTime(1000), true, true);
    five.AddPlanning(new CPlanningWeek(-1, 2, 9, 0, 0));
    ASSERT_TRUE(store->SaveDriver(&five));
    CDriver six(6, "Sam", "Six", "C6", "1", true, CTime(1000), true, true);
    ASSERT_TRUE(store->SaveDriver(&six));

    Sync({VehicleRecord("2", "Two renamed", "", ""), VehicleRecord("3", "Three", "VIN3", "P3")},
        {DriverRecord("6", "3", "", "Sam", "Six", false), DriverRecord("7", "2", "C7", "FFFFFF", "Skip"),
            DriverRecord("8", "0", "C8", "Ed", "FFFFFF"), DriverRecord("9", "0", "", "", "")});
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"added V_1", "added V_2", "added V_3", "added D_5",
                                  "added D_6", "added D_9"}));
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 Old|VIN1|P1|rules 1");
    // An empty VIN or plate keeps the stored one.
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 2), "V_2 Two renamed|VIN2|P2|rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 3), "V_3 Three|VIN3|P3|rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 5), "D_5 Fay|Five|C5|in 0|rules 1");
    // An empty card id does clear it.
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 6), "D_6 Sam|Six||in 3|co|rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 7), "none");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 8), "none");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 9), "D_9 |||in 0|rules 0");
    EXPECT_EQ(Stored(store->LoadVehicle(2)), "V_2 Two renamed|VIN2|P2|rules 0");
    EXPECT_EQ(Stored(store->LoadDriver(5)), "D_5 Fay|Five|C5|in 0|rules 1");
    EXPECT_EQ(Stored(store->LoadDriver(7)), "none");
    EXPECT_EQ(mSchedule.EntryCount(), 6);

    // Later: a change, an unchanged record, a new vehicle, a repeated id,
    // and every driver gone from the list.
    Sync({VehicleRecord("2", "Two renamed"), VehicleRecord("3", "Three", "VIN3b", ""), VehicleRecord("4", "Four"),
             VehicleRecord("4", "Four again", "VIN4")},
        {});
    // Drivers 9 and 5 were in no vehicle already: nothing changed for them.
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"changed V_3", "added V_4", "changed V_4", "changed D_6"}));
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 3), "V_3 Three|VIN3b|P3|rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 4), "V_4 Four again|VIN4||rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 6), "D_6 Sam|Six||in 0|co|rules 0");
    EXPECT_EQ(Stored(store->LoadVehicle(4)), "V_4 Four again|VIN4||rules 0");
    EXPECT_EQ(Stored(store->LoadDriver(5)), "D_5 Fay|Five|C5|in 0|rules 1");
    EXPECT_EQ(mSchedule.EntryCount(), 7);
}

TEST_F(ScheduleTest, WithoutAStoreEntriesAreNeverDuplicated)
{
    // A user name that cannot be a file name leaves the store closed.
    auto store = OpenUser("no/such");
    const std::list<SVehicleDescription> vehicles = {VehicleRecord("1", "One"), VehicleRecord("1", "One")};
    const std::list<SDriverDescription> drivers = {DriverRecord("5", "1", "C5", "Fay", "Five")};
    Sync(vehicles, drivers);
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"added V_1", "added D_5"}));
    Sync(vehicles, drivers);
    EXPECT_TRUE(mEvents.Take().empty());
    Sync({VehicleRecord("1", "One renamed")}, {});
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"changed V_1", "changed D_5"}));
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 One renamed|||rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 5), "D_5 Fay|Five|C5|in 0|rules 0");
    EXPECT_EQ(mSchedule.EntryCount(), 2);
}

TEST_F(ScheduleTest, AFailedStatementEndsTheMergeAndTheNextOneRetries)
{
    auto store = OpenUser("tester");
    // Vehicle 1 goes in, then vehicle 2's insert fails.
    ASSERT_TRUE(store->Query("CREATE TRIGGER notwo BEFORE INSERT ON Vehicle WHEN NEW.ID = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'no'); END",
        nullptr, nullptr));
    const std::list<SVehicleDescription> vehicles = {VehicleRecord("1", "One"), VehicleRecord("2", "Two")};
    const std::list<SDriverDescription> drivers = {DriverRecord("5", "1", "C5", "Fay", "Five")};
    EXPECT_FALSE(mSchedule.Sync(&vehicles, &drivers, ""));
    EXPECT_TRUE(mEvents.Take().empty());
    EXPECT_EQ(mSchedule.EntryCount(), 0);
    EXPECT_EQ(Stored(store->LoadVehicle(1)), "none");
    EXPECT_EQ(Stored(store->LoadDriver(5)), "none");

    ASSERT_TRUE(store->Query("DROP TRIGGER notwo", nullptr, nullptr));
    Sync(vehicles, drivers);
    EXPECT_EQ(TakeAtLeast(3), (std::vector<std::string>{"added V_1", "added V_2", "added D_5"}));
    EXPECT_EQ(Stored(store->LoadVehicle(1)), "V_1 One|||rules 0");
    EXPECT_EQ(Stored(store->LoadVehicle(2)), "V_2 Two|||rules 0");
    EXPECT_EQ(mSchedule.EntryCount(), 3);
}

TEST_F(ScheduleTest, AStoreThatFailsDuringTheMergeLeavesEntriesAndStoreAsTheyWere)
{
    auto store = OpenUser("tester");
    std::list<SVehicleDescription> vehicles;
    std::list<SDriverDescription> drivers;
    ASSERT_TRUE(store->BeginTransaction());
    for (int id = 1; id <= 300; ++id)
    {
        std::string text = std::to_string(id);
        std::unique_ptr<CVehicle> vehicle(StoredVehicle(id, "Vehicle " + text, "VIN" + text, "P" + text));
        ASSERT_TRUE(store->SaveVehicle(vehicle.get()));
        vehicles.push_back(VehicleRecord(text, "Vehicle " + text));
        CDriver driver(id, "Name" + text, "Surname", "C" + text, text, true, CTime(1000), true, true);
        ASSERT_TRUE(store->SaveDriver(&driver));
        drivers.push_back(DriverRecord(text, text, "C" + text, "Name" + text, "Surname"));
    }
    ASSERT_TRUE(store->CommitTransaction());
    Sync(vehicles, drivers);
    EXPECT_EQ(mEvents.Take().size(), 600u);

    // Everyone renamed or moved, one vehicle new, one driver gone.
    auto renamed = vehicles;
    for (auto& record : renamed)
        record.Name += " renamed";
    renamed.push_back(VehicleRecord("301", "New"));
    auto moved = drivers;
    for (auto& record : moved)
        record.CurrentVehicleID = "7";
    moved.pop_back();
    {
        // Every journal write fails, as on a full disk.
        FileSizeLimit full(1024);
        ASSERT_TRUE(full.Set());
        EXPECT_FALSE(mSchedule.Sync(&renamed, &moved, ""));
        // Looked at while the disk is still full: with room, the kept
        // writes' own retry may merge them at any moment.
        EXPECT_TRUE(mEvents.Take().empty());
        EXPECT_EQ(mSchedule.EntryCount(), 600);
        EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 Vehicle 1|VIN1|P1|rules 0");
        EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 300), "V_300 Vehicle 300|VIN300|P300|rules 0");
        EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 301), "none");
        EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 1), "D_1 Name1|Surname|C1|in 1|rules 0");
        EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 300), "D_300 Name300|Surname|C300|in 300|rules 0");
        // Nothing of it reached the file, not even in part.
        EXPECT_EQ(QueryCount(*store, "SELECT COUNT(*) FROM Vehicle WHERE Name LIKE '%renamed'"), "0");
        EXPECT_EQ(QueryCount(*store, "SELECT COUNT(*) FROM Driver WHERE CurrentVehicleID <> ID"), "0");
        EXPECT_EQ(Stored(store->LoadVehicle(301)), "none");
    }

    // With room again the same lists merge whole.
    Sync(renamed, moved);
    EXPECT_EQ(TakeAtLeast(600).size(), 600u); // driver 7 was in vehicle 7 already
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 Vehicle 1 renamed|VIN1|P1|rules 0");
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 300), "D_300 Name300|Surname|C300|in 0|rules 0");
    EXPECT_EQ(QueryCount(*store, "SELECT COUNT(*) FROM Vehicle WHERE Name LIKE '%renamed'"), "300");
    EXPECT_EQ(Stored(store->LoadVehicle(301)), "V_301 New|||rules 0");
}

TEST_F(ScheduleTest, SettingsGoToTheDatabaseOfTheUserTheyName)
{
    CAppSettings first;
    first.SetZolvexUsername("anna");
    first.SetZolvexServer("host-a");
    mSchedule.SetAppSettings(&first);
    CAppSettings second;
    second.SetZolvexUsername("bert");
    second.SetZolvexServer("host-b");
    // Another thread's settings load may have changed the last user since.
    CAppSettings other;
    other.SetZolvexUsername("anna");
    mSchedule.SetAppSettings(&second);

    std::unique_ptr<CAppSettings> read(mSchedule.GetAppSettings());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetZolvexUsername(), "bert");
    EXPECT_EQ(read->GetZolvexServer(), "host-b");
    CTachoDatabase anna(CTachoDatabase::PrepareUserDatabasePath("anna"));
    std::unique_ptr<CAppSettings> annas(anna.LoadSettings());
    EXPECT_EQ(annas->GetZolvexServer(), "host-a");
    // Settings of the same user update the open database.
    second.SetZolvexServer("host-c");
    mSchedule.SetAppSettings(&second);
    read.reset(mSchedule.GetAppSettings());
    EXPECT_EQ(read->GetZolvexServer(), "host-c");
}

TEST_F(ScheduleTest, AUserSwitchStartsTheNewUsersFleetAfresh)
{
    // Bert's store already knows vehicle 3, which his list no longer names.
    {
        std::unique_ptr<CTachoDatabase> bert = OpenUser("bert");
        std::unique_ptr<CVehicle> three(StoredVehicle(3, "Old", "VIN3", "P3"));
        ASSERT_TRUE(bert->SaveVehicle(three.get()));
    }
    std::unique_ptr<CTachoDatabase> anna = OpenUser("anna");
    unsigned annasSwitch = 0;
    delete mSchedule.GetAppSettings(&annasSwitch);
    Sync({VehicleRecord("1", "Annas truck")}, {DriverRecord("7", "1", "C7", "Ann", "Lee")});
    CScheduleEntry* annasTruck = mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1);
    CScheduleEntry* annsCard = mSchedule.FindEntry(DOWNLOAD_DRIVER, 7);
    ASSERT_TRUE(annasTruck);
    ASSERT_TRUE(annsCard);
    annasTruck->SetJob(new CDownloadJob());
    annasTruck->GetJob()->SetStatus(STATUS_QUEUED);
    mEvents.Take();

    std::unique_ptr<CTachoDatabase> bert = OpenUser("bert");
    unsigned bertsSwitch = 0;
    delete mSchedule.GetAppSettings(&bertsSwitch);
    EXPECT_NE(annasSwitch, bertsSwitch);
    // Nothing of Anna's is left to find, choose or merge.
    EXPECT_EQ(mSchedule.EntryCount(), 0);
    EXPECT_EQ(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1), nullptr);
    EXPECT_EQ(mSchedule.GetNextPendingEntry(), nullptr);
    EXPECT_FALSE(mSchedule.IsCurrentEntry(annasTruck, annasSwitch));
    // Lists fetched for Anna before the switch reach neither store.
    const std::list<SVehicleDescription> late = {VehicleRecord("5", "Late")};
    const std::list<SDriverDescription> none;
    EXPECT_FALSE(mSchedule.SyncForUser(annasSwitch, &late, &none, ""));
    EXPECT_TRUE(mEvents.Take().empty());

    // Bert's first exchange: as at a first start, his unlisted vehicle too.
    const std::list<SVehicleDescription> berts = {VehicleRecord("1", "Berts van")};
    EXPECT_TRUE(mSchedule.SyncForUser(bertsSwitch, &berts, &none, ""));
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"added V_3", "added V_1"}));
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 Berts van|||rules 0");
    EXPECT_TRUE(mSchedule.IsCurrentEntry(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1), bertsSwitch));
    EXPECT_EQ(Stored(bert->LoadVehicle(5)), "none");
    EXPECT_EQ(Stored(anna->LoadVehicle(5)), "none");
    // Anna's driver never went into Bert's store, nor was she moved out of her vehicle.
    EXPECT_EQ(Stored(bert->LoadDriver(7)), "none");
    EXPECT_EQ(Stored(anna->LoadDriver(7)), "D_7 Ann|Lee|C7|in 1|rules 0");

    // A download of Anna's truck still running writes nothing into Bert's vehicle 1.
    std::unique_ptr<CVehicle> before(bert->LoadVehicle(1));
    ASSERT_TRUE(before);
    mSchedule.StoreLastAuthentication(1, CTime(2000000000), annasTruck);
    mSchedule.StoreTachoInited(1, annasTruck);
    // A driver download stores on the vehicle the driver is in; its file goes to the driver's folder.
    mSchedule.StoreLastAuthentication(1, CTime(2000000000), annsCard);
    std::unique_ptr<CVehicle> after(bert->LoadVehicle(1));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->GetLastSuccessfullAuthentication().GetTime(), before->GetLastSuccessfullAuthentication().GetTime());
    EXPECT_FALSE(after->GetTachoInited());
    // Anna's store is closed: the log says so, once for the download.
    std::vector<SDatabaseNotice> notices;
    for (const SDatabaseNotice& notice : mSchedule.TakeDatabaseNotices())
        if (notice.text.find("not stored") != std::string::npos)
            notices.push_back(notice);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_FALSE(notices[0].messageBox);
    const std::string downloads = GetDataFolder() + "/Downloads/anna/";
    EXPECT_EQ(notices[0].text, "Vehicle 1 of user anna: its download file goes into " + downloads +
                                   "Vehicles/1; the stamps of the download are not stored for that user, whose store "
                                   "is closed");
    EXPECT_EQ(notices[1].text, "Driver 7 of user anna: its download file goes into " + downloads +
                                   "Drivers/7; the stamps of the download are not stored for that user, whose store "
                                   "is closed");
    // His own download does.
    mSchedule.StoreLastAuthentication(1, CTime(2000000000), mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1));
    after.reset(bert->LoadVehicle(1));
    EXPECT_EQ(after->GetLastSuccessfullAuthentication().GetTime(), 2000000000);

    // Back to Anna before her truck's download ends: its result reaches her
    // store, although her fleet is not announced yet.
    anna = OpenUser("anna");
    mSchedule.StoreLastAuthentication(1, CTime(2100000000), annasTruck);
    std::unique_ptr<CVehicle> annas(anna->LoadVehicle(1));
    ASSERT_TRUE(annas);
    EXPECT_EQ(annas->GetLastSuccessfullAuthentication().GetTime(), 2100000000);
    EXPECT_EQ(annas->GetName(), "Annas truck");
    for (const SDatabaseNotice& notice : mSchedule.TakeDatabaseNotices())
        EXPECT_EQ(notice.text.find("not stored"), std::string::npos) << notice.text;
}

namespace
{
void Queue(CScheduleEntry* entry, Download_Status status = STATUS_QUEUED)
{
    ASSERT_TRUE(entry);
    if (!entry->GetJob())
        entry->SetJob(new CDownloadJob());
    entry->GetJob()->SetStatus(status);
}

std::string Key(CScheduleEntry* entry)
{
    return entry ? entry->GetKey() : "null";
}
} // namespace

TEST_F(ScheduleTest, AnExchangeThatChangesNothingTellsAndWritesNothing)
{
    auto store = OpenUser("tester");
    // Every write to the drivers' and vehicles' rows leaves a mark.
    ASSERT_TRUE(store->Query("CREATE TABLE Writes(n INTEGER)", nullptr, nullptr));
    for (const char* table : {"Vehicle", "Driver"})
        for (const char* change : {"INSERT", "UPDATE", "DELETE"})
            ASSERT_TRUE(store->Query(std::string("CREATE TRIGGER Mark") + table + change + " AFTER " + change +
                                         " ON " + table + " BEGIN INSERT INTO Writes VALUES(1); END",
                nullptr, nullptr));
    // Driver 5 is stored in a vehicle but no longer listed; driver 6 is listed.
    CDriver five(5, "Fay", "Five", "C5", "2", true, CTime(1000), true, true);
    ASSERT_TRUE(store->SaveDriver(&five));
    const std::list<SVehicleDescription> vehicles = {VehicleRecord("1", "One", "VIN1", "P1")};
    const std::list<SDriverDescription> drivers = {DriverRecord("6", "1", "C6", "Sam", "Six")};
    Sync(vehicles, drivers);
    EXPECT_EQ(Stored(store->LoadDriver(5)), "D_5 Fay|Five|C5|in 0|rules 0");
    mEvents.Take();
    const std::string writesBefore = QueryCount(*store, "SELECT COUNT(*) FROM Writes");
    for (int i = 0; i < 5; ++i)
        Sync(vehicles, drivers);
    EXPECT_TRUE(mEvents.Take().empty());
    EXPECT_EQ(QueryCount(*store, "SELECT COUNT(*) FROM Writes"), writesBefore);
    EXPECT_EQ(Entry(DOWNLOAD_DRIVER, 5), "D_5 Fay|Five|C5|in 0|rules 0");
}

TEST_F(ScheduleTest, NoStoreForAnEmptyUserName)
{
    // A first start whose settings dialog was cancelled: nobody has signed in.
    std::unique_ptr<CAppSettings> defaults(mSchedule.GetAppSettings());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->GetZolvexUsername(), "");
    CAppSettings nameless;
    nameless.SetZolvexUsername("");
    mSchedule.SetAppSettings(&nameless);
    Sync({VehicleRecord("1", "One")}, {});
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 One|||rules 0");
    EXPECT_FALSE(std::filesystem::exists(GetDataFolder() + "/Database/TachoDB_"));

    // Signing in later makes the user's store as usual.
    auto store = OpenUser("tester");
    EXPECT_TRUE(std::filesystem::exists(GetDataFolder() + "/Database/TachoDB_tester"));
    EXPECT_FALSE(std::filesystem::exists(GetDataFolder() + "/Database/TachoDB_"));
}

TEST_F(ScheduleTest, RoundRobinAndTheCompanyCard)
{
    auto store = OpenUser("tester");
    Sync({VehicleRecord("1", "One"), VehicleRecord("2", "Two"), VehicleRecord("3", "Three"),
             VehicleRecord("10", "Ten")},
        {DriverRecord("20", "10", "C", "Ann", "A"), DriverRecord("21", "10", "C", "Bob", "B")});
    // Entries without a job are never chosen.
    EXPECT_EQ(mSchedule.GetNextPendingEntry(), nullptr);
    for (int id : {1, 2, 3})
        Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, id));
    std::vector<std::string> turns;
    for (int i = 0; i < 5; ++i)
        turns.push_back(Key(mSchedule.GetNextPendingEntry()));
    EXPECT_EQ(turns, (std::vector<std::string>{"V_1", "V_2", "V_3", "V_1", "V_2"}));

    // Any authentication holds back every choice; the last key stays.
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 10), STATUS_AUTHENTICATING);
    EXPECT_EQ(mSchedule.GetNextPendingEntry(), nullptr);
    // A vehicle being downloaded holds back the drivers in it, and the turn
    // moves past them; two drivers in one vehicle do not hold each other.
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 10), STATUS_DOWNLOADING);
    for (int id : {1, 2})
        Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, id), STATUS_DOWNLOAD_COMPLETED);
    Queue(mSchedule.FindEntry(DOWNLOAD_DRIVER, 20));
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_3");
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "null"); // D_20 waits for V_10
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_3");
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 10), STATUS_DOWNLOAD_COMPLETED);
    Queue(mSchedule.FindEntry(DOWNLOAD_DRIVER, 21), STATUS_DOWNLOADING);
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "D_20");
    // ...and the reverse: a driver being downloaded holds back its vehicle.
    Queue(mSchedule.FindEntry(DOWNLOAD_DRIVER, 20), STATUS_FAILED);
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 3), STATUS_FAILED);
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 10));
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "null");
}

// Downloads put first go before the turn in the order they were put, while
// they stay queued; the turn then goes on where it was.
TEST_F(ScheduleTest, ThosePutFirstGoBeforeTheTurnInTheirOrder)
{
    auto store = OpenUser("tester");
    Sync({VehicleRecord("1", "One"), VehicleRecord("2", "Two"), VehicleRecord("3", "Three"),
             VehicleRecord("4", "Four")},
        {});
    for (int id : {1, 2, 3, 4})
        Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, id));
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_1");
    mSchedule.PutFirstInTurn(DOWNLOAD_VEHICLE, 4);
    mSchedule.PutFirstInTurn(DOWNLOAD_VEHICLE, 3);
    mSchedule.PutFirstInTurn(DOWNLOAD_VEHICLE, 4); // already there: keeps its place
    mSchedule.PutFirstInTurn(DOWNLOAD_VEHICLE, 99); // no entry
    std::vector<std::string> turns;
    for (int i = 0; i < 4; ++i)
    {
        CScheduleEntry* entry = mSchedule.GetNextPendingEntry();
        turns.push_back(Key(entry));
        if (entry && i < 2)
            Queue(entry, STATUS_DOWNLOADING); // started
    }
    EXPECT_EQ(turns, (std::vector<std::string>{"V_4", "V_3", "V_2", "V_1"}));
    // One held back leaves the front and waits in the turn.
    mSchedule.PutFirstInTurn(DOWNLOAD_VEHICLE, 1);
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_1");
    mSchedule.LeaveFirstInTurn(DOWNLOAD_VEHICLE, 1);
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_2");
}

TEST_F(ScheduleTest, AnAuthenticationOfAnEarlierUserHoldsBackTheCard)
{
    OpenUser("anna");
    Sync({VehicleRecord("1", "Annas truck")}, {});
    CScheduleEntry* annasTruck = mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1);
    Queue(annasTruck, STATUS_AUTHENTICATING);
    OpenUser("bert");
    Sync({VehicleRecord("2", "Berts van")}, {});
    Queue(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 2));
    // Anna's download still runs on the one company card.
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "null");
    Queue(annasTruck, STATUS_DOWNLOADING);
    EXPECT_EQ(Key(mSchedule.GetNextPendingEntry()), "V_2");
}

TEST_F(ScheduleTest, RulesPlanFromTheClockAcrossDaysAndDaylightSaving)
{
    // The night the clocks go back an hour in this zone.
    ScopedClock clock(CTime(2026, 10, 24, 9, 0, 0));
    auto store = OpenUser("tester");
    Sync({VehicleRecord("1", "One")}, {});
    mEvents.Take();
    mSchedule.AddRule(DOWNLOAD_VEHICLE, 1, PLANNING_DAY, 8, 0, 0, 0, "1|1|0|0|0|0|0");
    EXPECT_EQ(mEvents.Take(), std::vector<std::string>{"changed V_1"});
    CScheduleEntry* entry = mSchedule.FindEntry(DOWNLOAD_VEHICLE, 1);
    ASSERT_TRUE(entry->GetNextJob());
    EXPECT_EQ(entry->GetNextJob()->GetStartTimestamp(), CTime(2026, 10, 25, 8, 0, 0));
    EXPECT_EQ((entry->GetNextJob()->GetStartTimestamp() - CTime::GetCurrentTime()).GetTotalHours(), 24);
    EXPECT_EQ(entry->GetNextJob()->GetModifiedTimestamp(), CTime(2026, 10, 24, 9, 0, 0));
    EXPECT_EQ(entry->GetNextJob()->GetTrigger(), "d-08-00-00");

    // At 08:00 the daily rule is due at once.
    clock.Step(CTimeSpan(0, 24, 0, 0));
    mSchedule.RemoveRules(DOWNLOAD_VEHICLE, 1, {});
    EXPECT_EQ(entry->GetNextJob()->GetStartTimestamp(), CTime(2026, 10, 25, 8, 0, 0));
    // A day later, a weekly rule for Tuesday comes before the next daily run.
    clock.Step(CTimeSpan(1, 1, 0, 0));
    mSchedule.AddRule(DOWNLOAD_VEHICLE, 1, PLANNING_WEEK, 7, 0, 0, 3, "1|1|0|0|0|0|0");
    EXPECT_EQ(entry->GetNextJob()->GetStartTimestamp(), CTime(2026, 10, 27, 7, 0, 0));
    EXPECT_EQ(Stored(store->LoadVehicle(1)), "V_1 One|||rules 2");
    // A rule kind that does not exist adds nothing.
    mSchedule.AddRule(DOWNLOAD_VEHICLE, 1, static_cast<Planning_Type>(3), 7, 0, 0, 3, "");
    mSchedule.AddRule(DOWNLOAD_DRIVER, 1, PLANNING_DAY, 7, 0, 0, 0, "");
    EXPECT_EQ(mEvents.Take(), (std::vector<std::string>{"changed V_1", "changed V_1"}));
    EXPECT_EQ(Entry(DOWNLOAD_VEHICLE, 1), "V_1 One|||rules 2");
}

TEST_F(ScheduleTest, EditsChangeOnlyObjectsOfTheirKindAndAreSaved)
{
    auto store = OpenUser("tester");
    Sync({VehicleRecord("1", "One")}, {DriverRecord("1", "1", "C", "Ann", "A")});
    mEvents.Take();
    mSchedule.StoreVehicleVIN(1, "NEWVIN");
    mSchedule.StoreVehicleLicensePlate(1, "NEW-1");
    mSchedule.StoreTachoInited(1);
    mSchedule.StoreVehicleAutoExportState(1, false);
    mSchedule.StoreDriverAutoDownloadState(1, false);
    mSchedule.StoreVehicleVIN(2, "NOBODY");
    std::unique_ptr<CVehicle> vehicle(store->LoadVehicle(1));
    EXPECT_EQ(vehicle->GetVIN(), "NEWVIN");
    EXPECT_EQ(vehicle->GetLicensePlate(), "NEW-1");
    EXPECT_TRUE(vehicle->GetTachoInited());
    EXPECT_FALSE(vehicle->GetAutoExport());
    EXPECT_TRUE(vehicle->GetAutoDownload());
    std::unique_ptr<CDriver> driver(store->LoadDriver(1));
    EXPECT_FALSE(driver->GetAutoDownload());
    mSchedule.StoreVehicleTachoKind(1, TACHO_ACTIA);
    vehicle.reset(store->LoadVehicle(1));
    EXPECT_EQ(vehicle->GetTachoKind(), TACHO_ACTIA);
    EXPECT_FALSE(vehicle->GetTachoInited());
    EXPECT_EQ(mSchedule.GetInstallationDateOfVehicle(1), vehicle->GetInstallationDate());
    EXPECT_TRUE(mEvents.Take().empty());
}

namespace
{

} // namespace

TEST_F(ScheduleTest, WhileAnotherConnectionHoldsTheStoreNothingIsReadAsEmptyAndNoChangeIsLost)
{
    ShortKeptWrites timings(20, 200);
    std::unique_ptr<CTachoDatabase> beside = OpenUser("anna");
    CAppSettings settings;
    settings.SetZolvexUsername("anna");
    settings.SetZolvexServer("host-a");
    settings.SetZolvexServerPort("9876");
    mSchedule.SetAppSettings(&settings);
    Sync({VehicleRecord("1", "Truck"), VehicleRecord("2", "Van")}, {});
    mSchedule.TakeDatabaseNotices();

    HeldFile held(beside->Path());
    ASSERT_TRUE(held.held);
    std::unique_ptr<CAppSettings> read(mSchedule.GetAppSettings());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetZolvexUsername(), "anna");
    EXPECT_EQ(read->GetZolvexServer(), "host-a");
    // In order, the newest value of each winning.
    mSchedule.StoreVehicleAutoDownloadState(1, false);
    mSchedule.StoreVehicleAutoDownloadState(2, false);
    mSchedule.StoreVehicleAutoDownloadState(1, true);
    mSchedule.StoreVehicleAutoExportState(2, false);
    mSchedule.AddRule(DOWNLOAD_VEHICLE, 2, PLANNING_DAY, 6, 30, 0, 0, "1|1|0|0|0|0|0");
    settings.SetZolvexServer("host-b");
    mSchedule.SetAppSettings(&settings);
    read.reset(mSchedule.GetAppSettings());
    EXPECT_EQ(read->GetZolvexServer(), "host-b");
    EXPECT_EQ(mSchedule.KeptWriteCount(), 3u);
    // The rule is planned as if written.
    ASSERT_TRUE(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 2)->GetNextJob());
    // A merge that cannot read the store is no merge into an empty one.
    const std::list<SVehicleDescription> more = {VehicleRecord("1", "Truck"), VehicleRecord("3", "Bus")};
    EXPECT_FALSE(mSchedule.Sync(&more, nullptr, ""));
    EXPECT_EQ(mSchedule.EntryCount(), 2);

    held.Release();
    ASSERT_TRUE(WaitFor([&] { return mSchedule.KeptWriteCount() == 0; }));
    // The refused lists follow the kept changes; read once they are in.
    ASSERT_TRUE(WaitFor([&] { return mSchedule.EntryCount() == 3; }));
    std::unique_ptr<CVehicle> one(beside->LoadVehicle(1));
    std::unique_ptr<CVehicle> two(beside->LoadVehicle(2));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->GetAutoDownload());
    EXPECT_FALSE(two->GetAutoDownload());
    EXPECT_FALSE(two->GetAutoExport());
    ASSERT_EQ(two->GetPlannings().size(), 1u);
    // The entry's rule took the id the store gave it.
    const int storedRule = two->GetPlannings().front()->GetID();
    EXPECT_EQ(mSchedule.FindEntry(DOWNLOAD_VEHICLE, 2)->GetSchedulable()->GetPlannings().front()->GetID(), storedRule);
    std::unique_ptr<CAppSettings> stored(beside->LoadSettings());
    EXPECT_EQ(stored->GetZolvexServer(), "host-b");
    EXPECT_EQ(QueryCount(*beside, "SELECT COUNT(*) FROM Settings"), "1");

    std::vector<std::string> told;
    for (const SDatabaseNotice& notice : mSchedule.TakeDatabaseNotices())
        told.push_back(notice.text);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "The database " + beside->Path() +
                           " is in use by another program; what changes meanwhile is kept and written once it is free");
    EXPECT_EQ(told[1], "The database " + beside->Path() + " is written again; what was kept meanwhile is stored");
}

TEST_F(ScheduleTest, WhatTheStoreStillCannotTakeAtTheEndIsNamed)
{
    ShortKeptWrites timings(20, 200);
    std::unique_ptr<CTachoDatabase> beside = OpenUser("anna");
    Sync({VehicleRecord("1", "Truck")}, {});
    HeldFile held(beside->Path());
    ASSERT_TRUE(held.held);
    mSchedule.StoreVehicleAutoDownloadState(1, false);
    CAppSettings settings;
    settings.SetZolvexUsername("anna");
    settings.SetZolvexServer("host-b");
    mSchedule.SetAppSettings(&settings);

    const std::vector<std::string> left = mSchedule.FinishKeptWrites(100);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "Not written to the database " + beside->Path() +
                           ", which another program still holds: vehicle 1 (Truck), the settings");
    EXPECT_EQ(mSchedule.KeptWriteCount(), 0u);
    held.Release();
    std::unique_ptr<CVehicle> one(beside->LoadVehicle(1));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->GetAutoDownload());
}

TEST_F(ScheduleTest, SettingsGivenWithoutWaitingBelongToTheUserSwitchGivenWithThem)
{
    // Known settings are given while a user switch holds the store; the
    // switch number they come with must be the one of their own user, or a
    // list exchange would use one user's account for the other's fleet.
    OpenUser("anna");
    OpenUser("bert");
    delete mSchedule.GetAppSettings();
    std::atomic<bool> stop{false};
    std::mutex seenLock;
    std::map<unsigned, std::set<std::string>> seen;
    std::thread reader([&] {
        while (!stop)
        {
            unsigned user = 0;
            std::unique_ptr<CAppSettings> read(mSchedule.GetAppSettings(&user));
            if (!read)
                continue;
            std::lock_guard<std::mutex> guard(seenLock);
            seen[user].insert(read->GetZolvexUsername());
        }
    });
    for (int round = 0; round < 100; ++round)
        OpenUser(round % 2 ? "bert" : "anna");
    stop = true;
    reader.join();
    std::lock_guard<std::mutex> guard(seenLock);
    EXPECT_GT(seen.size(), 1u);
    for (const auto& [user, names] : seen)
        EXPECT_EQ(names.size(), 1u) << "switch " << user << " gave the settings of " << *names.begin() << " and "
                                    << *names.rbegin();
}

TEST_F(ScheduleTest, AChangeAfterTheKeptWritesEndedIsWrittenAtOnceOrNamed)
{
    // A download that ends while the program shuts down still saves its
    // result: no writer is left to take a kept one.
    ShortKeptWrites timings(20, 200);
    std::unique_ptr<CTachoDatabase> beside = OpenUser("anna");
    Sync({VehicleRecord("1", "Truck")}, {});
    EXPECT_TRUE(mSchedule.FinishKeptWrites(0).empty());
    mSchedule.TakeDatabaseNotices();
    {
        HeldFile held(beside->Path());
        ASSERT_TRUE(held.held);
        mSchedule.StoreVehicleAutoDownloadState(1, false);
        EXPECT_EQ(mSchedule.KeptWriteCount(), 0u);
        const std::vector<SDatabaseNotice> notices = mSchedule.TakeDatabaseNotices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().text, "Not written to the database " + beside->Path() +
                                           ", which another program still holds: vehicle 1 (Truck)");
    }
    mSchedule.StoreVehicleAutoExportState(1, true);
    EXPECT_EQ(mSchedule.KeptWriteCount(), 0u);
    std::unique_ptr<CVehicle> one(beside->LoadVehicle(1));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->GetAutoExport());
}
