#pragma once
// Threads, sleeps, locks and the millisecond tick.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/ZolvexExport.h"

// Locks are re-entrant for their holder, as the callers expect.
using CCriticalSection = std::recursive_mutex;
using CSingleLock = std::lock_guard<std::recursive_mutex>;

// The kernel's id of the calling thread.
ZOLVEX_API unsigned long GetCurrentThreadIdValue();
ZOLVEX_API void SleepMs(unsigned long milliseconds);
// Milliseconds of a steady clock; only differences mean anything.
ZOLVEX_API std::uint64_t GetTickCountMs();
