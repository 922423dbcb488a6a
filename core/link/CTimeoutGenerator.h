#pragma once
// The timer of a stateful protocol: one thread that calls its listeners back
// when an armed wait has run out, and on every tick while the download
// manager's running flag is clear.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "link/LinkTimings.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CTimeoutGeneratorListener
{
public:
    // Called on the generator's thread with its listener lock held.
    virtual void OnTimeout() {}
};

class ZOLVEX_API CTimeoutGenerator
{
    ZOLVEX_DECLARE_ALLOC
public:
    // keepRunning: the outside running flag; it must outlive the generator.
    // A null flag counts as always set.
    explicit CTimeoutGenerator(const CRunningFlag* keepRunning);
    ~CTimeoutGenerator();
    CTimeoutGenerator(const CTimeoutGenerator&) = delete;
    CTimeoutGenerator& operator=(const CTimeoutGenerator&) = delete;

    // The timeout in seconds (ticks of the link timings).
    void SetTimeout(int seconds);
    int GetTimeout();
    // Arms the wait; calling it again restarts the interval.
    void Start();
    // Disarms; a callback in progress is not waited for.
    void Stop();

    void AddListener(CTimeoutGeneratorListener* listener);
    void RemoveListener(CTimeoutGeneratorListener* listener);
    void NotifyListeners();

private:
    void TimeoutThreadFunction();

    std::list<CTimeoutGeneratorListener*> mListeners;
    CCriticalSection mLock;
    std::thread mThread;
    std::atomic<std::int64_t> mTimeoutMs{-1};
    std::atomic<unsigned> mTickMs{1000};
    std::atomic<bool> mRunning{true};
    std::atomic<bool> mThreadEnded{false};
    std::atomic<std::uint64_t> mStartTick{0};
    std::atomic<bool> mArmed{false};
    const CRunningFlag* mKeepRunning;
    // Lets the destructor end the tick's sleep at once.
    std::mutex mWakeLock;
    std::condition_variable mWake;
};
