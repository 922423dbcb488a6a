#pragma once
// Puts a test clock in place of the system clock for one scope; the test
// sets and steps the time it reads.
#include <atomic>
#include <cstdint>

#include "platform/CTime.h"

class ScopedClock
{
public:
    explicit ScopedClock(CTime start)
    {
        Now().store(start.GetTime());
        SetClock(&Read);
    }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    void Set(CTime time) { Now().store(time.GetTime()); }
    void Step(CTimeSpan span) { Now().fetch_add(span.GetTimeSpan()); }

private:
    static std::atomic<std::int64_t>& Now()
    {
        static std::atomic<std::int64_t> now{0};
        return now;
    }
    static std::int64_t Read() { return Now().load(); }
};
