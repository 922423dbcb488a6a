#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "fleet/CDownloadManager.h"
#include "fleet/CDownloader.h"
#include "fleet/CDownloadThreadRegistry.h"
#include "fleet/FleetTimings.h"
#include "base/StringHelpers.h"
#include "platform/Files.h"
#include "FleetTestSupport.h"
#include "FrontTestSupport.h"
#include "ScopedClock.h"

namespace
{
class ManagerUnderTest : public CDownloadManager
{
public:
    ManagerUnderTest() : CDownloadManager(nullptr) {}
    using CDownloadManager::GetSchedule;
};

class DownloadManagerTest : public FleetFolderTest
{
protected:
    void SetUp() override
    {
        FleetFolderTest::SetUp();
        CAppSettings settings;
        settings.SetZolvexUsername("tester");
        mManager.SetAppSettings(&settings);
        std::list<SVehicleDescription> vehicles = {VehicleRecord("1", "One")};
        std::list<SDriverDescription> drivers = {DriverRecord("1", "1", "C", "Ann", "A")};
        ASSERT_TRUE(mManager.ProcessServerLists(&vehicles, &drivers));
    }
    CScheduleEntry* Vehicle() { return mManager.GetSchedule().FindEntry(DOWNLOAD_VEHICLE, 1); }
    // To the user "other", whose fleet is vehicle 2.
    bool SwitchToOtherUser()
    {
        CAppSettings other;
        other.SetZolvexUsername("other");
        mManager.SetAppSettings(&other);
        std::list<SVehicleDescription> vehicles = {VehicleRecord("2", "Two")};
        std::list<SDriverDescription> drivers;
        return mManager.ProcessServerLists(&vehicles, &drivers);
    }
    // Listens until the guard goes, however the test ends: the operation
    // thread goes on telling.
    std::unique_ptr<CDownloadManagerListener, std::function<void(CDownloadManagerListener*)>> Listening(
        CDownloadManagerListener& listener)
    {
        mManager.AddListener(&listener);
        return {&listener, [this](CDownloadManagerListener* off) { mManager.RemoveListener(off); }};
    }

    ManagerUnderTest mManager;
};
} // namespace

TEST_F(DownloadManagerTest, ForceStartStateTable)
{
    ScopedClock clock(CTime(2026, 5, 4, 10, 0, 0));
    // An entry without a job gets a new one.
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "first");
    CDownloadJob* job = Vehicle()->GetJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->GetStatus(), STATUS_QUEUED);
    EXPECT_EQ(job->GetTrigger(), "download-now");
    EXPECT_EQ(job->GetDownloadDescription(), "first");
    EXPECT_EQ(job->GetObjectType(), DOWNLOAD_VEHICLE);
    EXPECT_EQ(job->GetObjectID(), 1);
    EXPECT_EQ(job->GetStartTimestamp(), CTime::GetCurrentTime());
    EXPECT_EQ(job->GetModifiedTimestamp(), CTime::GetCurrentTime());
    EXPECT_FALSE(job->IsStored());

    struct Case
    {
        Download_Status before;
        Download_Status after;
        const char* text;
    };
    const Case cases[] = {
        {STATUS_NONE, STATUS_QUEUED, "new"},
        {STATUS_QUEUED, STATUS_QUEUED, "old"},
        {STATUS_AUTHENTICATING, STATUS_AUTHENTICATING, "old"},
        {STATUS_DOWNLOADING, STATUS_DOWNLOADING, "old"},
        {STATUS_DOWNLOAD_COMPLETED, STATUS_QUEUED, "new"},
        {STATUS_FAILED, STATUS_QUEUED, "new"},
    };
    clock.Step(CTimeSpan(3600));
    for (const Case& c : cases)
    {
        job->SetStatus(c.before);
        job->SetDownloadDescription("old");
        job->SetTrigger("d-01-00-00");
        mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "new");
        ASSERT_EQ(Vehicle()->GetJob(), job) << c.before;
        EXPECT_EQ(job->GetStatus(), c.after) << c.before;
        EXPECT_EQ(job->GetDownloadDescription(), c.text) << c.before;
        // The same job is queued again: its trigger and times stay.
        EXPECT_EQ(job->GetTrigger(), "d-01-00-00") << c.before;
        EXPECT_EQ(job->GetModifiedTimestamp(), CTime(2026, 5, 4, 10, 0, 0)) << c.before;
    }
    // Unknown ids, and a vehicle id asked for as a driver of another id, do nothing.
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 2, "x");
    mManager.ForceStartDownload(DOWNLOAD_DRIVER, 2, "x");
    EXPECT_EQ(mManager.GetSchedule().FindEntry(DOWNLOAD_DRIVER, 1)->GetJob(), nullptr);
    EXPECT_FALSE(mManager.IsActive());
}

TEST(DownloadThreadRegistry, AtMostFiveAndEachThreadLeavesItself)
{
    static std::atomic<int> release{0};
    auto routine = [](SDownloadThreadStart* start) {
        while (release.load() == 0)
            SleepMs(1);
        CDownloadThreadRegistry::GetInstance()->Remove(start->id);
        delete start;
    };
    CDownloadThreadRegistry* registry = CDownloadThreadRegistry::GetInstance();
    std::vector<long long> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(registry->Start(nullptr, routine, nullptr));
    EXPECT_EQ(registry->Count(), 5);
    EXPECT_FALSE(registry->HasRoom());
    EXPECT_EQ(ids.back(), -1);
    release = 1;
    for (int i = 0; i < 500 && registry->Count() > 0; ++i)
        SleepMs(2);
    EXPECT_EQ(registry->Count(), 0);
    EXPECT_TRUE(registry->HasRoom());
    CDownloadThreadRegistry::Destroy();
    EXPECT_EQ(CDownloadThreadRegistry::GetInstance()->Count(), 0);
    CDownloadThreadRegistry::Destroy();
}

namespace
{
// Every relayed event as "kind id type".
class DownloaderEvents : public CDownloaderListener
{
public:
    void OnAuthenticationFailed(int id, Download_Type type) override { Add("auth failed", id, type); }
    void OnRemoteDownloadFailed(int id, Download_Type type) override { Add("failed", id, type); }
    void OnRemoteDownloadCompleted(int id, Download_Type type) override { Add("completed", id, type); }
    std::vector<std::string> events;

private:
    void Add(const char* what, int id, Download_Type type)
    {
        events.push_back(std::string(what) + " " + std::to_string(id) + " " + std::to_string(type));
    }
};
} // namespace

TEST_F(DownloadManagerTest, DownloadsThatEndBeforeAnySession)
{
    CSchedule& schedule = mManager.GetSchedule();
    CScheduleEntry* driver = schedule.FindEntry(DOWNLOAD_DRIVER, 1);
    CScheduleEntry* vehicle = Vehicle();
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "1|0|0|0|0|0|0");
    mManager.ForceStartDownload(DOWNLOAD_DRIVER, 1, "0|0|0|0|0|1|0");
    // Nothing listens on port 1: no session could start anyway.
    {
        // Stopping: the download returns at once and changes nothing.
        CRunningFlag stopped{false};
        DownloaderEvents events;
        CDownloader download(&schedule, vehicle, "127.0.0.1", 1, "u", "D", &stopped);
        download.AddListener(&events);
        download.Run();
        EXPECT_EQ(vehicle->GetJob()->GetStatus(), STATUS_QUEUED);
        EXPECT_TRUE(events.events.empty());
    }
    {
        // A driver in no vehicle fails at once; the event carries the driver.
        std::list<SVehicleDescription> vehicles = {VehicleRecord("1", "One")};
        std::list<SDriverDescription> drivers = {DriverRecord("1", "0", "C", "Ann", "A")};
        ASSERT_TRUE(mManager.ProcessServerLists(&vehicles, &drivers));
        CRunningFlag running{true};
        DownloaderEvents events;
        CDownloader download(&schedule, driver, "127.0.0.1", 1, "u", "D", &running);
        download.AddListener(&events);
        EXPECT_EQ(download.GetDownloadType(), DOWNLOAD_DRIVER);
        download.Run();
        EXPECT_EQ(driver->GetJob()->GetStatus(), STATUS_FAILED);
        EXPECT_EQ(events.events, std::vector<std::string>{"failed 1 1"});
        // A second end changes nothing.
        download.OnDownloadCompleted();
        EXPECT_EQ(driver->GetJob()->GetStatus(), STATUS_FAILED);
        EXPECT_EQ(events.events.size(), 1u);
    }
    {
        // An entry without an object builds nothing and returns at once:
        // its job is not touched and nothing is told.
        CScheduleEntry empty;
        auto* job = new CDownloadJob();
        job->SetStatus(STATUS_QUEUED);
        empty.SetJob(job);
        CRunningFlag running{true};
        DownloaderEvents events;
        CDownloader download(&schedule, &empty, "127.0.0.1", 1, "u", "D", &running);
        download.AddListener(&events);
        download.Run();
        EXPECT_EQ(job->GetStatus(), STATUS_QUEUED);
        EXPECT_TRUE(events.events.empty());
    }
}

TEST_F(DownloadManagerTest, AnAuthenticationFailureForgetsTheTachographUnlessTheShutDownCausedIt)
{
    CSchedule& schedule = mManager.GetSchedule();
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "1|0|0|0|0|0|0");
    for (bool shuttingDown : {true, false})
    {
        schedule.StoreTachoInited(1);
        CRunningFlag running{true};
        DownloaderEvents events;
        CDownloader download(&schedule, Vehicle(), "127.0.0.1", 1, "u", "D", &running);
        download.AddListener(&events);
        running = !shuttingDown;
        download.OnAuthenticationFailed(false);
        EXPECT_EQ(events.events, std::vector<std::string>{"auth failed 1 0"}) << shuttingDown;
        EXPECT_EQ(Vehicle()->GetJob()->GetStatus(), STATUS_FAILED) << shuttingDown;
        EXPECT_EQ(static_cast<CVehicle*>(Vehicle()->GetSchedulable())->GetTachoInited(), shuttingDown);
    }
}

namespace
{
class DiskNotices : public CDownloadManagerListener
{
public:
    void OnDiskSpaceNotice(bool full, std::string text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        notices.push_back((full ? "full: " : "room: ") + text);
        changed.notify_all();
    }
    void OnFolderStatusLine(std::string text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        line = std::move(text);
        changed.notify_all();
    }
    // Whether the status line says this within a while.
    bool WaitForLine(const std::string& text)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return line == text; });
    }
    std::string Line()
    {
        std::lock_guard<std::mutex> guard(lock);
        return line;
    }
    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return notices.size() >= count; });
        return notices;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> notices;
    std::string line;
};
} // namespace

// A disk without the room a download needs: the queued job waits, no
// download thread starts, and the listeners hear it once; with room again
// they hear that once and the job starts.
TEST_F(DownloadManagerTest, AFullDiskKeepsDownloadsQueuedUntilThereIsRoom)
{
    fleettest::ScopedFleetTimings restore;
    SFleetTimings timings = GetFleetTimings();
    timings.listWaitSteps = 0;
    timings.downloadFileRoomBytes = 1ULL << 62; // more than any disk has
    timings.folderRetryMs = 50;
    SetFleetTimings(timings);
    DiskNotices notices;
    const auto listening = Listening(notices);
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "1|0|0|0|0|0|0");
    mManager.StartProcessing();
    std::vector<std::string> told = notices.WaitFor(1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("full: The disk is full: the data folder ", 0), 0u) << told[0];
    // Many passes later: said once, still queued, no thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(notices.WaitFor(1).size(), 1u);
    EXPECT_EQ(Vehicle()->GetJob()->GetStatus(), STATUS_QUEUED);
    EXPECT_FALSE(mManager.IsActive());

    timings.downloadFileRoomBytes = 0;
    SetFleetTimings(timings);
    told = notices.WaitFor(2);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "room: There is room on the disk again: downloads go on.");
    for (int i = 0; i < 2000 && Vehicle()->GetJob()->GetStatus() == STATUS_QUEUED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(Vehicle()->GetJob()->GetStatus(), STATUS_QUEUED);
}

// A vehicle waits for its own folder, then the user switches to another
// fleet: nothing of the new fleet waits, so the status line says nothing.
TEST_F(DownloadManagerTest, AUserSwitchEmptiesTheStatusLineOfTheEarlierUsersWaitingVehicle)
{
    fleettest::ScopedFleetTimings restore;
    SFleetTimings timings = GetFleetTimings();
    timings.listWaitSteps = 0;
    timings.folderRetryMs = 50;
    SetFleetTimings(timings);
    // A file where the vehicle's own folder goes: that folder cannot be made.
    const std::string own = GetDataFolder() + "/Downloads/tester/Vehicles/1";
    ASSERT_TRUE(CreateDirectoryRecursively(GetDataFolder() + "/Downloads/tester/Vehicles"));
    ASSERT_TRUE(WriteWholeFile(own, "not a folder"));
    DiskNotices notices;
    const auto listening = Listening(notices);
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "1|0|0|0|0|0|0");
    mManager.StartProcessing();
    ASSERT_EQ(notices.WaitFor(1).size(), 1u);
    const std::string notice = "The download folder " + own +
        " cannot be made (Not a directory). Its download waits until it can be written.";
    ASSERT_TRUE(notices.WaitForLine(notice)) << notices.Line();

    ASSERT_TRUE(SwitchToOtherUser());
    EXPECT_TRUE(notices.WaitForLine("")) << notices.Line();
}

// The earlier user's download folder cannot be made, then the user switches:
// the new fleet waits for no folder of another user, and the status line
// no longer says it.
TEST_F(DownloadManagerTest, AUserSwitchEndsTheWaitForTheEarlierUsersFolder)
{
    fleettest::ScopedFleetTimings restore;
    SFleetTimings timings = GetFleetTimings();
    timings.listWaitSteps = 0;
    timings.folderRetryMs = 600000; // no look again within the test
    SetFleetTimings(timings);
    ASSERT_TRUE(CreateDirectoryRecursively(GetDataFolder() + "/Downloads"));
    ASSERT_TRUE(WriteWholeFile(GetDataFolder() + "/Downloads/tester", "not a folder"));
    DiskNotices notices;
    const auto listening = Listening(notices);
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 1, "1|0|0|0|0|0|0");
    mManager.StartProcessing();
    const std::vector<std::string> told = notices.WaitFor(1);
    ASSERT_EQ(told.size(), 1u);
    // The line follows the notice.
    ASSERT_TRUE(notices.WaitForLine(told[0].substr(told[0].find(": ") + 2))) << notices.Line();

    ASSERT_TRUE(SwitchToOtherUser());
    mManager.ForceStartDownload(DOWNLOAD_VEHICLE, 2, "1|0|0|0|0|0|0");
    EXPECT_TRUE(notices.WaitForLine("")) << notices.Line();
    CScheduleEntry* entry = mManager.GetSchedule().FindEntry(DOWNLOAD_VEHICLE, 2);
    ASSERT_NE(entry, nullptr);
    for (int i = 0; i < 2000 && entry->GetJob()->GetStatus() == STATUS_QUEUED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(entry->GetJob()->GetStatus(), STATUS_QUEUED);
}
