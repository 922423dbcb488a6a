/*
 * Keeps one shared set of pauses in a function-local static, made at first use and reached through
 * CGuardedValue.
 */
#include "fleet/FleetTimings.h"

#include "base/GuardedValue.h"

namespace
{
CGuardedValue<SFleetTimings>& Timings()
{
    static CGuardedValue<SFleetTimings> timings;
    return timings;
}
} // namespace

SFleetTimings GetFleetTimings()
{
    return Timings().Get();
}

void SetFleetTimings(const SFleetTimings& timings)
{
    Timings().Set(timings);
}
