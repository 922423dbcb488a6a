/*
 * Runs CTachoDatabase against real SQLite files and compares what its save and load calls return
 * with what raw SQL finds in the tables. TachoDatabaseTest opens a fresh store before each of its
 * tests, while tests on StoreFolderTest open their own, because they first need an old file, a
 * missing library or a special path. The later tests make writes fail through triggers or a file
 * size limit, to show that an object and its planning rules are stored together or not at all.
 * Objects returned by the load calls belong to the test, which frees them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "FileSizeLimit.h"
#include "store/CTachoDatabase.h"
#include "platform/DebugOutput.h"
#include "StoreTestSupport.h"

namespace
{
class TachoDatabaseTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: it creates the data folder and clears the last user
        // before a store exists.
        StoreFolderTest::SetUp();
        mStore = std::make_unique<CTachoDatabase>(DatabaseFile());
        ASSERT_EQ(mStore->GetState(), CSQLiteDatabase::STATE_OPEN);
    }
    std::string Raw(const std::string& statement) { return QueryText(*mStore, statement); }
    bool RawExecute(const std::string& statement)
    {
        return mStore->Query(statement, nullptr, nullptr);
    }

    std::unique_ptr<CTachoDatabase> mStore;
};

// Holds both kinds of quote, a comma, a semicolon and a pipe, so a value pasted unescaped into a
// statement, or split at a separator, would not come back equal.
const std::string TRICKY = "It's \"odd\", a;b | c";

// The caller owns the result. AutoDownload is false while AutoExport and TachoInited are true, so
// a mix-up between AutoDownload and either of the others shows in a round trip.
CVehicle* MakeVehicle(int id, const std::string& name)
{
    return new CVehicle(id, name, "VIN" + TRICKY, "PL" + TRICKY, CTime(2026, 3, 1, 10, 20, 30), false, true,
        TACHO_STONERIDGE, true, CTime(2026, 3, 2, 11, 0, 0));
}

// Frees the elements as well as the list, which must not be null. An empty list can be deleted
// directly, as some tests do.
template <typename T>
void DeleteAll(std::list<T*>* list)
{
    for (T* item : *list)
        delete item;
    delete list;
}
} // namespace

TEST_F(TachoDatabaseTest, NewFileGetsTheFiveTables)
{
    EXPECT_EQ(FileMode(DatabaseFile()), 0600u);
    // SQLite keeps the text of each CREATE statement, so this pins the column order and even the
    // spacing. The semicolons between the tables come from QueryText joining rows, not from the
    // stored SQL, which is why the last table has none. Ordering by rowid gives the order of
    // creation.
    EXPECT_EQ(Raw("SELECT name,sql FROM sqlite_master ORDER BY rowid"),
        "name=Vehicle,sql=CREATE TABLE Vehicle (ID INTEGER PRIMARY KEY ,Name TEXT ,VIN TEXT ,LicensePlate TEXT "
        ",InstallationDate TEXT ,AutoDownload TEXT ,LastAuthentication TEXT ,TachoKind TEXT ,TachoInited TEXT "
        ",AutoExport TEXT );"
        "name=Driver,sql=CREATE TABLE Driver (ID INTEGER PRIMARY KEY ,Name TEXT ,Surname TEXT ,CardID TEXT "
        ",CurrentVehicleID TEXT ,IsDriver INTEGER ,InstallationDate TEXT ,AutoDownload TEXT ,AutoExport TEXT );"
        "name=Planning,sql=CREATE TABLE Planning (ID INTEGER PRIMARY KEY ,ObjectType INTEGER ,ObjectID INTEGER "
        ",PlanningType INTEGER ,Day INTEGER ,Hour INTEGER ,Minute INTEGER ,Second INTEGER ,DownloadType INTEGER );"
        "name=Download,sql=CREATE TABLE Download (ID INTEGER PRIMARY KEY ,ObjectType INTEGER ,ObjectID INTEGER "
        ",Status INTEGER ,NrRetries INTEGER ,StartTimestamp TEXT ,ModifiedTimestamp TEXT ,Trigger TEXT "
        ",DownloadDescription TEXT );"
        "name=Settings,sql=CREATE TABLE Settings (ID INTEGER PRIMARY KEY ,Username TEXT ,Password TEXT ,Server TEXT "
        ",ServerPort TEXT ,LastExportPath TEXT ,LastCompanyCard TEXT ,AutoExportTrigger TEXT ,AutoExportPath TEXT "
        ",AutoExportLastTime TEXT ,ExportTimeLimit INTEGER ,ExportTimeLimitDays INTEGER ,ExportFileDateFirst "
        "INTEGER )");
}

TEST_F(TachoDatabaseTest, ReopeningAnUpToDateFileChangesNothing)
{
    std::unique_ptr<CVehicle> vehicle(MakeVehicle(1, "a"));
    ASSERT_TRUE(mStore->SaveVehicle(vehicle.get()));
    // The store is closed before the file is read, so the bytes compared are those of a finished
    // file. Comparing bytes is stricter than comparing rows: SQLite changes a counter in the file
    // header when it writes, so even a rewrite of equal data would show.
    mStore.reset();
    std::string before, after;
    ASSERT_TRUE(ReadWholeFile(DatabaseFile(), before));
    // Starts after the first store is gone, so the captured text covers just the reopening and
    // closing.
    CDebugCapture debug;
    mStore = std::make_unique<CTachoDatabase>(DatabaseFile());
    mStore.reset();
    ASSERT_TRUE(ReadWholeFile(DatabaseFile(), after));
    EXPECT_EQ(before, after);
    EXPECT_FALSE(debug.Contains("SQLITE error")) << debug.Text();
}

// Built on StoreFolderTest because the old table must be in the file before the store opens it.
// The inner block closes the plain connection first.
TEST_F(StoreFolderTest, OldSettingsTableGetsTheExportColumns)
{
    {
        CSQLiteDatabase old(DatabaseFile());
        ASSERT_TRUE(old.Query("CREATE TABLE Settings (ID INTEGER PRIMARY KEY ,Username TEXT ,Password TEXT ,Server "
                              "TEXT ,ServerPort TEXT ,LastExportPath TEXT ,LastCompanyCard TEXT ,AutoExportTrigger "
                              "TEXT ,AutoExportPath TEXT ,AutoExportLastTime TEXT )",
            nullptr, nullptr));
        ASSERT_TRUE(old.Insert("Settings", {{"Username", "olduser"}, {"Password", "ABC"}, {"Server", "host"},
                                               {"ServerPort", "9876"}, {"AutoExportPath", "/export"}}));
    }
    CTachoDatabase store(DatabaseFile());
    // Column numbers in table_info start at 0. The old table has ten columns, 0 to 9, so cid>=10
    // picks exactly the three that opening the store added.
    EXPECT_EQ(QueryText(store, "SELECT name,type FROM pragma_table_info('Settings') WHERE cid>=10"),
        "name=ExportTimeLimit,type=INTEGER;name=ExportTimeLimitDays,type=INTEGER;"
        "name=ExportFileDateFirst,type=INTEGER");

    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    EXPECT_EQ(settings->GetDBID(), 1);
    EXPECT_EQ(settings->GetZolvexUsername(), "olduser");
    // The stored password comes back as it is; loading does not convert it.
    EXPECT_EQ(settings->GetZolvexPassword(), "ABC");
    EXPECT_EQ(settings->GetZolvexServerPort(), "9876");
    EXPECT_EQ(settings->GetAutoExportPath(), "/export");
    // The old row has no values there: not the constructor's defaults.
    EXPECT_FALSE(settings->GetExportTimeLimit());
    EXPECT_EQ(settings->GetExportTimeLimitDays(), 0);
    EXPECT_FALSE(settings->GetExportFileDateFirst());
}

TEST(StoreTimeText, FormsAndLengths)
{
    EXPECT_EQ(TimeToDBString(CTime(2026, 3, 1, 9, 5, 7)), "20260301090507");
    // The stored form has exactly 14 digits. These texts have 0, 13, 15 and 3 characters, and each
    // reads as time 0 instead of as a partly filled date.
    for (const char* text : {"", "2026030109050", "202603010905070", "abc"})
        EXPECT_EQ(DBStringToTime(text).GetTime(), 0) << text;
    EXPECT_EQ(DBStringToTime("20260301090507"), CTime(2026, 3, 1, 9, 5, 7));

    // Round trips across both daylight-saving changes of the year.
    for (CTime time : {CTime(2026, 3, 29, 1, 59, 59), CTime(2026, 3, 29, 3, 0, 0), CTime(2026, 7, 1, 12, 0, 0),
             CTime(2026, 10, 25, 1, 30, 0), CTime(2026, 10, 25, 4, 0, 0), CTime(0)})
        EXPECT_EQ(DBStringToTime(TimeToDBString(time)), time) << TimeToDBString(time);

    // The hour that the change back to winter time repeats has one text for
    // two moments; it reads back as one of them.
    CTime first = CTime(2026, 10, 25, 0, 30, 0) + CTimeSpan(2 * 3600);  // 02:30 summer time
    // Adding 3600 seconds gives the same clock text only where clocks go back from 03:00 to 02:00
    // that night, so the local time zone of the test run must follow that rule.
    CTime second = first + CTimeSpan(3600);                             // 02:30 winter time
    EXPECT_EQ(TimeToDBString(first), "20261025023000");
    EXPECT_EQ(TimeToDBString(second), "20261025023000");
    // The text carries no offset, so which of the two moments it means is left open; the check
    // accepts either one.
    CTime read = DBStringToTime("20261025023000");
    EXPECT_TRUE(read == first || read == second);
}

TEST_F(TachoDatabaseTest, VehicleRoundTripWithRules)
{
    EXPECT_EQ(mStore->LoadVehicle(4), nullptr);
    std::unique_ptr<CVehicle> vehicle(MakeVehicle(4, "Truck " + TRICKY));
    // Not freed here, since the vehicle takes it over below. The pointer is kept so that the id
    // the save writes into the rule can be compared with the id of the loaded one.
    auto* week = new CPlanningWeek(-1, 3, 12, 5, 0);
    week->SetDownloadType("1|1|1|0|1|0|0");
    vehicle->AddPlanning(new CPlanningDay(-1, 8, 0, 0));
    vehicle->AddPlanning(week);
    ASSERT_TRUE(mStore->SaveVehicle(vehicle.get()));
    // A rule made with id -1 has no row yet; saving the vehicle puts the new row's id into the
    // rule object.
    EXPECT_NE(vehicle->GetPlannings().front()->GetID(), -1);

    std::unique_ptr<CVehicle> loaded(mStore->LoadVehicle(4));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetID(), 4);
    EXPECT_EQ(loaded->GetName(), "Truck " + TRICKY);
    EXPECT_EQ(loaded->GetVIN(), "VIN" + TRICKY);
    EXPECT_EQ(loaded->GetLicensePlate(), "PL" + TRICKY);
    EXPECT_EQ(loaded->GetInstallationDate(), vehicle->GetInstallationDate());
    EXPECT_EQ(loaded->GetLastSuccessfullAuthentication(), vehicle->GetLastSuccessfullAuthentication());
    EXPECT_FALSE(loaded->GetAutoDownload());
    EXPECT_TRUE(loaded->GetAutoExport());
    EXPECT_EQ(loaded->GetTachoKind(), TACHO_STONERIDGE);
    EXPECT_TRUE(loaded->GetTachoInited());
    ASSERT_EQ(loaded->GetPlannings().size(), 2u);
    // Rules come back in the order in which they were added, the day rule first and the week rule
    // last. The cast also proves that the stored type number led to the right class.
    auto* loadedWeek = dynamic_cast<CPlanningWeek*>(loaded->GetPlannings().back());
    ASSERT_NE(loadedWeek, nullptr);
    EXPECT_EQ(loadedWeek->GetDay(), 3);
    EXPECT_EQ(loadedWeek->GetStartMinute(), 5);
    EXPECT_EQ(loadedWeek->GetDownloadType(), "1|1|1|0|1|0|0");
    EXPECT_EQ(loadedWeek->GetID(), week->GetID());

    // Shows the stored forms behind the getters: 1 March 2026, 10:20:30 becomes 20260301102030,
    // the tacho kind a number and false a 0.
    EXPECT_EQ(Raw("SELECT InstallationDate,TachoKind,AutoDownload FROM Vehicle"),
        "InstallationDate=20260301102030,TachoKind=2,AutoDownload=0");
    // The column is declared INTEGER, but SQLite keeps a text that does not look like a number as
    // text, so the list with pipes survives unchanged.
    EXPECT_EQ(Raw("SELECT typeof(DownloadType) AS t,DownloadType FROM Planning WHERE PlanningType=1"),
        "t=text,DownloadType=1|1|1|0|1|0|0");
}

TEST_F(TachoDatabaseTest, SavingAgainUpdatesAndReplacesRules)
{
    std::unique_ptr<CVehicle> vehicle(MakeVehicle(9, "v"));
    vehicle->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    vehicle->AddPlanning(new CPlanningMonth(-1, 31, 2, 0, 0));
    ASSERT_TRUE(mStore->SaveVehicle(vehicle.get()));
    vehicle->SetName("renamed");
    ASSERT_TRUE(mStore->SaveVehicle(vehicle.get())) << "an insert would fail on the id";
    EXPECT_EQ(Raw("SELECT ID,Name FROM Vehicle"), "ID=9,Name=renamed");
    std::string ids;
    // Builds the expected text from the ids in memory, in the form QueryText gives. It matches
    // only if the second save left two rows in the table and wrote their current ids back into the
    // rule objects.
    for (CPlanning* rule : vehicle->GetPlannings())
        ids += (ids.empty() ? "ID=" : ";ID=") + std::to_string(rule->GetID());
    EXPECT_EQ(Raw("SELECT ID FROM Planning ORDER BY ID"), ids);
    // The day rule has no day of its own and is stored with Day=0; the month rule keeps its 31.
    EXPECT_EQ(Raw("SELECT PlanningType,Day FROM Planning ORDER BY ID"), "PlanningType=0,Day=0;PlanningType=2,Day=31");

    // A vehicle from the list has no rules: saving it drops the stored ones.
    auto* all = mStore->LoadAllVehicles();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_TRUE(all->front()->GetPlannings().empty());
    // A save writes the rule list as it stands, so an empty list means no rules, not "unchanged".
    // Whoever wants to keep the rules must load the vehicle by its id before saving it.
    ASSERT_TRUE(mStore->SaveVehicle(all->front()));
    DeleteAll(all);
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Planning"), "n=0");
}

TEST_F(TachoDatabaseTest, ListsAreInPlainByteOrderOfNames)
{
    auto* empty = mStore->LoadAllVehicles();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    delete empty;

    // The ids run against the expected order, so sorting by id would give beta, Zulu, alpha,
    // Alpha. In byte order capitals come before small letters: A is 65, Z 90, a 97 and b 98. An
    // order that ignores case would put Zulu last.
    for (auto [id, name] : {std::pair{1, "beta"}, {2, "Zulu"}, {3, "alpha"}, {4, "Alpha"}})
    {
        std::unique_ptr<CVehicle> vehicle(MakeVehicle(id, name));
        std::unique_ptr<CDriver> driver(new CDriver(id, name, CTime(0)));
        ASSERT_TRUE(mStore->SaveVehicle(vehicle.get()));
        ASSERT_TRUE(mStore->SaveDriver(driver.get()));
    }
    std::string vehicles, drivers;
    auto* allVehicles = mStore->LoadAllVehicles();
    for (CVehicle* vehicle : *allVehicles)
        vehicles += vehicle->GetName() + " ";
    DeleteAll(allVehicles);
    auto* allDrivers = mStore->LoadAllDrivers();
    for (CDriver* driver : *allDrivers)
        drivers += driver->GetName() + " ";
    DeleteAll(allDrivers);
    EXPECT_EQ(vehicles, "Alpha Zulu alpha beta ");
    EXPECT_EQ(drivers, "Alpha Zulu alpha beta ");
}

TEST_F(TachoDatabaseTest, DriverRoundTripAndFlagForms)
{
    EXPECT_EQ(mStore->LoadDriver(3), nullptr);
    std::unique_ptr<CDriver> driver(new CDriver(3, "Ann " + TRICKY, "Sur" + TRICKY, "CARD;1", "17", false,
        CTime(2026, 1, 2, 3, 4, 5), true, false));
    driver->AddPlanning(new CPlanningDay(-1, 6, 0, 0));
    ASSERT_TRUE(mStore->SaveDriver(driver.get()));
    std::unique_ptr<CVehicle> notADriver(MakeVehicle(3, "v"));
    // A vehicle is refused although it has the same id as the stored driver; the load below shows
    // that the driver's row was not touched.
    EXPECT_FALSE(mStore->SaveDriver(notADriver.get()));
    EXPECT_FALSE(mStore->SaveDriver(nullptr));
    EXPECT_FALSE(mStore->SaveVehicle(nullptr));

    std::unique_ptr<CDriver> loaded(mStore->LoadDriver(3));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Ann " + TRICKY);
    EXPECT_EQ(loaded->GetSurname(), "Sur" + TRICKY);
    EXPECT_EQ(loaded->GetCardID(), "CARD;1");
    EXPECT_EQ(loaded->GetCurrentVehicleID(), "17");
    EXPECT_FALSE(loaded->GetIsDriver());
    EXPECT_EQ(loaded->GetInstallationDate(), CTime(2026, 1, 2, 3, 4, 5));
    EXPECT_TRUE(loaded->GetAutoDownload());
    EXPECT_FALSE(loaded->GetAutoExport());
    EXPECT_EQ(loaded->GetPlannings().size(), 1u);

    // IsDriver is a driver only when it is exactly 1; other flags are any non-zero.
    for (auto [stored, isDriver] : {std::pair{"1", true}, {"0", false}, {"2", false}, {"", false}})
    {
        // With no conditions the update is not limited to one row; the table holds just this
        // driver. AutoExport is set to 2 to show that it counts as true where the same number in
        // IsDriver does not.
        ASSERT_TRUE(mStore->Update("Driver", {{"IsDriver", stored}, {"AutoExport", "2"}}, {}));
        std::unique_ptr<CDriver> read(mStore->LoadDriver(3));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetIsDriver(), isDriver) << stored;
        EXPECT_TRUE(read->GetAutoExport()) << stored;
    }
}

TEST_F(TachoDatabaseTest, RulesBelongToTheirKindOfObject)
{
    // Vehicle and driver share the id 7, so ObjectID alone cannot tell their rules apart;
    // ObjectType has to be part of each condition.
    std::unique_ptr<CVehicle> vehicle(MakeVehicle(7, "v"));
    std::unique_ptr<CDriver> driver(new CDriver(7, "d", CTime(0)));
    vehicle->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    driver->AddPlanning(new CPlanningWeek(-1, 7, 2, 0, 0));
    driver->AddPlanning(new CPlanningMonth(-1, 15, 3, 0, 0));
    ASSERT_TRUE(mStore->SaveVehicle(vehicle.get()));
    ASSERT_TRUE(mStore->SaveDriver(driver.get()));

    ASSERT_TRUE(mStore->DeletePlannings(vehicle.get()));
    // Deleting for no object counts as success, whereas loading for no object, at the end of this
    // test, is a failure.
    EXPECT_TRUE(mStore->DeletePlannings(nullptr));
    EXPECT_EQ(Raw("SELECT ObjectType,PlanningType,Day FROM Planning ORDER BY ID"),
        "ObjectType=1,PlanningType=1,Day=7;ObjectType=1,PlanningType=2,Day=15");

    // An unknown kind of rule is skipped; the others load behind the rules
    // the object already has.
    ASSERT_TRUE(mStore->Update("Planning", {{"PlanningType", "3"}}, {{"Day", "7"}}));
    CDriver fresh(7, "d", CTime(0));
    fresh.AddPlanning(new CPlanningDay(-1, 23, 0, 0));
    EXPECT_TRUE(mStore->LoadPlannings(&fresh));
    ASSERT_EQ(fresh.GetPlannings().size(), 2u);
    EXPECT_EQ(fresh.GetPlannings().front()->GetStartHour(), 23);
    EXPECT_EQ(fresh.GetPlannings().back()->GetPlanningType(), PLANNING_MONTH);
    EXPECT_FALSE(mStore->LoadPlannings(nullptr));
}

TEST_F(TachoDatabaseTest, DownloadJobs)
{
    // Both objects have the id 5, so a load that ignored the object type would mix the driver's
    // job with the vehicle's two.
    CVehicle vehicle(5, "v", CTime(0));
    CDriver driver(5, "d", CTime(0));
    auto job = [](Download_Type type, int hour, const char* trigger) {
        auto* made = new CDownloadJob();
        made->SetObjectType(type);
        made->SetObjectID(5);
        made->SetStatus(STATUS_DOWNLOAD_COMPLETED);
        made->SetNrRetries(2);
        made->SetStartTimestamp(CTime(2026, 5, 1, hour, 0, 0));
        made->SetModifiedTimestamp(CTime(2026, 5, 1, hour, 30, 0));
        made->SetTrigger(trigger);
        made->SetDownloadDescription("1|" + TRICKY);
        return std::unique_ptr<CDownloadJob>(made);
    };
    auto older = job(DOWNLOAD_VEHICLE, 8, "download-now");
    auto newer = job(DOWNLOAD_VEHICLE, 9, "d-09-00-00");
    auto other = job(DOWNLOAD_DRIVER, 10, "x");
    ASSERT_TRUE(mStore->SaveDownload(older.get()));
    // The first save inserts a row and writes its id into the job. The second save of the same
    // job, below, finds that id and updates the row, so the id stays 1 and no third vehicle job
    // appears.
    EXPECT_EQ(older->GetID(), 1);
    ASSERT_TRUE(mStore->SaveDownload(newer.get()));
    ASSERT_TRUE(mStore->SaveDownload(other.get()));
    older->SetStatus(STATUS_FAILED);
    ASSERT_TRUE(mStore->SaveDownload(older.get()));
    EXPECT_EQ(older->GetID(), 1);
    EXPECT_FALSE(mStore->SaveDownload(nullptr));

    EXPECT_EQ(mStore->GetLastDownload(&vehicle), nullptr) << "jobs are not read back";
    EXPECT_EQ(mStore->LoadDownloads(nullptr), nullptr);
    auto* jobs = mStore->LoadDownloads(&vehicle);
    ASSERT_EQ(jobs->size(), 2u);
    CDownloadJob* first = jobs->front();
    // The 9 o'clock job is listed before the 8 o'clock one, although the older job was the last to
    // be written.
    EXPECT_EQ(first->GetID(), newer->GetID());
    EXPECT_EQ(first->GetTrigger(), "d-09-00-00");
    EXPECT_EQ(first->GetModifiedTimestamp(), CTime(2026, 5, 1, 9, 30, 0));
    EXPECT_EQ(first->GetStartTimestamp(), CTime(2026, 5, 1, 9, 0, 0));
    EXPECT_EQ(first->GetDownloadDescription(), "1|" + TRICKY);
    EXPECT_EQ(first->GetNrRetries(), 2);
    EXPECT_EQ(jobs->back()->GetStatus(), STATUS_FAILED);
    // The loaded jobs die here, so the pointer to the first one must not be used after this.
    DeleteAll(jobs);
    auto* driverJobs = mStore->LoadDownloads(&driver);
    ASSERT_EQ(driverJobs->size(), 1u);
    EXPECT_EQ(driverJobs->front()->GetObjectType(), DOWNLOAD_DRIVER);
    DeleteAll(driverJobs);
}

TEST_F(TachoDatabaseTest, SettingsRow)
{
    std::unique_ptr<CAppSettings> empty(mStore->LoadSettings());
    // An empty table still gives a settings object: id -1 marks it as not stored, and the
    // constructor's defaults, true and 60, remain.
    EXPECT_EQ(empty->GetDBID(), -1);
    EXPECT_TRUE(empty->GetExportTimeLimit());
    EXPECT_EQ(empty->GetExportTimeLimitDays(), 60);
    // The start value lets the check tell a text that was emptied from one that was never touched.
    std::string lastUser = "unset";
    ReadWholeFile(LastUserFile(), lastUser);
    EXPECT_EQ(lastUser, "") << "an empty table names no user";

    CAppSettings settings;
    settings.SetZolvexUsername("fleet" + TRICKY);
    settings.SetZolvexPassword("secret");
    settings.SetZolvexServer("server.example");
    settings.SetZolvexServerPort("9876");
    settings.SetLastExportPath("/last" + TRICKY);
    settings.SetLastCompanyCard("Reader 00 00");
    settings.SetAutoExportPath("/auto");
    settings.SetAutoExportTrigger("0800000");
    settings.SetAutoExportLastTime("20260101000000");
    // False and 0 differ from the defaults true and 60, so a save or load that took them for "not
    // set" would be noticed.
    settings.SetExportTimeLimit(false);
    settings.SetExportTimeLimitDays(0);
    settings.SetExportFileDateFirst(true);
    ASSERT_TRUE(mStore->SaveSettings(&settings));
    // Saving does not write the row's id back into the settings, unlike the saving of jobs and
    // rules.
    EXPECT_EQ(settings.GetDBID(), -1);

    // Saving again with no row id updates the one row.
    settings.SetZolvexServer("other.example");
    ASSERT_TRUE(mStore->SaveSettings(&settings));
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Settings"), "n=1");
    EXPECT_EQ(Raw("SELECT typeof(ExportTimeLimit) AS t,ExportTimeLimit,ExportTimeLimitDays,ExportFileDateFirst "
                  "FROM Settings"),
        "t=integer,ExportTimeLimit=0,ExportTimeLimitDays=0,ExportFileDateFirst=1");
    // The text set as the password is stored in converted form, still the same after two saves.
    // The load below returns this stored form and does not convert it a second time.
    EXPECT_EQ(Raw("SELECT Password FROM Settings"), "Pawqzuef=4RKK2475NGE9N9H05UHA7397Y5O1DY33");

    // Changes the name in memory and with it the last user, but not the row. The load that follows
    // must bring the stored name back in both places.
    settings.SetZolvexUsername("someone else");
    std::unique_ptr<CAppSettings> loaded(mStore->LoadSettings());
    EXPECT_EQ(loaded->GetDBID(), 1);
    EXPECT_EQ(loaded->GetZolvexUsername(), "fleet" + TRICKY);
    EXPECT_EQ(loaded->GetZolvexPassword(), "5EF50BDFAEBA5BE9DABDC9804099A663");
    EXPECT_EQ(loaded->GetZolvexServer(), "other.example");
    EXPECT_EQ(loaded->GetZolvexServerPort(), "9876");
    EXPECT_EQ(loaded->GetLastExportPath(), "/last" + TRICKY);
    EXPECT_EQ(loaded->GetLastCompanyCard(), "Reader 00 00");
    EXPECT_EQ(loaded->GetAutoExportPath(), "/auto");
    EXPECT_EQ(loaded->GetAutoExportTrigger(), "0800000");
    EXPECT_EQ(loaded->GetAutoExportLastTime(), "20260101000000");
    EXPECT_FALSE(loaded->GetExportTimeLimit());
    EXPECT_EQ(loaded->GetExportTimeLimitDays(), 0);
    EXPECT_TRUE(loaded->GetExportFileDateFirst());
    // Loading makes the stored name the last user again.
    ASSERT_TRUE(ReadWholeFile(LastUserFile(), lastUser));
    EXPECT_EQ(lastUser, "fleet" + TRICKY);
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), "fleet" + TRICKY);
}

TEST_F(StoreFolderTest, StoreWithoutLibraryFindsNothingAndSavesNothing)
{
    // A library name that cannot be loaded leaves the store usable as an object. Saves return
    // false, single loads return null, list loads return an empty list that still has to be freed,
    // and the settings come back with their defaults.
    CTachoDatabase store(DatabaseFile(), "libdoes-not-exist.so.9");
    EXPECT_EQ(store.GetState(), CSQLiteDatabase::STATE_LIBRARY_MISSING);
    std::unique_ptr<CVehicle> vehicle(MakeVehicle(1, "v"));
    vehicle->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    CDriver driver(1, "d", CTime(0));
    CDownloadJob job;
    CAppSettings settings;
    EXPECT_FALSE(store.SaveVehicle(vehicle.get()));
    EXPECT_FALSE(store.SaveDriver(&driver));
    EXPECT_FALSE(store.SavePlannings(vehicle.get()));
    EXPECT_FALSE(store.SaveDownload(&job));
    // A failed save must not hand out an id, or the job would look as if it had a row.
    EXPECT_EQ(job.GetID(), -1);
    EXPECT_FALSE(store.SaveSettings(&settings));
    EXPECT_EQ(store.LoadVehicle(1), nullptr);
    EXPECT_EQ(store.LoadDriver(1), nullptr);
    auto* vehicles = store.LoadAllVehicles();
    EXPECT_TRUE(vehicles->empty());
    delete vehicles;
    auto* jobs = store.LoadDownloads(&driver);
    EXPECT_TRUE(jobs->empty());
    delete jobs;
    std::unique_ptr<CAppSettings> loaded(store.LoadSettings());
    EXPECT_EQ(loaded->GetDBID(), -1);
    EXPECT_EQ(loaded->GetExportTimeLimitDays(), 60);
}

TEST_F(StoreFolderTest, UserDatabasePathStaysInTheDataFolder)
{
    std::string path = CTachoDatabase::PrepareUserDatabasePath("fleet user");
    EXPECT_EQ(path, GetDataFolder() + "/Database/TachoDB_fleet user");
    EXPECT_EQ(FileMode(GetDataFolder() + "/Database"), 0700u);
    EXPECT_EQ(CTachoDatabase::PrepareUserDatabasePath(""), GetDataFolder() + "/Database/TachoDB_");

    // The explicit length 5 keeps the zero byte inside the last name; without it the string would
    // end at "nul" and be an acceptable name.
    for (const std::string& bad : {std::string("../../escape"), std::string("a/b"), std::string(".."),
             std::string("tab\there"), std::string("nul\0x", 5)})
    {
        CDebugCapture debug;
        EXPECT_EQ(CTachoDatabase::PrepareUserDatabasePath(bad), "") << bad;
        EXPECT_TRUE(debug.Contains("user name cannot be used as a file name")) << bad;
        // A refused name gives an empty path, and a store opened on that reports a failed open
        // instead of creating a file somewhere else.
        CTachoDatabase store(CTachoDatabase::PrepareUserDatabasePath(bad));
        EXPECT_EQ(store.GetState(), CSQLiteDatabase::STATE_OPEN_FAILED);
    }
    EXPECT_EQ(ListFolder(mTemp.Path(), "*"), std::vector<std::string>{"ZolvexTacho"});
    // Preparing a path creates the folder but not the database file, so even the accepted names
    // have left nothing in it.
    EXPECT_EQ(ListFolder(GetDataFolder() + "/Database", "*"), std::vector<std::string>{});
}

TEST_F(TachoDatabaseTest, ConcurrentSavesOfDifferentObjects)
{
    auto save = [this](int first) {
        for (int id = first; id < first + 12; ++id)
        {
            std::unique_ptr<CVehicle> vehicle(MakeVehicle(id, "v"));
            vehicle->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
            EXPECT_TRUE(mStore->SaveVehicle(vehicle.get()));
        }
    };
    // The id ranges 0 to 11 and 1000 to 1011 do not overlap, so 24 vehicles must remain. Counting
    // distinct object ids in Planning also shows that no save lost or replaced the rule of another
    // vehicle.
    std::thread one(save, 0), two(save, 1000);
    one.join();
    two.join();
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Vehicle"), "n=24");
    EXPECT_EQ(Raw("SELECT COUNT(DISTINCT ObjectID) AS n FROM Planning"), "n=24");
}

TEST_F(TachoDatabaseTest, FailedRuleSaveLeavesNoObjectWithoutItsRules)
{
    std::unique_ptr<CVehicle> old(MakeVehicle(5, "before"));
    old->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    ASSERT_TRUE(mStore->SaveVehicle(old.get()));
    int oldRuleID = old->GetPlannings().front()->GetID();

    // Rules can no longer be written: the vehicle's row must not change.
    ASSERT_TRUE(RawExecute("CREATE TRIGGER norules BEFORE INSERT ON Planning BEGIN SELECT RAISE(ABORT, 'no'); END"));
    std::unique_ptr<CVehicle> renamed(MakeVehicle(5, "after"));
    // The rule carries the id of the stored one, so the check after the failed save can tell
    // whether the object kept that id or was given that of a row which was never kept.
    renamed->AddPlanning(new CPlanningWeek(oldRuleID, 3, 2, 0, 0));
    EXPECT_FALSE(mStore->SaveVehicle(renamed.get()));
    EXPECT_EQ(renamed->GetPlannings().front()->GetID(), oldRuleID);
    std::unique_ptr<CVehicle> fresh(MakeVehicle(6, "new"));
    fresh->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    EXPECT_FALSE(mStore->SaveVehicle(fresh.get()));
    CDriver driver(8, "A", "B", "C", "1", true, CTime(1000), true, true);
    driver.AddPlanning(new CPlanningDay(-1, 1, 0, 0));
    EXPECT_FALSE(mStore->SaveDriver(&driver));

    EXPECT_EQ(Raw("SELECT Name FROM Vehicle"), "Name=before");
    // Saving replaces the stored rules, so the old day rule survives only because its removal is
    // rolled back together with the failed insert.
    EXPECT_EQ(Raw("SELECT ObjectID, PlanningType FROM Planning"), "ObjectID=5,PlanningType=0");
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Driver"), "n=0");
    // Each failed save must also have closed its own transaction; a depth left above 0 would turn
    // the next save into a nested one.
    EXPECT_EQ(mStore->TransactionDepth(), 0);
}

TEST_F(TachoDatabaseTest, NestedTransactionRollsBackOnlyItsOwnSaves)
{
    ASSERT_TRUE(RawExecute("CREATE TRIGGER nosix BEFORE INSERT ON Planning WHEN NEW.ObjectID = 6 "
                           "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    ASSERT_TRUE(mStore->BeginTransaction());
    for (int id = 4; id <= 7; ++id)
    {
        std::unique_ptr<CVehicle> vehicle(MakeVehicle(id, "v"));
        vehicle->AddPlanning(new CPlanningDay(-1, 1, 0, 0));
        // These saves run inside the outer transaction. Vehicle 6 fails at the trigger and undoes
        // its own row only; 4 and 5 before it and 7 after it stay.
        EXPECT_EQ(mStore->SaveVehicle(vehicle.get()), id != 6) << id;
    }
    // Another thread's statement waits until the transaction has ended.
    bool otherSaved = false;
    std::thread other([&] {
        std::unique_ptr<CVehicle> vehicle(MakeVehicle(9, "other"));
        otherSaved = mStore->SaveVehicle(vehicle.get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Both threads use the same store, so a row written by the other one would be visible here
    // even before a commit. The pause before gives that thread time to try.
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Vehicle WHERE ID = 9"), "n=0");
    EXPECT_EQ(mStore->TransactionDepth(), 1);
    // The commit must come before the join: the other thread waits for this transaction to end, so
    // joining first would block both for good.
    ASSERT_TRUE(mStore->CommitTransaction());
    other.join();
    // Read only after the join, which makes the plain bool written by the other thread visible
    // here.
    EXPECT_TRUE(otherSaved);
    EXPECT_EQ(Raw("SELECT ID FROM Vehicle ORDER BY ID"), "ID=4;ID=5;ID=7;ID=9");
    EXPECT_EQ(Raw("SELECT ObjectID FROM Planning ORDER BY ObjectID"), "ObjectID=4;ObjectID=5;ObjectID=7");

    // A rolled-back outer transaction leaves nothing.
    {
        // Leaving the block without a commit rolls back. The save inside still returns true, so
        // its success is not final until the outer transaction commits.
        CTachoDatabase::CTransaction transaction(mStore.get());
        ASSERT_TRUE(transaction.Began());
        std::unique_ptr<CVehicle> vehicle(MakeVehicle(10, "gone"));
        EXPECT_TRUE(mStore->SaveVehicle(vehicle.get()));
    }
    EXPECT_EQ(Raw("SELECT COUNT(*) AS n FROM Vehicle WHERE ID = 10"), "n=0");
    // The guard has already ended its transaction, so there is nothing left to commit.
    EXPECT_FALSE(mStore->CommitTransaction());
}

TEST_F(TachoDatabaseTest, AfterTheLibraryEndsATransactionNoLaterSaveCommitsOnItsOwn)
{
    std::unique_ptr<CVehicle> one(MakeVehicle(1, "one"));
    ASSERT_TRUE(mStore->SaveVehicle(one.get()));
    ASSERT_TRUE(mStore->BeginTransaction());
    {
        // The journal cannot be written, as on a full disk: the library
        // rolls the whole transaction back by itself.
        FileSizeLimit full(1024);
        ASSERT_TRUE(full.Set());
        std::unique_ptr<CVehicle> renamed(MakeVehicle(1, "renamed"));
        EXPECT_FALSE(mStore->SaveVehicle(renamed.get()));
    }
    // The library has ended the transaction, but the BeginTransaction call above is still waiting
    // for its closing call. Until that comes, the store refuses saves, as the next one shows.
    EXPECT_FALSE(mStore->InTransaction());
    // With room again, a save inside the ended transaction must not begin
    // and commit one of its own.
    std::unique_ptr<CVehicle> two(MakeVehicle(2, "two"));
    EXPECT_FALSE(mStore->SaveVehicle(two.get()));
    // Still needed although nothing is left to undo: it brings the depth back to 0, after which
    // the same vehicle can be saved.
    mStore->RollbackTransaction();
    EXPECT_EQ(mStore->TransactionDepth(), 0);
    EXPECT_EQ(Raw("SELECT ID, Name FROM Vehicle"), "ID=1,Name=one");
    EXPECT_TRUE(mStore->SaveVehicle(two.get()));
}
