/*
 * Keeps the stop request in one lock-free atomic flag; relaxed order is enough because no other
 * data is published through it.
 */
#include "platform/StopRequest.h"

#include <atomic>

namespace
{
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> gStop{false};
} // namespace

void RequestProgramStop()
{
    gStop.store(true, std::memory_order_relaxed);
}

bool ProgramStopRequested()
{
    return gStop.load(std::memory_order_relaxed);
}

void ClearProgramStop()
{
    gStop.store(false, std::memory_order_relaxed);
}
