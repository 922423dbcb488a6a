/*
 * Drives CTimeoutGenerator with real threads and short ticks, and checks when it calls its
 * listener. Each test sets the tick length first, then makes a running flag and a generator that
 * keeps a pointer to it, so the flag has to outlive the generator. Callbacks come on another
 * thread and meet the test body in a recorder, whose mutex and condition variable guard the count.
 * Two causes of a callback are told apart: an armed interval that has run out, and a cleared
 * running flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/CTimeoutGenerator.h"
#include "ScopedLinkTimings.h"
#include "platform/Threads.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Counts callbacks and when they came.
class TimeoutRecorder : public CTimeoutGeneratorListener
{
public:
    void OnTimeout() override
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mCount;
        mLast = Clock::now();
        mChanged.notify_all();
    }
    int Count()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mCount;
    }
    bool WaitFor(int count, unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mLock);
        // The count is tested before the first wait, so a number already reached returns true at
        // once. A wake-up that finds too few callbacks goes on waiting within the same time limit.
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mCount >= count; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mCount = 0;
    Clock::time_point mLast;
};

SLinkTimings Ticks(unsigned tickMs)
{
    SLinkTimings timings;
    timings.timeoutTickMs = tickMs;
    return timings;
}
} // namespace

TEST(TimeoutGenerator, FiresAfterTheTimeoutAndAgainEveryInterval)
{
    ScopedLinkTimings fast(Ticks(10));
    CRunningFlag running{true};
    TimeoutRecorder recorder;
    CTimeoutGenerator generator(&running);
    generator.AddListener(&recorder);
    generator.SetTimeout(5); // 5 ticks of 10 ms
    EXPECT_EQ(generator.GetTimeout(), 5);
    const auto started = Clock::now();
    generator.Start();
    ASSERT_TRUE(recorder.WaitFor(1, 2000));
    // Just a lower bound is checked: 5 ticks of 10 ms make 50 ms, while a busy machine may deliver
    // the callback much later.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(50));
    // Still armed: it fires again one interval later.
    ASSERT_TRUE(recorder.WaitFor(2, 2000));
    generator.Stop();
    generator.RemoveListener(&recorder);
}

TEST(TimeoutGenerator, StopDisarmsAndStartBeginsAFreshInterval)
{
    ScopedLinkTimings fast(Ticks(10));
    CRunningFlag running{true};
    TimeoutRecorder recorder;
    CTimeoutGenerator generator(&running);
    generator.AddListener(&recorder);
    generator.SetTimeout(30); // 300 ms
    generator.Start();
    // Restarting while armed pushes the callback back each time.
    for (int i = 0; i < 5; ++i)
    {
        // Each pause is a third of the 300 ms interval, but the five together last 500 ms. A Start
        // that did not begin the interval anew would have fired by then.
        SleepMs(100);
        generator.Start();
    }
    EXPECT_EQ(recorder.Count(), 0);
    generator.Stop();
    // Longer than the 300 ms interval, so a generator still armed would show up in the count.
    SleepMs(400);
    EXPECT_EQ(recorder.Count(), 0);
    generator.Start();
    EXPECT_TRUE(recorder.WaitFor(1, 2000));
    generator.RemoveListener(&recorder);
}

TEST(TimeoutGenerator, ClearedRunningFlagCallsBackEveryTickArmedOrNot)
{
    ScopedLinkTimings fast(Ticks(10));
    CRunningFlag running{false};
    TimeoutRecorder recorder;
    {
        // No timeout set and never armed: the flag alone makes it call back.
        CTimeoutGenerator generator(&running);
        generator.AddListener(&recorder);
        EXPECT_TRUE(recorder.WaitFor(5, 2000));
        generator.RemoveListener(&recorder);
    }
    running = true;
    TimeoutRecorder quiet;
    CTimeoutGenerator generator(&running);
    generator.AddListener(&quiet);
    // Ten ticks pass with the flag set and nothing armed, which must stay silent before the flag
    // is cleared.
    SleepMs(100);
    EXPECT_EQ(quiet.Count(), 0);
    running = false;
    EXPECT_TRUE(quiet.WaitFor(3, 2000));
    generator.RemoveListener(&quiet);
}

TEST(TimeoutGenerator, DestructionWaitsForACallbackInProgressAndIsPrompt)
{
    // The real one-second tick: destruction must not wait it out.
    ScopedLinkTimings normal(Ticks(1000));
    CRunningFlag running{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    struct Slow : CTimeoutGeneratorListener
    {
        std::atomic<bool>* inside;
        std::atomic<bool>* finished;
        void OnTimeout() override
        {
            *inside = true;
            SleepMs(200);
            *finished = true;
        }
    } slow;
    slow.inside = &inside;
    slow.finished = &finished;
    auto* generator = new CTimeoutGenerator(&running);
    generator->AddListener(&slow);
    // Waits until the callback has begun, so that the delete below surely overlaps it.
    while (!inside)
        std::this_thread::yield();
    const auto started = Clock::now();
    delete generator;
    EXPECT_TRUE(finished);
    // The bound lies between the 200 ms the callback sleeps and the 1000 ms tick: waiting for the
    // callback passes, waiting out a tick fails.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(900));
}
