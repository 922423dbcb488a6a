#include "link/LinkTimings.h"

#include <mutex>

namespace
{
std::mutex& TimingsLock()
{
    static std::mutex lock;
    return lock;
}
SLinkTimings& Timings()
{
    static SLinkTimings timings;
    return timings;
}
} // namespace

SLinkTimings GetLinkTimings()
{
    std::lock_guard<std::mutex> guard(TimingsLock());
    return Timings();
}

void SetLinkTimings(const SLinkTimings& timings)
{
    std::lock_guard<std::mutex> guard(TimingsLock());
    Timings() = timings;
}
