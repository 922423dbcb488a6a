#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "workerthreads.h"

namespace
{
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
} // namespace

TEST(WorkerThreads, WaitsLastTheirStepsUnlessTheFlagIsCleared)
{
    RunningFlag flag;
    auto start = Clock::now();
    EXPECT_TRUE(flag.Wait(3, 20));
    EXPECT_GE(MsSince(start), 60);

    std::thread clearer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag.Clear();
    });
    start = Clock::now();
    EXPECT_FALSE(flag.Wait(900, 1000));
    EXPECT_LT(MsSince(start), 5000);
    clearer.join();
    EXPECT_FALSE(flag.IsSet());
    EXPECT_FALSE(flag.Wait(5, 1000)); // no wait at all once cleared
}

TEST(WorkerThreads, HandoffCarriesTheAnswerOfTheCurrentRequest)
{
    RunningFlag flag;
    TickedRowsHandoff handoff;
    handoff.Deliver({{1, false}}, {}); // an answer to an earlier request
    handoff.Begin();
    std::thread gui([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handoff.Deliver({{17, false}, {23, false}}, {{42, true}});
    });
    QList<TickedRow> vehicles, drivers;
    ASSERT_TRUE(handoff.Wait(flag, 1000, vehicles, drivers));
    gui.join();
    ASSERT_EQ(vehicles.size(), 2);
    EXPECT_EQ(vehicles[0].id, 17);
    EXPECT_EQ(vehicles[1].id, 23);
    ASSERT_EQ(drivers.size(), 1);
    EXPECT_TRUE(drivers[0].coDriver);
}

TEST(WorkerThreads, HandoffGivesUpOnceTheFlagIsCleared)
{
    RunningFlag flag;
    TickedRowsHandoff handoff;
    handoff.Begin();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        flag.Clear();
        handoff.WakeAll();
    });
    QList<TickedRow> vehicles, drivers;
    auto start = Clock::now();
    EXPECT_FALSE(handoff.Wait(flag, 1000, vehicles, drivers));
    EXPECT_LT(MsSince(start), 900);
    stopper.join();
}

// Jobs run one after another off the poster's thread; Stop drops what has not
// begun and waits only for the running job, which sees Stopping and ends.
TEST(WorkerThreads, AJobThreadRunsInOrderAndStopsWithoutTheJobsNotBegun)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> ran;
    bool firstStarted = false;
    JobThread jobs;
    EXPECT_TRUE(jobs.Idle());
    const std::thread::id poster = std::this_thread::get_id();
    std::thread::id runner;
    ASSERT_TRUE(jobs.Post([&] {
        std::unique_lock<std::mutex> guard(lock);
        runner = std::this_thread::get_id();
        firstStarted = true;
        changed.notify_all();
        // Held until the stop: only then may it end.
        changed.wait(guard, [&] { return jobs.Stopping(); });
        ran.push_back(1);
    }));
    // A job dropped by the stop says so, after the one that ran.
    ASSERT_TRUE(jobs.Post(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(2);
        },
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(-2);
        }));
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return firstStarted; });
        EXPECT_NE(runner, poster);
    }
    EXPECT_FALSE(jobs.Idle());
    std::thread stopper([&] { jobs.Stop(); });
    {
        std::unique_lock<std::mutex> guard(lock);
        while (!jobs.Stopping())
        {
            guard.unlock();
            std::this_thread::yield();
            guard.lock();
        }
        changed.notify_all();
    }
    stopper.join();
    EXPECT_EQ(ran, (std::vector<int>{1, -2}));
    EXPECT_FALSE(jobs.Post([&] { ran.push_back(3); }, [&] { ran.push_back(-3); }));
    EXPECT_EQ(ran, (std::vector<int>{1, -2}));
}

// A row missed by an automatic export is tried again after each pause in
// turn, then only with the next trigger; each problem is told once, and
// that it is whole again once.
TEST(WorkerThreads, MissedExportRowsAreTriedAgainAfterGrowingPauses)
{
    using Clock = AutoExportRetries::Clock;
    WorkerTimings timings;
    timings.stepMs = 1000;
    ASSERT_EQ(timings.autoExportRetryPauses, (std::vector<int>{60, 300, 900}));
    const Clock::time_point start = Clock::now();
    auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    AutoExportRetries retries;
    AutoExportRetries::Row missed;
    missed.vehicle = true;
    missed.id = 5;
    missed.path = "/exports";
    missed.problems = QStringList{"cannot read 5"};
    missed.unreadableFolder = "/data/5";
    AutoExportRetries::Row whole = missed;
    whole.problems.clear();
    whole.unreadableFolder.clear();

    // The trigger's export misses it: told, held for a minute.
    EXPECT_EQ(retries.Settle(missed, false, timings, at(0)).newProblems, missed.problems);
    EXPECT_TRUE(retries.Due(at(59)).isEmpty());
    ASSERT_EQ(retries.Due(at(60)).size(), 1);
    // Retries meet the same problem quietly, with pauses of 5 and 15 minutes.
    int now = 60;
    for (int pause : {300, 900})
    {
        EXPECT_TRUE(retries.Settle(missed, true, timings, at(now)).newProblems.isEmpty());
        EXPECT_TRUE(retries.Due(at(now + pause - 1)).isEmpty());
        EXPECT_EQ(retries.Due(at(now + pause)).size(), 1);
        now += pause;
    }
    // After the third, only the next trigger tries it, which starts no new round.
    EXPECT_TRUE(retries.Settle(missed, true, timings, at(now)).newProblems.isEmpty());
    EXPECT_TRUE(retries.Due(at(now + 100000)).isEmpty());
    EXPECT_TRUE(retries.Holds(true, 5));
    AutoExportRetries::Row other = missed;
    other.problems = QStringList{"cannot read 5", "disk full"};
    EXPECT_EQ(retries.Settle(other, false, timings, at(now)).newProblems, QStringList{"disk full"});
    EXPECT_TRUE(retries.Due(at(now + 100000)).isEmpty());
    // Whole again: told once, as it was held.
    AutoExportRetries::Change mended = retries.Settle(whole, false, timings, at(now));
    EXPECT_TRUE(mended.mended);
    EXPECT_EQ(mended.was.unreadableFolder, QString("/data/5"));
    EXPECT_FALSE(retries.Holds(true, 5));
    EXPECT_FALSE(retries.Settle(whole, true, timings, at(now)).mended);

    // A driver with the same id is another row; rows shown unticked go,
    // rows not shown (a fleet not listed yet) stay.
    retries.Settle(missed, false, timings, at(0));
    AutoExportRetries::Row driver = missed;
    driver.vehicle = false;
    retries.Settle(driver, false, timings, at(0));
    EXPECT_EQ(retries.Due(at(60)).size(), 2);
    retries.DropUnticked({6}, {5});
    EXPECT_TRUE(retries.Holds(true, 5));
    EXPECT_FALSE(retries.Holds(false, 5));
}

// Missed again at a later trigger, or kept from an earlier run: the row
// stays owed what its earliest trigger was due to copy, with its limits.
TEST(WorkerThreads, AMissedRowKeepsWhatEachOfItsTriggersAsked)
{
    using Clock = AutoExportRetries::Clock;
    WorkerTimings timings;
    const Clock::time_point now = Clock::now();
    const QDateTime first(QDate(2024, 3, 1), QTime(8, 30));
    AutoExportRetries retries;
    AutoExportRetries::Row missed;
    missed.id = 2;
    missed.path = "/exports";
    missed.problems = QStringList{"cannot read 2"};
    missed.trigger = first;
    missed.options.timeLimit = true;
    missed.options.timeLimitDays = 3;
    retries.Settle(missed, false, timings, now);
    AutoExportRetries::Row later = missed;
    later.trigger = first.addDays(1);
    later.options.timeLimitDays = 1;
    later.path = "/elsewhere";
    retries.Settle(later, false, timings, now);
    ASSERT_NE(retries.Find(true, 2), nullptr);
    EXPECT_EQ(retries.Find(true, 2)->trigger, first);
    EXPECT_EQ(retries.Find(true, 2)->options.timeLimitDays, 3);
    EXPECT_EQ(retries.Find(true, 2)->path, QString("/elsewhere"));
    // A later limit set to reach further back is owed too.
    later.options.timeLimitDays = 60;
    retries.Settle(later, false, timings, now);
    EXPECT_EQ(retries.Find(true, 2)->trigger, later.trigger);
    EXPECT_EQ(retries.Find(true, 2)->options.timeLimitDays, 60);

    // Kept from an earlier run: due at once, its problem told at its first try.
    MissedExport kept;
    kept.vehicle = false;
    kept.id = 9;
    kept.path = "/exports";
    kept.trigger = first;
    retries.Hold(kept, now);
    ASSERT_EQ(retries.Due(now).size(), 1);
    AutoExportRetries::Row again;
    static_cast<MissedExport&>(again) = kept;
    again.trigger = first.addDays(2);
    again.problems = QStringList{"cannot read 9"};
    EXPECT_EQ(retries.Settle(again, true, timings, now).newProblems, again.problems);
    EXPECT_EQ(retries.Find(false, 9)->trigger, first);
    EXPECT_EQ(retries.Rows().size(), 2);
}

// In order, each once, when nothing stops them.
TEST(WorkerThreads, AJobThreadRunsEveryJobPosted)
{
    std::mutex lock;
    std::vector<int> ran;
    JobThread jobs;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(jobs.Post([&, i] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(i);
        }));
    while (!jobs.Idle())
        std::this_thread::yield();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[i], i);
}
