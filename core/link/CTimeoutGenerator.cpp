/*
 * Runs one thread that wakes once per tick, compares the time since Start with the timeout and
 * calls the listeners when it has passed. The setters only change atomics, so a new value counts
 * from the next check. Callbacks run under mLock, so RemoveListener on another thread waits for a
 * delivery in progress.
 */
#include "link/CTimeoutGenerator.h"

#include "platform/Threads.h"

#include <algorithm>
#include <chrono>

ZOLVEX_DEFINE_ALLOC(CTimeoutGenerator)

CTimeoutGenerator::CTimeoutGenerator(const CRunningFlag* keepRunning) : mKeepRunning(keepRunning)
{
    mTickMs = GetLinkTimings().timeoutTickMs;
    mThread = StartThread([this] { TimeoutThreadFunction(); });
}

CTimeoutGenerator::~CTimeoutGenerator()
{
    {
        // Changed under the lock so that the thread cannot miss the notify between its test and
        // its sleep.
        std::lock_guard<std::mutex> guard(mWakeLock);
        mRunning = false;
    }
    mWake.notify_all();
    // Joining also waits for a callback in progress.
    if (mThread.joinable())
        mThread.join();
    CSingleLock lock(mLock);
    mListeners.clear();
}

void CTimeoutGenerator::SetTimeout(int seconds)
{
    // With a tick of 1000, 30 seconds give 30000. Widening first keeps large values from
    // overflowing 32 bits.
    mTimeoutMs = static_cast<std::int64_t>(seconds) * mTickMs.load();
}

int CTimeoutGenerator::GetTimeout()
{
    return static_cast<int>(mTimeoutMs / std::max(1u, mTickMs.load()));
}

void CTimeoutGenerator::Start()
{
    // Set before arming, or the thread could measure from an old start and fire at once.
    mStartTick = GetTickCountMs();
    mArmed = true;
}

void CTimeoutGenerator::Stop()
{
    mArmed = false;
}

void CTimeoutGenerator::AddListener(CTimeoutGeneratorListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

void CTimeoutGenerator::RemoveListener(CTimeoutGeneratorListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

void CTimeoutGenerator::NotifyListeners()
{
    CSingleLock lock(mLock);
    for (CTimeoutGeneratorListener* listener : mListeners)
        listener->OnTimeout();
}

void CTimeoutGenerator::TimeoutThreadFunction()
{
    while (mRunning)
    {
        if (mKeepRunning && !mKeepRunning->load())
            NotifyListeners();

        const std::int64_t timeout = mTimeoutMs;
        if (mArmed && timeout != -1)
        {
            const std::uint64_t now = GetTickCountMs();
            if (mStartTick > now)
                mStartTick = now;
            if (static_cast<std::int64_t>(now - mStartTick) > timeout)
            {
                NotifyListeners();
                // The wait stays armed, so it runs out again after another interval until Stop is
                // called.
                mStartTick = now;
            }
        }

        std::unique_lock<std::mutex> wait(mWakeLock);
        mWake.wait_for(wait, std::chrono::milliseconds(mTickMs.load()), [this] { return !mRunning; });
    }
    mThreadEnded = true;
}
