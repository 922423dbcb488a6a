#pragma once
// Shortens the vehicle link's waits for one test and restores them after.
#include "link/LinkTimings.h"

class ScopedLinkTimings
{
public:
    explicit ScopedLinkTimings(const SLinkTimings& timings) : mPrevious(GetLinkTimings()) { SetLinkTimings(timings); }
    ~ScopedLinkTimings() { SetLinkTimings(mPrevious); }
    ScopedLinkTimings(const ScopedLinkTimings&) = delete;
    ScopedLinkTimings& operator=(const ScopedLinkTimings&) = delete;

    // Every wait a few milliseconds long; the connect pause stays as given.
    static SLinkTimings Fast()
    {
        SLinkTimings timings;
        timings.timeoutTickMs = 20;
        timings.receivePollMs = 50;
        timings.processingPollMs = 50;
        timings.stopWaitStepMs = 20;
        timings.sendRetryPauseMs = 5;
        timings.sendWaitMs = 100;
        return timings;
    }

private:
    SLinkTimings mPrevious;
};
