#include "fleet/FleetTimings.h"

#include <mutex>

namespace
{
std::mutex& TimingsLock()
{
    static std::mutex lock;
    return lock;
}
SFleetTimings& Timings()
{
    static SFleetTimings timings;
    return timings;
}
} // namespace

SFleetTimings GetFleetTimings()
{
    std::lock_guard<std::mutex> guard(TimingsLock());
    return Timings();
}

void SetFleetTimings(const SFleetTimings& timings)
{
    std::lock_guard<std::mutex> guard(TimingsLock());
    Timings() = timings;
}
