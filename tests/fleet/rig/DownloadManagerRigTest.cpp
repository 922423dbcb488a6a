// Whole downloads through the download manager on the real parts: loopback
// sessions to the simulated fleet server and vehicle units, and the company
// card behind the real pcscd.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fleet/CDownloadManager.h"
#include "fleet/CDownloadThreadRegistry.h"
#include "fleet/FleetTimings.h"
#include "FileSizeLimit.h"
#include "FillUp.h"
#include "FleetServerSim.h"
#include "fleet/FleetTestSupport.h"
#include "link/CSCardMgr.h"
#include "OwnMounts.h"
#include "CardRig.h"
#include "ScopedLinkTimings.h"
#include "base/StringHelpers.h"
#include "store/CTachoDatabase.h"

namespace
{
const char kRigUser[] = "fleet-user";

std::string RigPattern(std::size_t size, int seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed) * 5) & 0xFF);
    return data;
}

std::string Who(int id, Download_Type type)
{
    return (type == DOWNLOAD_VEHICLE ? "V_" : "D_") + std::to_string(id);
}

// The manager's events in order, as short texts; status texts are counted.
class ManagerEventLog : public CDownloadManagerListener
{
public:
    void OnEntryAdded(CScheduleEntry* entry) override { Add("added " + entry->GetKey()); }
    void OnEntryChanged(CScheduleEntry* entry) override
    {
        CDownloadJob* job = entry->GetJob();
        if (!job)
            return Add("changed " + entry->GetKey());
        // A download thread announces its job while it is registered.
        mMostThreads = std::max(mMostThreads.load(), CDownloadThreadRegistry::GetInstance()->Count());
        Add("status " + entry->GetKey() + " " + std::to_string(job->GetStatus()));
    }
    void OnAuthenticationStatusUpdate(int, Download_Type, std::string) override { ++mStatusTexts; }
    void OnAuthenticationSucceeded(int id, Download_Type type) override { Add("auth ok " + Who(id, type)); }
    void OnAuthenticationFailed(int id, Download_Type type) override { Add("auth failed " + Who(id, type)); }
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override { Add("granted " + Who(id, type)); }
    void OnRemoteDownloadStarted(int id, Download_Type type) override { Add("started " + Who(id, type)); }
    void OnRemoteDownloadCompleted(int id, Download_Type type) override { Add("completed " + Who(id, type)); }
    void OnRemoteDownloadFailed(int id, Download_Type type) override { Add("failed " + Who(id, type)); }
    void OnDiskSpaceNotice(bool trouble, std::string text) override
    {
        Add((trouble ? "notice " : "cleared ") + text);
    }
    void OnFolderStatusLine(std::string text) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStatusLine = std::move(text);
    }
    std::string StatusLine() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mStatusLine;
    }
    bool WaitForCount(const std::string& text, long count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
            [&] { return std::count(mEvents.begin(), mEvents.end(), text) >= count; });
    }
    // The folder notices, in order.
    std::vector<std::string> Notices() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<std::string> notices;
        for (const std::string& event : mEvents)
            if (event.rfind("notice ", 0) == 0 || event.rfind("cleared ", 0) == 0)
                notices.push_back(event);
        return notices;
    }
    bool WaitForPrefix(const std::string& prefix, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return std::any_of(mEvents.begin(), mEvents.end(),
                [&](const std::string& event) { return event.rfind(prefix, 0) == 0; });
        });
    }

    void Add(std::string text)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEvents.push_back(std::move(text));
        }
        mChanged.notify_all();
    }
    bool WaitFor(const std::string& text, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
            [&] { return std::find(mEvents.begin(), mEvents.end(), text) != mEvents.end(); });
    }
    // The events about downloads, without the list merge's.
    std::vector<std::string> Downloads() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<std::string> events;
        for (const std::string& event : mEvents)
            if (event.rfind("added", 0) != 0)
                events.push_back(event);
        return events;
    }

    std::atomic<int> mMostThreads{0};
    std::atomic<int> mStatusTexts{0};

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
    std::string mStatusLine;
};

// Writes down each list exchange it asks for among the events.
class RigManager : public CDownloadManager
{
public:
    // The log outlives the manager and hears its shut-down too.
    explicit RigManager(ManagerEventLog& log) : CDownloadManager(nullptr)
    {
        AddListener(&log);
        SetListExchangeRequest([&log] { log.Add("list"); });
    }
    using CDownloadManager::GetSchedule;
};

class DownloadManagerRig : public FleetFolderTest
{
protected:
    static void SetUpTestSuite() { sCardRig = new sim::CardRig(600000); }
    static void TearDownTestSuite()
    {
        delete sCardRig;
        sCardRig = nullptr;
    }

    DownloadManagerRig() : mLinkTimings(LinkTimings(4000)), mPreviousFleetTimings(GetFleetTimings())
    {
        SFleetTimings fleet;
        fleet.operationPollMs = 20;
        fleet.listWaitStepMs = 10;
        fleet.tachoWaitStepMs = 10;
        fleet.tachoWaitSteps = 3;
        fleet.downloadPollMs = 100;
        fleet.stopWaitStepMs = 20;
        SetFleetTimings(fleet);
    }
    ~DownloadManagerRig() override { SetFleetTimings(mPreviousFleetTimings); }

    static SLinkTimings LinkTimings(int protocolTimeoutMs)
    {
        SLinkTimings timings;
        timings.connectPauseMs = 20;
        timings.sendRetryPauseMs = 1;
        timings.timeoutTickMs = 20;
        timings.protocolTimeoutS = protocolTimeoutMs / 20;
        return timings;
    }

    void SetUp() override
    {
        FleetFolderTest::SetUp();
        ASSERT_TRUE(sCardRig->Started()) << sCardRig->Error();
        // As the program does: list the readers and open the company card's.
        CSCardMgr* card = CSCardMgr::GetInstance();
        ASSERT_EQ(card->SCardGetPcscList(0), 1) << card->mErrorText;
        int index = 0;
        for (const SReaderName& reader : card->mReaderList)
        {
            if (CPcscdRig::ReaderName(0) == reader.name)
                break;
            ++index;
        }
        ASSERT_EQ(card->SCardOpen(index), 1) << card->mErrorText;
        ASSERT_GT(mServer.Port(), 0);
    }

    // The user's settings and the fleet's lists, as a list exchange brings them.
    void Prepare(RigManager& manager, std::list<SVehicleDescription> vehicles,
        std::list<SDriverDescription> drivers)
    {
        CAppSettings settings;
        settings.SetZolvexUsername(kRigUser);
        settings.SetZolvexPassword("secret");
        settings.SetZolvexServer("127.0.0.1");
        settings.SetZolvexServerPort(std::to_string(mServer.Port()));
        manager.SetAppSettings(&settings);
        ASSERT_TRUE(manager.ProcessServerLists(&vehicles, &drivers));
    }

    static std::string Digest()
    {
        CAppSettings settings;
        settings.SetZolvexPassword("secret");
        return settings.GetZolvexPassword();
    }

    static sim::VuScenario Scenario()
    {
        sim::VuScenario scenario;
        scenario.expectedAtr = sim::FromHex(CVirtualCard::kT0Atr);
        scenario.apdus = sim::RelayApdus();
        scenario.overview = RigPattern(300, 1);
        scenario.events = RigPattern(60, 2);
        scenario.technical = RigPattern(251, 3);
        scenario.cardSlot1 = RigPattern(700, 4);
        return scenario;
    }

    std::string Folder(const char* kind, int id) const
    {
        return mTemp.Path() + "/ZolvexTacho/Downloads/" + kRigUser + "/" + kind + "/" + std::to_string(id);
    }

    static Download_Status Status(RigManager& manager, Download_Type type, int id)
    {
        CScheduleEntry* entry = manager.GetSchedule().FindEntry(type, id);
        return entry && entry->GetJob() ? entry->GetJob()->GetStatus() : STATUS_NONE;
    }

    static bool WaitUntilIdle(RigManager& manager)
    {
        for (int i = 0; i < 2000 && manager.IsActive(); ++i)
            SleepMs(10);
        return !manager.IsActive();
    }

    // A unit the server serves; it lives until the server has stopped.
    sim::VehicleUnitSim& AddUnit(int id, const sim::VuScenario& scenario)
    {
        mUnits.push_back(std::make_unique<sim::VehicleUnitSim>(scenario));
        mServer.AddVehicleUnit(id, mUnits.back().get());
        return *mUnits.back();
    }

    ScopedLinkTimings mLinkTimings;
    SFleetTimings mPreviousFleetTimings;
    std::vector<std::unique_ptr<sim::VehicleUnitSim>> mUnits;
    sim::FleetServerSim mServer{sim::FleetScenario{}, kRigUser, Digest(), 120000};
    ManagerEventLog mLog;

    static sim::CardRig* sCardRig;
};
sim::CardRig* DownloadManagerRig::sCardRig = nullptr;
} // namespace

TEST_F(DownloadManagerRig, AQueuedVehicleDownloadRunsToItsFile)
{
    sim::VehicleUnitSim& vu = AddUnit(42, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("42", "Truck 7", "VIN0042", "AB-123")}, {});
    EXPECT_FALSE(manager.IsActive());
    manager.StartProcessing();
    CTime before = CTime::GetCurrentTime();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 42, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitFor("completed V_42")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(mLog.Downloads(), (std::vector<std::string>{"list", "status V_42 2", "auth ok V_42", "granted V_42",
                                    "started V_42", "completed V_42"}));
    EXPECT_GT(mLog.mStatusTexts.load(), 0);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 42), STATUS_DOWNLOAD_COMPLETED);
    EXPECT_TRUE(WaitUntilIdle(manager));
    EXPECT_EQ(mServer.ConnectLine(), std::string("~") + kRigUser + "," + Digest() + ",connect,42~");
    EXPECT_TRUE(vu.Errors().empty()) << vu.Errors().front();

    std::vector<std::string> files = ListFolder(Folder("Vehicles", 42), "STV_VIN0042_AB-123_Truck 7_*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(Folder("Vehicles", 42) + "/" + files[0], content));
    using sim::VehicleUnitSim;
    const sim::VuScenario scenario = Scenario();
    EXPECT_EQ(content, VehicleUnitSim::FileGroup(1, scenario.overview) + VehicleUnitSim::FileGroup(3, scenario.events) +
                           VehicleUnitSim::FileGroup(5, scenario.technical));
    // A new vehicle's tachograph was waited for; now it is known ready.
    CTachoDatabase store(CTachoDatabase::PrepareUserDatabasePath(kRigUser));
    std::unique_ptr<CVehicle> stored(store.LoadVehicle(42));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->GetTachoInited());
    EXPECT_GE(stored->GetLastSuccessfullAuthentication(), before);
}

TEST_F(DownloadManagerRig, ADriverDownloadGoesThroughTheDriversVehicle)
{
    AddUnit(42, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("42", "Truck 7", "VIN0042", "AB-123")},
        {DriverRecord("7", "42", "CARD7", "Nora", "Smit")});
    manager.StartProcessing();
    CTime before = CTime::GetCurrentTime();
    manager.ForceStartDownload(DOWNLOAD_DRIVER, 7, "0|0|0|0|0|1|0");
    ASSERT_TRUE(mLog.WaitFor("completed D_7")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(mLog.Downloads(), (std::vector<std::string>{"list", "status D_7 2", "auth ok D_7", "granted D_7",
                                    "started D_7", "completed D_7"}));
    EXPECT_EQ(mServer.ConnectLine(), std::string("~") + kRigUser + "," + Digest() + ",connect,42~");
    std::vector<std::string> files = ListFolder(Folder("Drivers", 7), "STD__Nora Smit__*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ReadWholeFile(Folder("Drivers", 7) + "/" + files[0], content);
    EXPECT_EQ(content, sim::VehicleUnitSim::FileGroup(6, Scenario().cardSlot1));
    EXPECT_TRUE(WaitUntilIdle(manager));
    // The authentication is the vehicle's.
    CTachoDatabase store(CTachoDatabase::PrepareUserDatabasePath(kRigUser));
    std::unique_ptr<CVehicle> vehicle(store.LoadVehicle(42));
    EXPECT_GE(vehicle->GetLastSuccessfullAuthentication(), before);
}

TEST_F(DownloadManagerRig, RefusedCardDroppedLinkAndNoVehicleEndInFailed)
{
    sim::VuScenario refusing = Scenario();
    refusing.outcome = sim::VuAuthOutcome::AuthenticationError;
    AddUnit(42, refusing);
    sim::VuScenario dropping = Scenario();
    dropping.dropAt = 0;
    AddUnit(43, dropping);
    ScopedLinkTimings shortTimeout(LinkTimings(1000));
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("42", "Refusing"), VehicleRecord("43", "Dropping")},
        {DriverRecord("8", "0", "CARD8", "Walt", "Walker")});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 42, "1|0|0|0|0|0|0");
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 43, "1|0|0|0|0|0|0");
    manager.ForceStartDownload(DOWNLOAD_DRIVER, 8, "0|0|0|0|0|1|0");
    ASSERT_TRUE(mLog.WaitFor("auth failed V_42"));
    ASSERT_TRUE(mLog.WaitFor("failed V_43"));
    ASSERT_TRUE(mLog.WaitFor("failed D_8"));
    ASSERT_TRUE(WaitUntilIdle(manager));
    for (int id : {42, 43})
        EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, id), STATUS_FAILED) << id;
    EXPECT_EQ(Status(manager, DOWNLOAD_DRIVER, 8), STATUS_FAILED);
    std::vector<std::string> events = mLog.Downloads();
    // Each ends once; the driver in no vehicle never reached a unit.
    for (const char* end : {"auth failed V_42", "failed V_43", "failed D_8"})
        EXPECT_EQ(std::count(events.begin(), events.end(), end), 1) << end;
    EXPECT_EQ(std::count(events.begin(), events.end(), "auth ok V_43"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "auth ok D_8"), 0);
    CVehicle* refused = dynamic_cast<CVehicle*>(manager.GetSchedule().GetSchedulable(DOWNLOAD_VEHICLE, 42));
    EXPECT_FALSE(refused->GetTachoInited());
    // A failed job is queued again by the next forced download.
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 42, "1|0|0|0|0|0|0");
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 42), STATUS_QUEUED);
}

TEST_F(DownloadManagerRig, FiveRunAtOnceASixthWhenOneEndsAndShutDownWaitsForAll)
{
    // Every unit stops answering at its first transfer request, so each
    // download hangs until its protocol timeout, long enough for five to
    // authenticate one after the other on a slow machine.
    ScopedLinkTimings longTimeout(LinkTimings(8000));
    std::list<SVehicleDescription> vehicles;
    for (int id = 1; id <= 6; ++id)
    {
        sim::VuScenario scenario = Scenario();
        scenario.silentFrom = 0;
        AddUnit(id, scenario);
        vehicles.push_back(VehicleRecord(std::to_string(id), "Van " + std::to_string(id)));
    }
    auto manager = std::make_unique<RigManager>(mLog);
    Prepare(*manager, vehicles, {});
    manager->StartProcessing();
    for (int id = 1; id <= 6; ++id)
        manager->ForceStartDownload(DOWNLOAD_VEHICLE, id, "1|0|0|0|0|0|0");
    ASSERT_TRUE(mLog.WaitFor("started V_6", 30000)) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(Status(*manager, DOWNLOAD_VEHICLE, 6), STATUS_DOWNLOADING);

    // Shut down while downloads run: the destructor returns once all ended.
    manager.reset();
    std::vector<std::string> events = mLog.Downloads();
    EXPECT_LE(mLog.mMostThreads.load(), CDownloadThreadRegistry::MAXIMUM);
    EXPECT_EQ(mLog.mMostThreads.load(), CDownloadThreadRegistry::MAXIMUM);
    std::vector<std::string> starts;
    bool listAsked = false;
    for (const std::string& event : events)
    {
        if (event == "list")
            listAsked = true;
        if (event.rfind("status ", 0) == 0 && event.back() == '2')
        {
            EXPECT_TRUE(listAsked) << event;
            listAsked = false;
            starts.push_back(event.substr(7, 3));
        }
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"V_1", "V_2", "V_3", "V_4", "V_5", "V_6"}));
    // The sixth started only after one of the five had ended.
    auto sixth = std::find(events.begin(), events.end(), "status V_6 2");
    auto firstEnd = std::find_if(events.begin(), events.end(),
        [](const std::string& event) { return event.rfind("failed", 0) == 0; });
    EXPECT_LT(firstEnd, sixth);
    // Each had authenticated: one failure of its transfer, none of its
    // authentication, whether its own timeout or the shut-down ended it.
    for (int id = 1; id <= 6; ++id)
    {
        std::string who = "V_" + std::to_string(id);
        EXPECT_EQ(std::count(events.begin(), events.end(), "failed " + who), 1) << who;
        EXPECT_EQ(std::count(events.begin(), events.end(), "auth failed " + who), 0) << who;
    }
    EXPECT_EQ(CDownloadThreadRegistry::GetInstance()->Count(), 0);
}

namespace
{
bool MountTmpfs(const std::string& folder, const char* options)
{
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
}

// A folder of its own, read-only or writable again.
bool SetReadOnly(const std::string& folder, bool bind, bool readOnly)
{
    unsigned long flags = MS_REMOUNT | (bind ? MS_BIND : 0) | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) == 0;
}

class FolderTroubleRig : public DownloadManagerRig
{
protected:
    void SetUp() override
    {
        DownloadManagerRig::SetUp();
        if (HasFatalFailure())
            return;
        // The calling thread, and the threads it starts later, get a mount
        // namespace of their own.
        const std::string why = OwnMountsBelow(mTemp.Path());
        if (!why.empty())
            GTEST_SKIP() << why;
        SFleetTimings timings = GetFleetTimings();
        timings.folderRetryMs = 300;
        SetFleetTimings(timings);
    }
    void TearDown() override
    {
        for (auto it = mMounts.rbegin(); it != mMounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }

public:
    std::string Data() const { return mTemp.Path() + "/ZolvexTacho"; }
    std::string Downloads() const { return Data() + "/Downloads/" + kRigUser; }
    bool Mounted(bool made, const std::string& folder)
    {
        if (made)
            mMounts.push_back(folder);
        return made;
    }
    // The data folder on a small disk of its own, which the room checks pass
    // so that a write is what finds it full.
    bool SmallDiskPastTheRoomChecks()
    {
        if (!Mounted(MountTmpfs(Data(), "size=16m,mode=0700"), Data()))
            return false;
        SFleetTimings timings = GetFleetTimings();
        timings.downloadFileRoomBytes = 0;
        timings.storeRoomBytes = 0;
        SetFleetTimings(timings);
        return true;
    }
    bool BindReadOnly(const std::string& folder)
    {
        return Mounted(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0, folder) &&
            SetReadOnly(folder, true, true);
    }
    // Fills the disk from this thread, whose mounts are the test's, while
    // the simulator's thread that asked for it waits: that thread has the
    // machine's mounts.
    void FillWhenAsked(const std::string& path)
    {
        RunWhenAsked([&] { return FillUp(path); });
    }
    // The same for any change of the mounts or the disk.
    void RunWhenAsked(const std::function<bool()>& change)
    {
        std::unique_lock<std::mutex> guard(mFillLock);
        if (!mFillChanged.wait_for(guard, std::chrono::seconds(20), [&] { return mFillAsked; }))
            return;
        mFilled = change();
        mFillDone = true;
        mFillChanged.notify_all();
    }
    // On the simulator's thread: returns once the disk is full.
    void AskForFill()
    {
        std::unique_lock<std::mutex> guard(mFillLock);
        mFillAsked = true;
        mFillChanged.notify_all();
        mFillChanged.wait_for(guard, std::chrono::seconds(20), [&] { return mFillDone; });
    }
    bool Filled()
    {
        std::lock_guard<std::mutex> guard(mFillLock);
        return mFilled;
    }

    std::mutex mFillLock;
    std::condition_variable mFillChanged;
    bool mFillAsked = false;
    bool mFillDone = false;
    bool mFilled = false;

    std::vector<std::string> mMounts;
};
} // namespace

// A folder the download cannot be written to, for each cause: no card
// authentication reaches the unit, the job stays queued, the listeners hear
// once which folder and why, and once the cause is gone the download runs
// by itself.
TEST_F(FolderTroubleRig, AFolderThatCannotTakeTheDownloadWithholdsTheCardUntilItCan)
{
    struct Case
    {
        const char* name;
        std::function<bool(FolderTroubleRig&)> before;  // before the store is made
        std::function<bool(FolderTroubleRig&)> trouble; // once it is
        std::function<bool(FolderTroubleRig&)> mend;
        const char* notice;
        const char* cleared;
    };
    const std::vector<Case> cases = {
        {"download folder that cannot be made",
            [](FolderTroubleRig& t) { return CreateDirectoryRecursively(t.Downloads()); },
            [](FolderTroubleRig& t) { return WriteWholeFile(t.Downloads() + "/Vehicles", "in the way"); },
            [](FolderTroubleRig& t) { return DeleteFilePath(t.Downloads() + "/Vehicles"); },
            "notice The download folder {D}/Vehicles cannot be made (Not a directory). Downloads wait until it "
            "can be written.",
            "cleared The folders can be written again: downloads go on."},
        {"read-only download folder",
            [](FolderTroubleRig& t) { return CreateDirectoryRecursively(t.Downloads()); },
            [](FolderTroubleRig& t) { return t.BindReadOnly(t.Downloads()); },
            [](FolderTroubleRig& t) { return SetReadOnly(t.Downloads(), true, false); },
            "notice The download folder {D} is read-only (Read-only file system). Downloads wait until it "
            "can be written.",
            "cleared The folders can be written again: downloads go on."},
        {"read-only data folder",
            [](FolderTroubleRig&) { return true; },
            // Over the open store, as a share that turns read-only: its own
            // mount, since a file open for writing keeps the store's writable.
            [](FolderTroubleRig& t) { return t.BindReadOnly(t.Data()); },
            [](FolderTroubleRig& t) { return SetReadOnly(t.Data(), true, false); },
            "notice The data folder {A} is read-only (Read-only file system). Downloads wait until it can be "
            "written.",
            "cleared The folders can be written again: downloads go on."},
        {"full data folder",
            [](FolderTroubleRig& t) { return t.Mounted(MountTmpfs(t.Data(), "size=16m,mode=0700"), t.Data()); },
            [](FolderTroubleRig& t) { return FillUp(t.Data() + "/filler"); },
            [](FolderTroubleRig& t) { return DeleteFilePath(t.Data() + "/filler"); },
            "notice The disk is full: the data folder {A} has 0 MB free, a download needs 2 MB. Downloads wait until "
            "there is room.",
            "cleared There is room on the disk again: downloads go on."},
    };
    SFleetTimings timings = GetFleetTimings();
    timings.downloadFileRoomBytes = 1ULL << 20;
    timings.storeRoomBytes = 1ULL << 20;
    SetFleetTimings(timings);
    sim::VehicleUnitSim& vu = AddUnit(61, Scenario());
    int attemptsBefore = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManagerEventLog log;
        auto expand = [&](std::string text) {
            for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{D}", Downloads()},
                     std::pair<std::string, std::string>{"{A}", Data()}})
                if (std::size_t at = text.find(mark); at != std::string::npos)
                    text.replace(at, mark.size(), value);
            return text;
        };
        ASSERT_TRUE(c.before(*this)) << std::strerror(errno);
        {
            RigManager manager(log);
            Prepare(manager, {VehicleRecord("61", "Truck 61", "VIN0061", "AB-61")}, {});
            ASSERT_TRUE(c.trouble(*this)) << std::strerror(errno);
            manager.StartProcessing();
            manager.ForceStartDownload(DOWNLOAD_VEHICLE, 61, "1|0|1|0|1|0|0");
            ASSERT_TRUE(log.WaitForPrefix("notice ")) << ::testing::PrintToString(log.Downloads());
            // Many looks later: still said once, still queued, and the card unused.
            SleepMs(1200);
            EXPECT_EQ(log.Notices(), std::vector<std::string>{expand(c.notice)});
            EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 61), STATUS_QUEUED);
            EXPECT_EQ(vu.AuthenticationAttempts(), attemptsBefore);
            ASSERT_TRUE(c.mend(*this)) << std::strerror(errno);
            ASSERT_TRUE(log.WaitFor("completed V_61")) << ::testing::PrintToString(log.Downloads());
            EXPECT_EQ(log.Notices(), (std::vector<std::string>{expand(c.notice), c.cleared}));
            EXPECT_EQ(vu.AuthenticationAttempts(), attemptsBefore + 1);
            EXPECT_TRUE(WaitUntilIdle(manager));
        }
        attemptsBefore = vu.AuthenticationAttempts();
        TearDown();
        mMounts.clear();
    }
}

// One vehicle's own folder turns read-only (a folder restored by another
// user leaves it so): that vehicle waits alone, told once, with no card
// session, while the next one downloads; once its folder can be written it
// downloads by itself.
TEST_F(FolderTroubleRig, AVehicleWhoseOwnFolderCannotBeWrittenWaitsAlone)
{
    const std::string folder = Folder("Vehicles", 91);
    ASSERT_TRUE(CreateDirectoryRecursively(folder));
    sim::VehicleUnitSim& stuck = AddUnit(91, Scenario());
    sim::VehicleUnitSim& next = AddUnit(92, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("91", "Truck 91", "VIN0091", "AB-91"), VehicleRecord("92", "Truck 92", "VIN0092",
                         "AB-92")}, {});
    ASSERT_TRUE(BindReadOnly(folder)) << std::strerror(errno);
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 91, "1|0|1|0|1|0|0");
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 92, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitFor("completed V_92")) << ::testing::PrintToString(mLog.Downloads());
    SleepMs(1000); // many looks at the folder
    const std::string notice = "notice The download folder " + folder +
        " is read-only (Read-only file system). Its download waits until it can be written.";
    EXPECT_EQ(mLog.Notices(), std::vector<std::string>{notice});
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 91), STATUS_QUEUED);
    EXPECT_EQ(stuck.AuthenticationAttempts(), 0);
    EXPECT_EQ(next.AuthenticationAttempts(), 1);

    ASSERT_TRUE(SetReadOnly(folder, true, false)) << std::strerror(errno);
    ASSERT_TRUE(mLog.WaitFor("completed V_91")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(mLog.Notices(), (std::vector<std::string>{notice, "cleared The download folder " + folder +
                                  " can be written again: its download goes on."}));
    EXPECT_EQ(stuck.AuthenticationAttempts(), 1);
    EXPECT_EQ(ListFolder(folder, "*.ddd").size(), 1u);
    EXPECT_TRUE(WaitUntilIdle(manager));
}

// A disk that fills while a download runs: that download fails as a write
// the disk refused, with its file named; the next vehicle gets no session
// and no card while the disk is full; with room again both run by
// themselves, the failed one first.
TEST_F(FolderTroubleRig, ADiskThatFillsDuringADownloadKeepsTheNextFromTheCard)
{
    ASSERT_TRUE(SmallDiskPastTheRoomChecks()) << std::strerror(errno);
    const std::string filler = Data() + "/filler";
    std::atomic<bool> filled{false};
    sim::VehicleUnitSim& first = AddUnit(71, Scenario());
    sim::VehicleUnitSim& second = AddUnit(72, Scenario());
    first.SetObserver([&](const sim::VuEvent& event) {
        if (event.what.rfind("transfer", 0) == 0 && !filled.exchange(true))
            AskForFill();
    });
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("71", "Truck 71", "VIN0071", "AB-71"), VehicleRecord("72", "Truck 72", "VIN0072",
                         "AB-72")}, {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 71, "1|0|1|0|1|0|0");
    FillWhenAsked(filler);
    ASSERT_TRUE(Filled());
    ASSERT_TRUE(mLog.WaitFor("failed V_71")) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitForPrefix("notice "));
    std::vector<std::string> notices = mLog.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("notice The disk is full: the download file could not be written (cannot write " +
                  Folder("Vehicles", 71) + "/", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find(".partial_ddd: No space left on device). Downloads wait until there is room."),
        std::string::npos) << notices[0];

    const int sessions = mServer.AcceptedSessions();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 72, "1|0|1|0|1|0|0");
    SleepMs(1200);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 72), STATUS_QUEUED);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 71), STATUS_FAILED);
    EXPECT_EQ(mServer.AcceptedSessions(), sessions);
    EXPECT_EQ(second.AuthenticationAttempts(), 0);
    EXPECT_EQ(mLog.Notices().size(), 1u);

    ASSERT_TRUE(DeleteFilePath(filler));
    ASSERT_TRUE(mLog.WaitFor("completed V_71")) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitFor("completed V_72")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(first.AuthenticationAttempts(), 2);
    EXPECT_EQ(second.AuthenticationAttempts(), 1);
    EXPECT_TRUE(WaitUntilIdle(manager));
    EXPECT_EQ(mLog.Notices(), (std::vector<std::string>{notices[0],
                                  "cleared There is room on the disk again: downloads go on."}));
    // The one that failed went first.
    const std::vector<std::string> events = mLog.Downloads();
    const auto again71 = std::find(std::find(events.begin(), events.end(), "failed V_71"), events.end(), "auth ok V_71");
    EXPECT_LT(again71 - events.begin(), std::find(events.begin(), events.end(), "auth ok V_72") - events.begin())
        << ::testing::PrintToString(events);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 71), "*.ddd").size(), 1u);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 72), "*.ddd").size(), 1u);
}

// The disk fills after the download was started and before the card is
// used (here as the unit answers the session's first request): the card is
// not used, the job is queued again, and it runs once there is room.
TEST_F(FolderTroubleRig, ADiskThatFillsRightBeforeTheCardWithholdsIt)
{
    ASSERT_TRUE(SmallDiskPastTheRoomChecks()) << std::strerror(errno);
    const std::string filler = Data() + "/filler";
    std::atomic<bool> filled{false};
    sim::VehicleUnitSim& vu = AddUnit(73, Scenario());
    vu.SetObserver([&](const sim::VuEvent& event) {
        if (event.what == "close" && !filled.exchange(true))
            AskForFill();
    });
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("73", "Truck 73", "VIN0073", "AB-73")}, {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 73, "1|0|1|0|1|0|0");
    FillWhenAsked(filler);
    ASSERT_TRUE(Filled());
    ASSERT_TRUE(mLog.WaitForPrefix("notice ")) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitFor("status V_73 1")) << ::testing::PrintToString(mLog.Downloads());
    SleepMs(800);
    EXPECT_EQ(vu.AuthenticationAttempts(), 0);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 73), STATUS_QUEUED);
    EXPECT_EQ(mLog.Notices(), std::vector<std::string>{"notice The disk is full: the data folder " + Data() +
                                  " takes no file (No space left on device). Downloads wait until there is room."});
    const std::vector<std::string> events = mLog.Downloads();
    EXPECT_EQ(std::count(events.begin(), events.end(), "auth failed V_73"), 0) << ::testing::PrintToString(events);

    ASSERT_TRUE(DeleteFilePath(filler));
    ASSERT_TRUE(mLog.WaitFor("completed V_73")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(vu.AuthenticationAttempts(), 1);
    EXPECT_EQ(mLog.Notices().back(), "cleared There is room on the disk again: downloads go on.");
    EXPECT_TRUE(WaitUntilIdle(manager));
}

// A file system that reports no size (a tmpfs without a limit shows it, as
// some network file systems do) has unknown room, not none: the download runs.
TEST_F(FolderTroubleRig, AFileSystemWithoutASizeTakesTheDownload)
{
    ASSERT_TRUE(Mounted(MountTmpfs(Data(), "size=0,mode=0700"), Data())) << std::strerror(errno);
    unsigned long long bytes = 0;
    EXPECT_FALSE(GetFreeSpace(Data(), &bytes)) << "the room of a file system without a size is unknown";
    sim::VehicleUnitSim& vu = AddUnit(81, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("81", "Truck 81", "VIN0081", "AB-81")}, {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 81, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitFor("completed V_81")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_TRUE(mLog.Notices().empty()) << ::testing::PrintToString(mLog.Notices());
    EXPECT_EQ(vu.AuthenticationAttempts(), 1);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 81), "*.ddd").size(), 1u);
    EXPECT_TRUE(WaitUntilIdle(manager));
}

// A file that cannot be written for a cause the folder check does not see
// (here a file system that refuses the size; an I/O error alike): that
// vehicle's own trouble. The rest of the fleet goes on; it is repeated once,
// then failed and told once with the file and the system's reason, and the
// card is not spent on it until its next pass; passes that keep failing wait
// longer each time.
TEST_F(DownloadManagerRig, AFileThatFailsTheSameWayAgainIsFailedUntilItsNextPassAndHoldsUpNoOne)
{
    SFleetTimings timings = GetFleetTimings();
    timings.repeatFailurePauseMs = 4000; // well past the looks below on a loaded machine
    SetFleetTimings(timings);
    sim::VuScenario big = Scenario();
    big.overview = RigPattern(100 * 1024, 5);
    sim::VehicleUnitSim& stuck = AddUnit(61, big);
    std::list<SVehicleDescription> vehicles = {VehicleRecord("61", "Truck 61", "VIN0061", "AB-61")};
    std::vector<sim::VehicleUnitSim*> others;
    for (int id = 62; id <= 64; ++id)
    {
        others.push_back(&AddUnit(id, Scenario()));
        vehicles.push_back(VehicleRecord(std::to_string(id), "Van " + std::to_string(id)));
    }
    RigManager manager(mLog);
    Prepare(manager, vehicles, {});
    FileSizeLimit limit(96 * 1024);
    ASSERT_TRUE(limit.Set());
    manager.StartProcessing();
    for (int id = 61; id <= 64; ++id)
        manager.ForceStartDownload(DOWNLOAD_VEHICLE, id, "1|0|1|0|1|0|0");
    for (int id = 62; id <= 64; ++id)
        ASSERT_TRUE(mLog.WaitFor("completed V_" + std::to_string(id))) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitForCount("failed V_61", 2)) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(WaitUntilIdle(manager));
    SleepMs(600); // many looks of the operation thread
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 61), STATUS_FAILED);
    EXPECT_EQ(stuck.AuthenticationAttempts(), 2);
    for (sim::VehicleUnitSim* other : others)
        EXPECT_EQ(other->AuthenticationAttempts(), 1);
    std::vector<std::string> notices = mLog.Notices();
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    const std::string head = "cleared The download file of vehicle 61 could not be written again (cannot write " +
        Folder("Vehicles", 61) + "/";
    EXPECT_EQ(notices[0].rfind(head, 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find(".partial_ddd: File too large): its download is failed and tried again at its next pass."),
        std::string::npos) << notices[0];
    EXPECT_EQ(mLog.StatusLine(), "");

    // Its next pass: one card session, failed at once, not told again.
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 61, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitForCount("failed V_61", 3)) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(WaitUntilIdle(manager));
    SleepMs(300);
    EXPECT_EQ(stuck.AuthenticationAttempts(), 3);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 61), STATUS_FAILED);
    // The pass after: it waits out its pause, queued, before the card.
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 61, "1|0|1|0|1|0|0");
    SleepMs(300);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 61), STATUS_QUEUED);
    EXPECT_EQ(stuck.AuthenticationAttempts(), 3);
    ASSERT_TRUE(mLog.WaitForCount("failed V_61", 4)) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(stuck.AuthenticationAttempts(), 4);
    EXPECT_EQ(mLog.Notices().size(), 1u);
    ASSERT_TRUE(WaitUntilIdle(manager));
}

// A vehicle's own folder that turns read-only while its download runs (the
// finished file cannot get its name): that vehicle waits alone, queued, its
// notice on the status line while it waits; the others download meanwhile;
// once its folder can be written it goes on, and the line empties.
TEST_F(FolderTroubleRig, AnOwnFolderThatTurnsReadOnlyMidDownloadKeepsOnlyItsVehicleWaiting)
{
    const std::string folder = Folder("Vehicles", 93);
    ASSERT_TRUE(CreateDirectoryRecursively(folder));
    std::atomic<bool> turned{false};
    sim::VehicleUnitSim& stuck = AddUnit(93, Scenario());
    stuck.SetObserver([&](const sim::VuEvent& event) {
        if (event.what.rfind("transfer", 0) == 0 && !turned.exchange(true))
            AskForFill();
    });
    sim::VehicleUnitSim& second = AddUnit(94, Scenario());
    sim::VehicleUnitSim& third = AddUnit(95, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("93", "Truck 93", "VIN0093", "AB-93"), VehicleRecord("94", "Truck 94"),
                         VehicleRecord("95", "Truck 95")}, {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 93, "1|0|1|0|1|0|0");
    RunWhenAsked([&] { return BindReadOnly(folder); });
    ASSERT_TRUE(Filled()) << std::strerror(errno);
    ASSERT_TRUE(mLog.WaitFor("failed V_93")) << ::testing::PrintToString(mLog.Downloads());
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 94, "1|0|1|0|1|0|0");
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 95, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitFor("completed V_94")) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitFor("completed V_95")) << ::testing::PrintToString(mLog.Downloads());
    const std::string notice = "The download folder " + folder +
        " is read-only (Read-only file system). Its download waits until it can be written.";
    ASSERT_TRUE(mLog.WaitFor("notice " + notice)) << ::testing::PrintToString(mLog.Notices());
    SleepMs(800); // several looks at its folder
    EXPECT_EQ(mLog.Notices(), std::vector<std::string>{"notice " + notice});
    EXPECT_EQ(mLog.StatusLine(), notice);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 93), STATUS_QUEUED);
    EXPECT_EQ(stuck.AuthenticationAttempts(), 1);
    EXPECT_EQ(second.AuthenticationAttempts(), 1);
    EXPECT_EQ(third.AuthenticationAttempts(), 1);

    ASSERT_TRUE(SetReadOnly(folder, true, false)) << std::strerror(errno);
    ASSERT_TRUE(mLog.WaitFor("completed V_93")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(mLog.Notices(), (std::vector<std::string>{"notice " + notice, "cleared The download folder " + folder +
                                  " can be written again: its download goes on."}));
    EXPECT_EQ(mLog.StatusLine(), "");
    EXPECT_EQ(stuck.AuthenticationAttempts(), 2);
    EXPECT_EQ(ListFolder(folder, "*.ddd").size(), 1u);
    EXPECT_TRUE(WaitUntilIdle(manager));
}

// Once the disk has room again, what the full disk stopped goes first: the
// download it cut mid-way, then the one it kept from the card, before one
// that was only queued meanwhile, whatever the turn.
TEST_F(FolderTroubleRig, OnceThereIsRoomWhatTheFullDiskCutGoesFirstThenWhatItKept)
{
    ASSERT_TRUE(SmallDiskPastTheRoomChecks()) << std::strerror(errno);
    const std::string filler = Data() + "/filler";
    std::atomic<bool> filled{false};
    sim::VehicleUnitSim& queued = AddUnit(301, Scenario());
    sim::VehicleUnitSim& kept = AddUnit(302, Scenario());
    sim::VehicleUnitSim& cut = AddUnit(303, Scenario());
    cut.SetObserver([&](const sim::VuEvent& event) {
        if (event.what.rfind("transfer", 0) == 0 && !filled.exchange(true))
            AskForFill();
    });
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("301", "Van 301"), VehicleRecord("302", "Van 302"), VehicleRecord("303", "Van 303")},
        {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 303, "1|0|1|0|1|0|0");
    // While the cut one's unit waits, the next meets the full disk at the check.
    RunWhenAsked([&] {
        if (!FillUp(filler))
            return false;
        manager.ForceStartDownload(DOWNLOAD_VEHICLE, 302, "1|0|1|0|1|0|0");
        return mLog.WaitForPrefix("notice ");
    });
    ASSERT_TRUE(Filled()) << ::testing::PrintToString(mLog.Downloads());
    ASSERT_TRUE(mLog.WaitFor("failed V_303")) << ::testing::PrintToString(mLog.Downloads());
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 301, "1|0|1|0|1|0|0");
    SleepMs(400);
    EXPECT_EQ(queued.AuthenticationAttempts() + kept.AuthenticationAttempts(), 0);
    EXPECT_EQ(mLog.Notices().size(), 1u) << ::testing::PrintToString(mLog.Notices());

    ASSERT_TRUE(DeleteFilePath(filler));
    for (const char* done : {"completed V_301", "completed V_302", "completed V_303"})
        ASSERT_TRUE(mLog.WaitFor(done)) << ::testing::PrintToString(mLog.Downloads());
    std::vector<std::string> order;
    for (const std::string& event : mLog.Downloads())
        if (event.rfind("auth ok ", 0) == 0)
            order.push_back(event.substr(8));
    EXPECT_EQ(order, (std::vector<std::string>{"V_303", "V_303", "V_302", "V_301"}));
    EXPECT_EQ(mLog.Notices().back(), "cleared There is room on the disk again: downloads go on.");
    EXPECT_EQ(mLog.StatusLine(), "");
    EXPECT_TRUE(WaitUntilIdle(manager));
}

namespace
{
// Holds the first empty status line once armed, until another line comes
// from another thread or half a second passed: the window's line is the last told.
class HoldingStatusLine : public CDownloadManagerListener
{
public:
    void OnFolderStatusLine(std::string text) override
    {
        std::unique_lock<std::mutex> guard(mLock);
        if (text.empty() && mArmed && !mHeld)
        {
            mHeld = true;
            const int seen = mLines;
            mChanged.notify_all();
            mChanged.wait_for(guard, std::chrono::milliseconds(500), [&] { return mLines > seen; });
            mReleased = true;
        }
        mLast = std::move(text);
        ++mLines;
        mChanged.notify_all();
    }
    void Arm()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mArmed = true;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::seconds(20), [&] { return mHeld; });
    }
    bool WaitReleased()
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::seconds(20), [&] { return mReleased; });
    }
    std::string Last()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mLast;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mArmed = false;
    bool mHeld = false;
    bool mReleased = false;
    int mLines = 0;
    std::string mLast;
};
} // namespace

// One vehicle's own folder can be written again just as another's turns
// read-only mid-download: the status line ends on the notice of the one
// that still waits, whichever thread told its line first.
TEST_F(FolderTroubleRig, TheStatusLineKeepsTheVehicleThatWaitsWhenAnotherGoesOnAtTheSameTime)
{
    const std::string first = Folder("Vehicles", 96);
    const std::string second = Folder("Vehicles", 97);
    ASSERT_TRUE(CreateDirectoryRecursively(first));
    ASSERT_TRUE(CreateDirectoryRecursively(second));
    std::atomic<bool> turned{false};
    AddUnit(96, Scenario());
    sim::VehicleUnitSim& cut = AddUnit(97, Scenario());
    cut.SetObserver([&](const sim::VuEvent& event) {
        if (event.what.rfind("transfer", 0) == 0 && !turned.exchange(true))
            AskForFill();
    });
    HoldingStatusLine line; // outlives the manager
    RigManager manager(mLog);
    manager.AddListener(&line);
    Prepare(manager, {VehicleRecord("96", "Truck 96"), VehicleRecord("97", "Truck 97")}, {});
    ASSERT_TRUE(BindReadOnly(first)) << std::strerror(errno);
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 96, "1|0|1|0|1|0|0");
    ASSERT_TRUE(mLog.WaitForPrefix("notice The download folder " + first));
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 97, "1|0|1|0|1|0|0");
    RunWhenAsked([&] {
        line.Arm();
        // The first goes on; while its empty line is on its way, the second's file fails.
        return SetReadOnly(first, true, false) && line.WaitHeld() && BindReadOnly(second);
    });
    ASSERT_TRUE(Filled()) << std::strerror(errno);
    const std::string notice = "The download folder " + second +
        " is read-only (Read-only file system). Its download waits until it can be written.";
    ASSERT_TRUE(mLog.WaitFor("notice " + notice)) << ::testing::PrintToString(mLog.Notices());
    ASSERT_TRUE(line.WaitReleased());
    ASSERT_TRUE(mLog.WaitFor("completed V_96")) << ::testing::PrintToString(mLog.Downloads());
    EXPECT_EQ(line.Last(), notice);
    EXPECT_EQ(mLog.StatusLine(), notice);
    EXPECT_EQ(Status(manager, DOWNLOAD_VEHICLE, 97), STATUS_QUEUED);
}

// The user's download folder, which every download shares, turns read-only
// while one download runs: that one fails, the next gets no card while the
// folder refuses files, and once it takes them again both run, the cut one
// first; the status line says it while they wait and empties after.
TEST_F(FolderTroubleRig, ASharedFolderThatTurnsReadOnlyMidDownloadKeepsEveryDownloadWaiting)
{
    const std::string shared = Downloads();
    ASSERT_TRUE(CreateDirectoryRecursively(Folder("Vehicles", 98)));
    std::atomic<bool> turned{false};
    sim::VehicleUnitSim& cut = AddUnit(98, Scenario());
    cut.SetObserver([&](const sim::VuEvent& event) {
        if (event.what.rfind("transfer", 0) == 0 && !turned.exchange(true))
            AskForFill();
    });
    sim::VehicleUnitSim& next = AddUnit(99, Scenario());
    RigManager manager(mLog);
    Prepare(manager, {VehicleRecord("98", "Truck 98"), VehicleRecord("99", "Truck 99")}, {});
    manager.StartProcessing();
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 98, "1|0|1|0|1|0|0");
    RunWhenAsked([&] { return BindReadOnly(shared); });
    ASSERT_TRUE(Filled()) << std::strerror(errno);
    ASSERT_TRUE(mLog.WaitFor("failed V_98")) << ::testing::PrintToString(mLog.Downloads());
    manager.ForceStartDownload(DOWNLOAD_VEHICLE, 99, "1|0|1|0|1|0|0");
    const std::string notice = "The download folder " + shared +
        " is read-only (Read-only file system). Downloads wait until it can be written.";
    ASSERT_TRUE(mLog.WaitFor("notice " + notice)) << ::testing::PrintToString(mLog.Notices());
    SleepMs(800); // several looks at the folders
    EXPECT_EQ(mLog.Notices(), std::vector<std::string>{"notice " + notice});
    EXPECT_EQ(mLog.StatusLine(), notice);
    EXPECT_EQ(cut.AuthenticationAttempts(), 1);
    EXPECT_EQ(next.AuthenticationAttempts(), 0);

    ASSERT_TRUE(SetReadOnly(shared, true, false)) << std::strerror(errno);
    for (const char* done : {"completed V_98", "completed V_99"})
        ASSERT_TRUE(mLog.WaitFor(done)) << ::testing::PrintToString(mLog.Downloads());
    std::vector<std::string> order;
    for (const std::string& event : mLog.Downloads())
        if (event.rfind("auth ok ", 0) == 0)
            order.push_back(event.substr(8));
    EXPECT_EQ(order, (std::vector<std::string>{"V_98", "V_98", "V_99"}));
    EXPECT_EQ(mLog.Notices(), (std::vector<std::string>{"notice " + notice,
                                  "cleared The folders can be written again: downloads go on."}));
    EXPECT_EQ(mLog.StatusLine(), "");
    EXPECT_TRUE(WaitUntilIdle(manager));
}
