// The program's changes that the store refuses, for any cause, are kept and
// written once it takes them: the order and the names of the kept writes on
// a stand-in store, then the schedule on real store files that a full disk,
// a read-only file or folder, another program's lock or a list merge meets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "FullDisk.h"
#include "OrdinaryUserChild.h"
#include "FleetTestSupport.h"
#include "fleet/CKeptWrites.h"
#include "fleet/CSchedule.h"
#include "fleet/FleetTimings.h"
#include "store/CTachoDatabase.h"

namespace
{
// A store that refuses every write until told to take them, and writes down
// what it took.
class RefusingStore : public CKeptWriteStore
{
public:
    EKeptWrite WriteToStore(SKeptWrite& write, unsigned) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!taking)
            return EKeptWrite::Kept;
        auto vehicle = dynamic_cast<CVehicle*>(write.object.get());
        taken.push_back(write.key + (vehicle ? " " + vehicle->GetName() : "") + " listed " +
                        std::to_string(write.listedFields));
        return EKeptWrite::Written;
    }
    std::string WhyNotWritten() override { return "test.db, which cannot be written: the disk is full"; }
    void TellKeptNotice(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        notices.push_back(text);
    }
    void Take()
    {
        std::lock_guard<std::mutex> guard(mLock);
        taking = true;
    }
    std::vector<std::string> Taken()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return taken;
    }

    std::mutex mLock;
    bool taking = false;
    std::vector<std::string> taken;
    std::vector<std::string> notices;
};

SKeptWrite VehicleWrite(CKeptWrites& kept, int id, const std::string& name, unsigned listed = 0)
{
    SKeptWrite write;
    write.key = "vehicle " + std::to_string(id);
    write.order = kept.NextOrder();
    write.listedFields = listed;
    write.object.reset(new CVehicle(id, name, "", "", CTime::GetCurrentTime(), true, true, TACHO_AUTO_DETECT, false,
        CTime(2000, 1, 1, 0, 0, 0)));
    return write;
}

} // namespace

TEST(KeptWrites, InOrderTheNewestValueWinningWithTheFieldsOfTheOlderOnes)
{
    ShortKeptWrites timings;
    RefusingStore store;
    CCriticalSection lock;
    CKeptWrites kept(store, lock);
    EXPECT_EQ(kept.Write(VehicleWrite(kept, 1, "one", LISTED_VIN)), EKeptWrite::Kept);
    kept.Write(VehicleWrite(kept, 2, "two"));
    kept.Write(VehicleWrite(kept, 1, "one again", LISTED_PLATE));
    SKeptWrite settings;
    settings.key = "settings";
    settings.order = kept.NextOrder();
    settings.settings.reset(new CAppSettings());
    kept.Write(std::move(settings));
    EXPECT_EQ(kept.Count(), 3u);
    EXPECT_TRUE(kept.SettingsKept());

    store.Take();
    ASSERT_TRUE(WaitFor([&] { return kept.Count() == 0; }));
    // Vehicle 1 goes where its newest value stands, with both listed fields.
    EXPECT_EQ(store.Taken(),
        (std::vector<std::string>{"vehicle 2 two listed 0", "vehicle 1 one again listed 3", "settings listed 0"}));
    EXPECT_TRUE(kept.Finish(0).empty());
}

TEST(KeptWrites, WhatIsLeftAtTheEndOrAtAUserSwitchIsNamedWithTheCause)
{
    ShortKeptWrites timings;
    RefusingStore store;
    CCriticalSection lock;
    CKeptWrites kept(store, lock);
    kept.Write(VehicleWrite(kept, 1, "one"));
    {
        CSingleLock guard(lock);
        kept.Settle();
    }
    ASSERT_EQ(store.notices.size(), 1u);
    EXPECT_EQ(store.notices[0],
        "Not written to the database test.db, which cannot be written: the disk is full, before another user signed "
        "in: vehicle 1 (one)");
    kept.Write(VehicleWrite(kept, 2, "two"));
    EXPECT_EQ(kept.Finish(50), (std::vector<std::string>{"Not written to the database test.db, which cannot be "
                                                         "written: the disk is full: vehicle 2 (two)"}));
    // After the end a change is written at once or named.
    EXPECT_EQ(kept.Write(VehicleWrite(kept, 3, "three")), EKeptWrite::Failed);
    EXPECT_EQ(store.notices.back(),
        "Not written to the database test.db, which cannot be written: the disk is full: vehicle 3 (three)");
    EXPECT_EQ(kept.Count(), 0u);
}

namespace
{
const char* const kUser = "office";

class KeptWritesStoreTest : public FleetFolderTest
{
protected:
    static void OpenUser(CSchedule& schedule, const std::string& user = kUser, const std::string& server = "")
    {
        CAppSettings settings;
        settings.SetZolvexUsername(user);
        settings.SetZolvexServer(server);
        schedule.SetAppSettings(&settings);
    }
    static void SyncFleet(CSchedule& schedule, const std::string& vehicleName = "Truck",
        const std::string& plate = "AB-1", const std::string& driversVehicle = "1")
    {
        const std::list<SVehicleDescription> vehicles = {
            VehicleRecord("1", vehicleName, "VIN1", plate), VehicleRecord("2", "Van", "VIN2", "AB-2")};
        const std::list<SDriverDescription> drivers = {DriverRecord("7", driversVehicle, "C7", "Ann", "Lee")};
        EXPECT_TRUE(schedule.Sync(&vehicles, &drivers, ""));
    }
    static std::vector<std::string> Notices(CSchedule& schedule)
    {
        std::vector<std::string> texts;
        for (const SDatabaseNotice& notice : schedule.TakeDatabaseNotices())
            texts.push_back(notice.text);
        return texts;
    }
    static long Count(const std::vector<std::string>& texts, const std::string& start)
    {
        return std::count_if(texts.begin(), texts.end(),
            [&](const std::string& text) { return text.compare(0, start.size(), start) == 0; });
    }
    std::string StorePath() const { return GetDataFolder() + "/Database/TachoDB_" + kUser; }
    std::string Folder() const { return GetDataFolder() + "/Database"; }
};

// A cause that keeps writes from the store: made and ended on the store's
// folder and file, while the program runs or before it starts.
struct STrouble
{
    const char* name;
    const char* cause;
    bool atStart;
    std::function<bool(const std::string& folder, const std::string& file)> make;
    std::function<bool(const std::string& folder, const std::string& file)> end;
};

} // namespace

TEST_F(KeptWritesStoreTest, ATickAndADownloadsStampMadeWhileTheStoreCannotBeWrittenAreStoredOnceItCan)
{
    if (const std::string missing = OrdinaryUserChildMissing(Folder()); !missing.empty())
        GTEST_SKIP() << missing;
    auto mode = [](const std::string& path, mode_t bits) { return ::chmod(path.c_str(), bits) == 0; };
    // A file made read-only while the program has it open stays writable
    // to it: the file is read-only from the start, and is told then.
    const std::vector<STrouble> troubles = {
        {"full disk", "the disk is full", false,
            [](const std::string& folder, const std::string&) { return FillDisk(folder); },
            [](const std::string& folder, const std::string&) { return EmptyDisk(folder); }},
        {"full disk at start", "the disk is full", true,
            [](const std::string& folder, const std::string&) { return FillDisk(folder); },
            [](const std::string& folder, const std::string&) { return EmptyDisk(folder); }},
        {"read-only file at start", "the file is read-only", true,
            [&](const std::string&, const std::string& file) { return mode(file, 0444); },
            [&](const std::string&, const std::string& file) { return mode(file, 0644); }},
        {"read-only folder", "its folder is read-only", false,
            [&](const std::string& folder, const std::string&) { return mode(folder, 0555); },
            [&](const std::string& folder, const std::string&) { return mode(folder, 0755); }},
    };
    ASSERT_TRUE(CreateOneFolder(Folder()));
    for (const STrouble& trouble : troubles)
    {
        SCOPED_TRACE(trouble.name);
        const int failures = RunAsOrdinaryUser(Folder(), 512, {mTemp.Path(), GetDataFolder()}, [&] {
            ShortKeptWrites timings;
            const CTime stamp(2026, 3, 4, 5, 6, 7);
            const std::string cannot = "The database " + StorePath() + " cannot be written: " + trouble.cause + " (";
            const std::string again =
                "The database " + StorePath() + " is written again; what was kept meanwhile is stored";
            if (trouble.atStart)
            {
                CSchedule before;
                OpenUser(before);
                SyncFleet(before);
                ASSERT_TRUE(trouble.make(Folder(), StorePath()));
            }
            {
                CSchedule schedule;
                OpenUser(schedule);
                SyncFleet(schedule);
                // Told at once when the store opens.
                std::vector<std::string> told = Notices(schedule);
                EXPECT_EQ(told.size(), trouble.atStart ? 1u : 0u) << ::testing::PrintToString(told);
                if (!trouble.atStart)
                {
                    ASSERT_TRUE(trouble.make(Folder(), StorePath()));
                }
                schedule.StoreVehicleAutoDownloadState(1, false);
                schedule.StoreLastAuthentication(2, stamp, schedule.FindEntry(DOWNLOAD_VEHICLE, 2));
                // Tried again meanwhile, and still kept.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_EQ(schedule.KeptWriteCount(), 2u);
                ASSERT_TRUE(trouble.end(Folder(), StorePath()));
                ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }));
                for (const std::string& text : Notices(schedule))
                    told.push_back(text);
                EXPECT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
                EXPECT_EQ(Count(told, cannot), 1) << ::testing::PrintToString(told);
                EXPECT_EQ(Count(told, again), 1) << ::testing::PrintToString(told);
            }
            // The next start finds both.
            CTachoDatabase store(StorePath());
            std::unique_ptr<CVehicle> one(store.LoadVehicle(1));
            std::unique_ptr<CVehicle> two(store.LoadVehicle(2));
            ASSERT_TRUE(one && two);
            EXPECT_FALSE(one->GetAutoDownload());
            EXPECT_EQ(two->GetLastSuccessfullAuthentication(), stamp);
            CSchedule restarted;
            OpenUser(restarted);
            SyncFleet(restarted);
            auto vehicle = dynamic_cast<CVehicle*>(restarted.FindEntry(DOWNLOAD_VEHICLE, 1)->GetSchedulable());
            EXPECT_FALSE(vehicle->GetAutoDownload());
            EXPECT_TRUE(Notices(restarted).empty());
        });
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(KeptWritesStoreTest, AListMergeBetweenAKeptChangeAndItsWriteIsNotUndone)
{
    // The writer tries once, then waits long: the merge comes between.
    ShortKeptWrites timings(600000);
    CSchedule schedule;
    OpenUser(schedule);
    SyncFleet(schedule);
    {
        HeldFile held(StorePath());
        ASSERT_TRUE(held.held);
        schedule.StoreVehicleAutoDownloadState(1, false);
        schedule.StoreDriverAutoExportState(7, false);
        schedule.StoreVehicleVIN(2, "READ-FROM-UNIT");
        // The writer has tried them once before the hold ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(schedule.KeptWriteCount(), 3u);
    }
    SyncFleet(schedule, "Truck renamed", "XY-9", "2");
    EXPECT_EQ(schedule.KeptWriteCount(), 3u);
    // The end of the program wakes the writer.
    EXPECT_TRUE(schedule.FinishKeptWrites(5000).empty());

    CTachoDatabase store(StorePath());
    std::unique_ptr<CVehicle> one(store.LoadVehicle(1));
    std::unique_ptr<CVehicle> two(store.LoadVehicle(2));
    std::unique_ptr<CDriver> ann(store.LoadDriver(7));
    ASSERT_TRUE(one && two && ann);
    EXPECT_EQ(one->GetName(), "Truck renamed");
    EXPECT_EQ(one->GetLicensePlate(), "XY-9");
    EXPECT_FALSE(one->GetAutoDownload());
    EXPECT_EQ(ann->GetCurrentVehicleID(), "2");
    EXPECT_FALSE(ann->GetAutoExport());
    // What the change itself set goes in.
    EXPECT_EQ(two->GetVIN(), "READ-FROM-UNIT");
    EXPECT_EQ(two->GetLicensePlate(), "AB-2");
}

TEST_F(KeptWritesStoreTest, ASwitchToAStoreHeldForAMomentOrLongerKeepsTheTypedSettings)
{
    ShortKeptWrites timings;
    for (int holdMs : {150, 2000})
    {
        SCOPED_TRACE(holdMs);
        CSchedule schedule;
        OpenUser(schedule, "bert", "old-server");
        OpenUser(schedule, "anna");
        HeldFile held(CTachoDatabase::PrepareUserDatabasePath("bert"));
        ASSERT_TRUE(held.held);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            held.Release();
        });
        const std::string server = "server-" + std::to_string(holdMs);
        OpenUser(schedule, "bert", server);
        // Meanwhile the program goes on with the settings typed.
        std::unique_ptr<CAppSettings> now(schedule.GetAppSettings());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->GetZolvexUsername(), "bert");
        EXPECT_EQ(now->GetZolvexServer(), server);
        release.join();
        ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }));
        CTachoDatabase store(CTachoDatabase::PrepareUserDatabasePath("bert"));
        std::unique_ptr<CAppSettings> stored(store.LoadSettings());
        EXPECT_EQ(stored->GetZolvexServer(), server);
        now.reset(schedule.GetAppSettings());
        EXPECT_EQ(now->GetZolvexServer(), server);
    }
}
