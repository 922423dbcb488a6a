/*
 * Keeps one process-wide set of link durations in a guarded holder that is created on first use.
 */
#include "link/LinkTimings.h"

#include "base/GuardedValue.h"

namespace
{
CGuardedValue<SLinkTimings>& Timings()
{
    static CGuardedValue<SLinkTimings> timings;
    return timings;
}
} // namespace

SLinkTimings GetLinkTimings()
{
    return Timings().Get();
}

void SetLinkTimings(const SLinkTimings& timings)
{
    Timings().Set(timings);
}
