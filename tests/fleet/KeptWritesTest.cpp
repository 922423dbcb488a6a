// The program's changes that the store refuses, for any cause, are kept and
// written once it takes them: the order and the names of the kept writes on
// a stand-in store, then the schedule on real store files that a full disk,
// a read-only file or folder, another program's lock or a list merge meets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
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
#include "fleet/KeptChangesFile.h"
#include "platform/DebugOutput.h"
#include "store/CTachoDatabase.h"

namespace
{
// A store that refuses every write until told to take them, and writes down
// what it took.
class RefusingStore : public CKeptWriteStore
{
public:
    // Answers Kept until Take() has been called, which leaves the write with CKeptWrites to try
    // again. The lock is needed because the test's thread reads and switches this state while the
    // writer may be calling.
    EKeptWrite WriteToStore(SKeptWrite& write, unsigned) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!taking)
            return EKeptWrite::Kept;
        // A settings write has no object, and the cast of a null pointer gives null. Its line then
        // has no name: "settings listed 0".
        auto vehicle = dynamic_cast<CVehicle*>(write.object.get());
        taken.push_back(write.key + (vehicle ? " " + vehicle->GetName() : "") + " listed " +
                        std::to_string(write.listedFields));
        return EKeptWrite::Written;
    }
    // This wording ends up in the middle of the notices, after "Not written to the database ", so
    // the expected texts below repeat it word for word.
    std::string WhyNotWritten() override { return "test.db, which cannot be written: the disk is full"; }
    void TellKeptNotice(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        notices.push_back(text);
    }
    // Only opens the store; it does not tell CKeptWrites. The tests then wait for the next try to
    // come round.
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

// The place in the order is taken here, when the write is built, and not when it is handed to
// Write. Two calls of this helper therefore fix which of two changes is the newer, whatever order
// they are written in.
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
    // Declared first and so destroyed last: the shortened timings are there before kept is made
    // and until it is gone.
    ShortKeptWrites timings;
    RefusingStore store;
    CCriticalSection lock;
    CKeptWrites kept(store, lock);
    EXPECT_EQ(kept.Write(VehicleWrite(kept, 1, "one", LISTED_VIN)), EKeptWrite::Kept);
    kept.Write(VehicleWrite(kept, 2, "two"));
    // Same key as the first write but a later order. It takes over that write's place in the count
    // and must take over its listed field too.
    kept.Write(VehicleWrite(kept, 1, "one again", LISTED_PLATE));
    SKeptWrite settings;
    settings.key = "settings";
    settings.order = kept.NextOrder();
    settings.settings.reset(new CAppSettings());
    kept.Write(std::move(settings));
    // Four writes were made under three keys: vehicle 1, vehicle 2 and settings.
    EXPECT_EQ(kept.Count(), 3u);
    EXPECT_TRUE(kept.SettingsKept());

    store.Take();
    ASSERT_TRUE(WaitFor([&] { return kept.Count() == 0; }));
    // Vehicle 1 goes where its newest value stands, with both listed fields.
    EXPECT_EQ(store.Taken(),
        (std::vector<std::string>{"vehicle 2 two listed 0", "vehicle 1 one again listed 3", "settings listed 0"}));
    // With nothing waiting, even an end that allows no time has nothing to name.
    EXPECT_TRUE(kept.Finish(0).empty());
}

TEST(KeptWrites, WhatIsLeftAtTheEndOrAtAUserSwitchIsNamedWithTheCause)
{
    ShortKeptWrites timings;
    RefusingStore store;
    CCriticalSection lock;
    CKeptWrites kept(store, lock);
    // Take() is not called in this test, so every write is refused and what matters is how the
    // leftovers are named.
    kept.Write(VehicleWrite(kept, 1, "one"));
    {
        // Settle is called with the lock held, the same one that was handed to kept.
        CSingleLock guard(lock);
        kept.Settle();
    }
    // One notice for the vehicle left over. It is also dropped from the waiting writes, as the
    // line from Finish below names vehicle 2 alone.
    ASSERT_EQ(store.notices.size(), 1u);
    EXPECT_EQ(store.notices[0],
        "Not written to the database test.db, which cannot be written: the disk is full, before another user signed "
        "in: vehicle 1 (one)");
    kept.Write(VehicleWrite(kept, 2, "two"));
    // Gives the writer 50 ms more, then returns what is left as lines for the caller.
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
const char* const kKeptUser = "office";

// The vehicle as the schedule shows it, copied under its lock: a merge may be
// rewriting the entry on the writer's thread. Null when there is none.
std::unique_ptr<CVehicle> ShownVehicle(CSchedule& schedule, int id)
{
    // The copy belongs to the caller, so it stays valid and unchanged however the schedule's own
    // entry is rewritten afterwards.
    std::unique_ptr<CSchedulable> copy(schedule.CopySchedulable(schedule.FindEntry(DOWNLOAD_VEHICLE, id)));
    if (!dynamic_cast<CVehicle*>(copy.get()))
        return nullptr;
    // Ownership moves only after the type check, so an entry of another type is freed with copy
    // when null is returned.
    return std::unique_ptr<CVehicle>(static_cast<CVehicle*>(copy.release()));
}

// Runs a CSchedule on store files in a temporary folder. The tests change entries through the
// schedule, then open the store directly to see what was really written.
class KeptWritesStoreTest : public FleetFolderTest
{
protected:
    // A different user name makes this a switch of user; the same name with another server is a
    // change of settings. Both go through the one call, so tests use it for each.
    static void OpenUser(CSchedule& schedule, const std::string& user = kKeptUser, const std::string& server = "")
    {
        CAppSettings settings;
        settings.SetZolvexUsername(user);
        settings.SetZolvexServer(server);
        schedule.SetAppSettings(&settings);
    }
    // Vehicle 2 stays the same in every call; the arguments vary vehicle 1 and the vehicle of
    // driver 7. The merge is expected to succeed, so tests that want a refused one call Sync
    // themselves.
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
    // Counts by the start of the text, because some notices go on with details that differ from
    // run to run. Counting also lets a test demand that something is told exactly once.
    static long Count(const std::vector<std::string>& texts, const std::string& start)
    {
        return std::count_if(texts.begin(), texts.end(),
            [&](const std::string& text) { return text.compare(0, start.size(), start) == 0; });
    }
    std::string StorePath() const { return GetDataFolder() + "/Database/TachoDB_" + kKeptUser; }
    std::string Folder() const { return GetDataFolder() + "/Database"; }
};

// A cause that keeps writes from the store, made and ended on the store's
// folder and file, and when it begins: before the start, while the program
// runs, or at a switch from another user.
enum class EWhen
{
    AtStart,
    Running,
    AtSwitch,
};

// One row of the table below. The words in told have a second use: a cause that says "written"
// leaves the store readable, and the test decides by that which entries it can expect.
struct STrouble
{
    const char* name;
    // The start of the notice that tells it.
    const char* told;
    EWhen when;
    // Both functions get the store's folder and file and return whether they worked. The test
    // asserts the result, so a cause that could not be made ends the case and does not pass
    // unnoticed.
    std::function<bool(const std::string& folder, const std::string& file)> make;
    std::function<bool(const std::string& folder, const std::string& file)> end;
};

} // namespace

// Each row stores a fleet, brings on one cause, makes changes that are refused, ends the cause and
// checks the schedule, the store and a restart. The rows run as an ordinary user because file
// modes do not hold back root.
TEST_F(KeptWritesStoreTest, EveryWriteMadeWhileTheStoreTakesNoneIsStoredAndShownSoonAfterItIsMended)
{
    if (const std::string missing = OrdinaryUserChildMissing(Folder()); !missing.empty())
        GTEST_SKIP() << missing;
    auto mode = [](const std::string& path, mode_t bits) { return ::chmod(path.c_str(), bits) == 0; };
    // Shared by hold and release: one fills it, the other empties it, and that ends the hold on
    // the file.
    std::unique_ptr<HeldFile> held;
    auto hold = [&](const char* how) {
        // The returned function outlives this call, so the parameter is captured by value, while
        // held is captured by reference and lives as long as the test. The mode helpers below do
        // the same with bits.
        return [&, how](const std::string&, const std::string& file) {
            held = std::make_unique<HeldFile>(file, how);
            return held->held;
        };
    };
    auto release = [&](const std::string&, const std::string&) {
        held.reset();
        return true;
    };
    auto fill = [](const std::string& folder, const std::string&) { return FillDisk(folder); };
    auto empty = [](const std::string& folder, const std::string&) { return EmptyDisk(folder); };
    auto fileMode = [&](mode_t bits) { return [&, bits](const std::string&, const std::string& file) { return mode(file, bits); }; };
    auto folderMode = [&](mode_t bits) {
        return [&, bits](const std::string& folder, const std::string&) { return mode(folder, bits); };
    };
    // A file made read-only while the program has it open stays writable
    // to it: the file is read-only from the start, and is told then.
    const std::vector<STrouble> troubles = {
        {"exclusive hold at start", "is in use by another program", EWhen::AtStart, hold("BEGIN EXCLUSIVE"), release},
        {"exclusive hold at a switch", "is in use by another program", EWhen::AtSwitch, hold("BEGIN EXCLUSIVE"),
            release},
        {"writer's hold", "is in use by another program", EWhen::Running, hold("BEGIN IMMEDIATE"), release},
        {"full disk", "cannot be written: the disk is full", EWhen::Running, fill, empty},
        {"full disk at start", "cannot be written: the disk is full", EWhen::AtStart, fill, empty},
        {"read-only file at start", "cannot be written: the file is read-only", EWhen::AtStart, fileMode(0444),
            fileMode(0644)},
        {"read-only folder", "cannot be written: its folder is read-only", EWhen::Running, folderMode(0555),
            folderMode(0755)},
        {"read-only folder at start", "cannot be written: its folder is read-only", EWhen::AtStart,
            folderMode(0555), folderMode(0755)},
        {"unopenable file at start", "cannot be opened: ", EWhen::AtStart, fileMode(0), fileMode(0600)},
        {"unopenable file at a switch", "cannot be opened: ", EWhen::AtSwitch, fileMode(0), fileMode(0600)},
    };
    ASSERT_TRUE(CreateOneFolder(Folder()));
    for (const STrouble& trouble : troubles)
    {
        SCOPED_TRACE(trouble.name);
        // A failed ASSERT leaves only this lambda, so the remaining rows still run. The number of
        // failures comes back and is checked after it.
        const int failures = RunAsOrdinaryUser(Folder(), 512, {mTemp.Path(), GetDataFolder()}, [&] {
            ShortKeptWrites timings;
            const CTime stamp(2026, 3, 4, 5, 6, 7);
            const std::string cannot = "The database " + StorePath() + " " + trouble.told;
            const std::string again =
                "The database " + StorePath() + " is written again; what was kept meanwhile is stored";
            {
                // A first run leaves the fleet in the store with the name "Truck" and an empty
                // server. Anything else found there later must come from the changes made under
                // trouble.
                CSchedule before;
                OpenUser(before);
                SyncFleet(before);
                OpenUser(before, "other");
            }
            if (trouble.when != EWhen::Running)
            {
                // Causes at the start and at a switch both begin here, before the next schedule is
                // made. They differ in whether that schedule opens another user's store first.
                ASSERT_TRUE(trouble.make(Folder(), StorePath()));
            }
            {
                // Made before the schedule, so it outlives the writer's thread
                // that tells it even when an assertion ends the case early.
                EntryEventLog events;
                CSchedule schedule;
                schedule.AddListener(&events);
                if (trouble.when == EWhen::AtSwitch)
                    OpenUser(schedule, "other");
                // The settings typed at the sign-in or the switch, or later.
                const bool running = trouble.when == EWhen::Running;
                // For a running case "first" is stored without trouble and "typed" comes later,
                // under trouble. For the others "typed" is already refused, or kept, at this call.
                OpenUser(schedule, kKeptUser, running ? "first" : "typed");
                // Tells whether the schedule could load its entries. "is in use by another
                // program" at the start gives false, "the disk is full" gives true, and a running
                // case is true because its store was opened before the trouble.
                const bool readable = running || std::string(trouble.told).find("written") != std::string::npos;
                if (readable)
                    SyncFleet(schedule);
                if (running)
                {
                    ASSERT_TRUE(trouble.make(Folder(), StorePath()));
                    OpenUser(schedule, kKeptUser, "typed");
                }
                // Changed lists: refused, as is every change meanwhile.
                const std::list<SVehicleDescription> renamed = {
                    VehicleRecord("1", "Truck renamed", "VIN1", "AB-1"), VehicleRecord("2", "Van", "VIN2", "AB-2")};
                // Only vehicle 1 has a new name, but that has to be stored, so the merge is
                // refused. The null pointer leaves the drivers out of it.
                EXPECT_FALSE(schedule.Sync(&renamed, nullptr, ""));
                if (readable)
                {
                    // These changes need entries to work on, which exist only where the store
                    // could be read.
                    schedule.StoreVehicleAutoDownloadState(1, false);
                    schedule.StoreLastAuthentication(2, stamp, schedule.FindEntry(DOWNLOAD_VEHICLE, 2));
                }
                // Tried again meanwhile, and still kept.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // Three means the settings, vehicle 1 and vehicle 2. Without entries only the
                // settings wait. The refused lists are not part of this count.
                EXPECT_EQ(schedule.KeptWriteCount(), readable ? 3u : 1u);
                // Throws away what was told so far, so a "changed V_1" found below can only come
                // from after this point.
                events.Take();
                ASSERT_TRUE(trouble.end(Folder(), StorePath()));
                ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }));
                // The refused lists are merged by themselves, and shown: the
                // fleet's change reached the entries and was told.
                ASSERT_TRUE(WaitFor(
                    [&] {
                        std::unique_ptr<CVehicle> truck = ShownVehicle(schedule, 1);
                        return truck && truck->GetName() == "Truck renamed";
                    },
                    20000));
                // Told after the merge has let go of the store.
                std::vector<std::string> taken;
                // Events are gathered over all the polls, because each Take empties the log.
                // "added" counts as well as "changed", since a schedule that could not read its
                // store meets vehicle 1 for the first time here.
                EXPECT_TRUE(WaitFor([&] {
                    for (std::string& event : events.Take())
                        taken.push_back(std::move(event));
                    return std::count(taken.begin(), taken.end(), "changed V_1") +
                               std::count(taken.begin(), taken.end(), "added V_1") >=
                           1;
                })) << ::testing::PrintToString(taken);
                const std::vector<std::string> told = Notices(schedule);
                // Exactly once each, although the writer has tried and been refused several times
                // in between.
                EXPECT_EQ(Count(told, cannot), 1) << ::testing::PrintToString(told);
                EXPECT_EQ(Count(told, again), 1) << ::testing::PrintToString(told);
                schedule.RemoveListener(&events);
            }
            // In the store, and found by the next start.
            CTachoDatabase store(StorePath());
            // Read past the schedule, which is gone by now, so these values can only come from the
            // file.
            std::unique_ptr<CVehicle> one(store.LoadVehicle(1));
            std::unique_ptr<CVehicle> two(store.LoadVehicle(2));
            std::unique_ptr<CAppSettings> settings(store.LoadSettings());
            ASSERT_TRUE(one && two);
            EXPECT_EQ(one->GetName(), "Truck renamed");
            EXPECT_EQ(settings->GetZolvexServer(), "typed");
            // The same condition as readable above: only then were the two changes to the vehicles
            // made at all.
            if (std::string(trouble.told).find("written") != std::string::npos || trouble.when == EWhen::Running)
            {
                EXPECT_FALSE(one->GetAutoDownload());
                EXPECT_EQ(two->GetLastSuccessfullAuthentication(), stamp);
            }
            CSchedule restarted;
            OpenUser(restarted, kKeptUser, "typed");
            // The lists match the store again. No notice may appear, which shows that nothing was
            // left over for the restart.
            SyncFleet(restarted, "Truck renamed");
            EXPECT_TRUE(Notices(restarted).empty());
        });
        EXPECT_EQ(failures, 0);
    }
}

// A kept change holds a vehicle as it was before the merge. Written back whole it would bring the
// old name and plate back, so only what the change itself set may win over the merge.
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
        // One write each for vehicle 1, driver 7 and vehicle 2.
        EXPECT_EQ(schedule.KeptWriteCount(), 3u);
    }
    // The hold is over, so the merge reaches the store while the three older changes still wait.
    SyncFleet(schedule, "Truck renamed", "XY-9", "2");
    // The merge has neither written the waiting changes nor dropped them.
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
    // Both sides survive in one record: name and plate from the merge, the switched-off download
    // from the older change.
    EXPECT_FALSE(one->GetAutoDownload());
    EXPECT_EQ(ann->GetCurrentVehicleID(), "2");
    EXPECT_FALSE(ann->GetAutoExport());
    // What the change itself set goes in.
    EXPECT_EQ(two->GetVIN(), "READ-FROM-UNIT");
    // The plate comes from the fleet's list, while the VIN in that same list, "VIN2", has given
    // way to the one set by the change.
    EXPECT_EQ(two->GetLicensePlate(), "AB-2");
}

TEST_F(KeptWritesStoreTest, ASwitchToAStoreHeldForAMomentOrLongerKeepsTheTypedSettings)
{
    ShortKeptWrites timings;
    // The two lengths try a hold that ends soon after the switch and one that goes on for two
    // seconds.
    for (int holdMs : {150, 2000})
    {
        SCOPED_TRACE(holdMs);
        CSchedule schedule;
        // Puts "old-server" in bert's store first. If the typed settings were lost at the switch,
        // this older value would show up in the checks below.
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
        // Joined before the wait, so the hold has certainly ended when the count is expected to
        // fall to zero.
        release.join();
        ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }));
        CTachoDatabase store(CTachoDatabase::PrepareUserDatabasePath("bert"));
        std::unique_ptr<CAppSettings> stored(store.LoadSettings());
        EXPECT_EQ(stored->GetZolvexServer(), server);
        // Asked again after the write: storing the settings must not have put the old server back
        // in the running program.
        now.reset(schedule.GetAppSettings());
        EXPECT_EQ(now->GetZolvexServer(), server);
    }
}

TEST(KeptWrites, AWriteThatGoesInFirstCarriesTheFieldsOfEveryOlderChangeStillWaiting)
{
    RefusingStore store;
    // Takes writes from the beginning, so each Write below is answered at once and the order of
    // the calls alone decides the outcome.
    store.Take();
    CCriticalSection lock;
    CKeptWrites kept(store, lock);
    // A VIN typed: its order is taken, its write not yet made.
    SKeptWrite typed = VehicleWrite(kept, 1, "typed");
    // Replaces the order taken by VehicleWrite with a later one and announces the VIN under the
    // vehicle's key. The write's own listedFields stays 0, so the 1 expected below can come only
    // from this announcement.
    typed.order = kept.NextOrder(typed.key, LISTED_VIN);
    // A download's stamp of the same vehicle goes in first, with the VIN.
    EXPECT_EQ(kept.Write(VehicleWrite(kept, 1, "stamped")), EKeptWrite::Written);
    // The older write is then no longer needed.
    EXPECT_EQ(kept.Write(std::move(typed)), EKeptWrite::Written);
    EXPECT_EQ(store.Taken(), (std::vector<std::string>{"vehicle 1 stamped listed 1"}));
    // Once written, a later write carries nothing of it.
    kept.Write(VehicleWrite(kept, 1, "later"));
    // The announced field was used up by the first write, so this one lists 0.
    EXPECT_EQ(store.Taken().back(), "vehicle 1 later listed 0");
}

TEST_F(KeptWritesStoreTest, AVinTypedDuringAMergeOfThousandsOfVehiclesAndBesideAStampIsKept)
{
    ShortKeptWrites timings;
    // Enough vehicles that the merge is still running while the loop below types its values.
    constexpr int kVehicles = 2000;
    CSchedule schedule;
    OpenUser(schedule);
    std::list<SVehicleDescription> listed, renamed;
    for (int id = 1; id <= kVehicles; ++id)
    {
        listed.push_back(VehicleRecord(std::to_string(id), "Vehicle " + std::to_string(id)));
        renamed.push_back(VehicleRecord(std::to_string(id), "Renamed " + std::to_string(id)));
    }
    ASSERT_TRUE(schedule.Sync(&listed, nullptr, ""));
    const CTime stamp(2026, 5, 6, 7, 8, 9);
    // Set to false on the merge thread and read by the loop, hence atomic.
    std::atomic<bool> merging{true};
    std::thread merge([&] {
        EXPECT_TRUE(schedule.Sync(&renamed, nullptr, ""));
        merging = false;
    });
    // VINs and plates typed while the merge runs, each beside a download's stamp.
    int typed = 0;
    int duringMerge = 0;
    // Goes on while the merge runs, and for at least 50 vehicles. If the merge ends after 30,
    // another 20 are still typed after it.
    for (int id = 1; id <= kVehicles && (merging || typed < 50); ++id, ++typed)
    {
        duringMerge += merging ? 1 : 0;
        // The stamp is stored on its own thread so that it competes with the VIN and the plate for
        // the same vehicle. It is joined in the same pass, so one vehicle at a time is contested.
        std::thread download([&, id] {
            schedule.StoreLastAuthentication(id, stamp, schedule.FindEntry(DOWNLOAD_VEHICLE, id));
        });
        schedule.StoreVehicleVIN(id, "TYPED-" + std::to_string(id));
        schedule.StoreVehicleLicensePlate(id, "P-" + std::to_string(id));
        download.join();
    }
    merge.join();
    // Without an overlap the test would show nothing about a merge, so at least one vehicle must
    // have been typed while it ran.
    EXPECT_GT(duringMerge, 0);
    ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }, 60000));
    CTachoDatabase store(StorePath());
    // Only the vehicles that were typed are checked; typed holds how many passes the loop made.
    for (int id = 1; id <= typed; ++id)
    {
        SCOPED_TRACE(id);
        std::unique_ptr<CVehicle> stored(store.LoadVehicle(id));
        std::unique_ptr<CVehicle> shown = ShownVehicle(schedule, id);
        ASSERT_TRUE(stored && shown);
        EXPECT_EQ(stored->GetVIN(), "TYPED-" + std::to_string(id));
        EXPECT_EQ(stored->GetLicensePlate(), "P-" + std::to_string(id));
        EXPECT_EQ(stored->GetLastSuccessfullAuthentication(), stamp);
        // The name must come from the merge although VIN and plate are the typed ones, so neither
        // side may write over the whole record.
        EXPECT_EQ(stored->GetName(), "Renamed " + std::to_string(id));
        EXPECT_EQ(shown->GetVIN(), "TYPED-" + std::to_string(id));
        EXPECT_EQ(shown->GetLicensePlate(), "P-" + std::to_string(id));
        EXPECT_EQ(shown->GetName(), "Renamed " + std::to_string(id));
        // Stops at the first vehicle that is wrong, so one cause does not fill the output with
        // thousands of failures.
        if (::testing::Test::HasFailure())
            break;
    }
}

// The plate ends on the very value that the merge read before it. Comparing old and new values
// would show no change, so the merge has to notice the typing in some other way or it puts its own
// plate in.
TEST_F(KeptWritesStoreTest, APlateTypedBackToTheValueAMergeReadIsKeptAsTyped)
{
    ShortKeptWrites timings;
    constexpr int kVehicles = 2000;
    CSchedule schedule;
    OpenUser(schedule);
    std::list<SVehicleDescription> listed, relisted;
    for (int id = 1; id <= kVehicles; ++id)
    {
        const std::string number = std::to_string(id);
        listed.push_back(VehicleRecord(number, "Vehicle " + number, "", "OLD-" + number));
        // Each plate differs from the first list, so the merge has a reason to change all of them.
        relisted.push_back(VehicleRecord(number, "Vehicle " + number, "", "NEW-" + number));
    }
    ASSERT_TRUE(schedule.Sync(&listed, nullptr, ""));
    std::atomic<bool> merging{true};
    std::thread merge([&] {
        EXPECT_TRUE(schedule.Sync(&relisted, nullptr, ""));
        merging = false;
    });
    // Changed and changed back, again and again while the merge runs: the
    // merge reads some of them before a round and applies after it.
    constexpr int typed = 20;
    int rounds = 0;
    // At least two rounds, even when the merge is over before the first one ends.
    for (; merging || rounds < 2; ++rounds)
        for (int id = 1; id <= typed; ++id)
        {
            schedule.StoreVehicleLicensePlate(id, "X-" + std::to_string(id));
            schedule.StoreVehicleLicensePlate(id, "OLD-" + std::to_string(id));
        }
    merge.join();
    ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0; }, 60000));
    CTachoDatabase store(StorePath());
    for (int id = 1; id <= typed; ++id)
    {
        SCOPED_TRACE(id);
        std::unique_ptr<CVehicle> stored(store.LoadVehicle(id));
        std::unique_ptr<CVehicle> shown = ShownVehicle(schedule, id);
        ASSERT_TRUE(stored && shown);
        // "OLD-" is right here although the list said "NEW-": the user typed it, and what was
        // typed outranks the merge in the store and in the schedule.
        EXPECT_EQ(stored->GetLicensePlate(), "OLD-" + std::to_string(id));
        EXPECT_EQ(shown->GetLicensePlate(), "OLD-" + std::to_string(id));
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(rounds, 2);
}

TEST_F(KeptWritesStoreTest, WhatAStopSignalLeavesIsKeptInTheStateFolderAndStoredAtTheNextStart)
{
    ShortKeptWrites timings;
    const std::string file = KeptChangesPath(StorePath());
    // A search from position 0 that must answer 0 checks that the path starts with this text.
    EXPECT_EQ(file.rfind(mTemp.Path() + "/state/ZolvexTacho/KeptChanges-", 0), 0u) << file;
    {
        CSchedule schedule;
        CAppSettings settings;
        settings.SetZolvexUsername(kKeptUser);
        settings.SetZolvexPassword("secret");
        schedule.SetAppSettings(&settings);
        SyncFleet(schedule);
        // Added before the store is held, so it is stored normally. It must still be there after
        // the kept change of vehicle 2 has been written over that record.
        schedule.AddRule(DOWNLOAD_VEHICLE, 2, PLANNING_DAY, 6, 30, 0, 0, "overview");
        HeldFile held(StorePath());
        ASSERT_TRUE(held.held);
        schedule.StoreVehicleAutoDownloadState(1, false);
        schedule.StoreVehicleVIN(2, "TYPED");
        settings.SetZolvexServer("typed");
        schedule.SetAppSettings(&settings);
        // With true as the second argument the leftovers go into the file of kept changes. One
        // line names all three of them.
        const std::vector<std::string> lines = schedule.FinishKeptWrites(50, true);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("which another program still holds; kept in " + file +
                                " and written into it at the next start: vehicle 1 (Truck), vehicle 2 (Van), the "
                                "settings"),
            std::string::npos)
            << lines[0];
        // The password's digest is a secret: in the store only.
        std::string text;
        ASSERT_TRUE(ReadWholeFile(file, text));
        EXPECT_EQ(text.find(settings.GetZolvexPassword()), std::string::npos) << text;
        // The password is the one the store already has, so the file says it was not typed. The
        // last test below covers the cases where it was.
        EXPECT_NE(text.find("PasswordTyped=0"), std::string::npos) << text;
    }
    // The next start finds the store held still: the fleet shows the kept
    // values meanwhile, and the store gets them once free.
    {
        HeldFile held(StorePath());
        CSchedule schedule;
        // No user is set here: the schedule has to find the last one by itself, as at a real
        // start.
        std::unique_ptr<CAppSettings> started(schedule.GetAppSettings());
        EXPECT_FALSE(schedule.Sync(nullptr, nullptr, ""));
        held.Release();
        const std::list<SVehicleDescription> vehicles = {
            VehicleRecord("1", "Truck", "VIN1", "AB-1"), VehicleRecord("2", "Van", "", "AB-2")};
        // If the entry does not appear by itself within the wait, the fleet's list is merged to
        // bring it in, and the checks go on from there.
        ASSERT_TRUE(WaitFor([&] { return schedule.FindEntry(DOWNLOAD_VEHICLE, 1) != nullptr; }) ||
                    schedule.Sync(&vehicles, nullptr, ""));
        // Both must hold: nothing waits any more and the file is gone. A file left behind would
        // have its changes applied again at a later start.
        ASSERT_TRUE(WaitFor([&] { return schedule.KeptWriteCount() == 0 && !PathExists(file); }));
        std::unique_ptr<CSchedulable> one(schedule.CopySchedulable(schedule.FindEntry(DOWNLOAD_VEHICLE, 1)));
        ASSERT_TRUE(one);
        EXPECT_FALSE(one->GetAutoDownload());
        const std::vector<std::string> told = Notices(schedule);
        EXPECT_EQ(Count(told, "The changes kept in " + file +
                                  " when Zolvex Tacho was last stopped are now stored in the database " + StorePath() +
                                  ": "),
            1)
            << ::testing::PrintToString(told);
    }
    CTachoDatabase store(StorePath());
    std::unique_ptr<CVehicle> one(store.LoadVehicle(1));
    std::unique_ptr<CVehicle> two(store.LoadVehicle(2));
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    ASSERT_TRUE(one && two && settings);
    CAppSettings secret;
    secret.SetZolvexPassword("secret");
    // The file carried no digest, so writing the kept settings must have left the stored password
    // as it was.
    EXPECT_EQ(settings->GetZolvexPassword(), secret.GetZolvexPassword());
    EXPECT_FALSE(one->GetAutoDownload());
    EXPECT_EQ(two->GetVIN(), "TYPED");
    // The rule from before the hold has survived the write of the kept VIN.
    ASSERT_EQ(two->GetPlannings().size(), 1u);
    EXPECT_EQ(two->GetPlannings().front()->GetDownloadType(), "overview");
    EXPECT_EQ(settings->GetZolvexServer(), "typed");

    // Where no file can be written either, the changes are named as lost.
    ASSERT_TRUE(WriteWholeFile(mTemp.Path() + "/state/ZolvexTacho.blocked", ""));
    ScopedEnv blocked("XDG_STATE_HOME", (mTemp.Path() + "/state/ZolvexTacho.blocked").c_str());
    CSchedule schedule;
    OpenUser(schedule, kKeptUser, "typed");
    SyncFleet(schedule);
    HeldFile held(StorePath());
    schedule.StoreVehicleAutoDownloadState(2, false);
    CDebugCapture captured;
    const std::vector<std::string> lines = schedule.FinishKeptWrites(50, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(", nor kept in " + KeptChangesPath(StorePath()) + " ("), std::string::npos) << lines[0];
    // The line returned to the caller is also written to the debug output, word for word.
    EXPECT_TRUE(captured.Contains(lines[0]));
}

TEST_F(KeptWritesStoreTest, AFileOfKeptChangesThatCannotBeReadIsToldAndNeitherDeletedNorReplaced)
{
    ShortKeptWrites timings;
    const std::string file = KeptChangesPath(StorePath());
    {
        // Creates the store first, so the runs below meet a store with a fleet in it beside the
        // damaged file.
        CSchedule schedule;
        OpenUser(schedule);
        SyncFleet(schedule);
    }
    // The heading and the store's path are as they should be, but the last line breaks off without
    // a line end. That is the cause the notice has to name.
    const std::string damaged = "Zolvex Tacho kept changes 1\nstore\t" + StorePath() + "\nkind=vehi";
    ASSERT_TRUE(CreateDirectoryRecursively(file.substr(0, file.rfind('/'))));
    ASSERT_TRUE(WriteWholeFile(file, damaged));
    {
        CSchedule schedule;
        OpenUser(schedule);
        SyncFleet(schedule);
        const std::vector<std::string> told = Notices(schedule);
        EXPECT_EQ(Count(told, "The changes kept in " + file + " for the database " + StorePath() +
                                  " cannot be read (it ends in the middle of a line); the file is kept as " + file +
                                  ".unread"),
            1)
            << ::testing::PrintToString(told);
        // Nothing kept at the end, then a change kept at a second end.
        EXPECT_TRUE(schedule.FinishKeptWrites(50, true).empty());
    }
    {
        CSchedule schedule;
        OpenUser(schedule);
        SyncFleet(schedule);
        HeldFile held(StorePath());
        ASSERT_TRUE(held.held);
        schedule.StoreVehicleAutoDownloadState(1, false);
        // The damaged file has been moved aside, so this end can write a new one under the usual
        // name.
        EXPECT_EQ(schedule.FinishKeptWrites(50, true).size(), 1u);
    }
    std::string text;
    EXPECT_TRUE(ReadWholeFile(file + ".unread", text));
    // Byte for byte what was put there: neither of the two ends has touched the file that was set
    // aside.
    EXPECT_EQ(text, damaged);
    std::vector<SKeptWrite> writes;
    std::string why;
    // The new file is readable and holds the one change to vehicle 1, so the two files live side
    // by side.
    EXPECT_TRUE(LoadKeptChanges(file, StorePath(), writes, why)) << why;
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(KeptWritesStoreTest, AKeptPasswordIsToldAsTypedUnlessTheStoreHeldTheSameOne)
{
    SKeptWrite write;
    write.key = "settings";
    write.user = kKeptUser;
    write.settings = std::make_unique<CAppSettings>();
    write.settings->SetZolvexPassword("new");
    write.settings->SetZolvexUsername(kKeptUser);
    // GetZolvexPassword returns the digest and not the word "new", so this is the text that must
    // not turn up in the file.
    const std::string typedDigest = write.settings->GetZolvexPassword(), otherDigest = "0123456789ABCDEF";
    std::vector<SKeptWrite> writes;
    writes.push_back(std::move(write));
    // stored is the digest the store holds, or null when it is not known. The same digest means
    // nothing was typed; another one or none counts as typed.
    const struct
    {
        const std::string* stored;
        bool told;
    } cases[] = {{&typedDigest, false}, {&otherDigest, true}, {nullptr, true}};
    const std::string file = mTemp.Path() + "/KeptChanges-test";
    for (const auto& c : cases)
    {
        std::string why, text;
        ASSERT_TRUE(SaveKeptChanges(file, StorePath(), writes, c.stored, why)) << why;
        ASSERT_TRUE(ReadWholeFile(file, text));
        EXPECT_EQ(text.find(typedDigest), std::string::npos);
        std::vector<SKeptWrite> loaded;
        // Starts as the opposite of what is expected, so a load that leaves it alone fails the
        // check.
        bool told = !c.told;
        ASSERT_TRUE(LoadKeptChanges(file, StorePath(), loaded, why, &told)) << why;
        EXPECT_EQ(told, c.told);
        ASSERT_EQ(loaded.size(), 1u);
        // Set in all three cases, together with an empty password, as the file has no digest to
        // load.
        EXPECT_TRUE(loaded[0].storedPassword);
        EXPECT_TRUE(loaded[0].settings->GetZolvexPassword().empty());
    }
}
