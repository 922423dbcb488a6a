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
    ASSERT_TRUE(jobs.Post([&] {
        std::lock_guard<std::mutex> guard(lock);
        ran.push_back(2);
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
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_FALSE(jobs.Post([&] { ran.push_back(3); }));
    EXPECT_EQ(ran, std::vector<int>{1});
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
