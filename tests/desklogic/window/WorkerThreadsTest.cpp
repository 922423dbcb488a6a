#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
