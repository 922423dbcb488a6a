#pragma once
// Threads, sleeps, locks and the millisecond tick.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ZolvexExport.h"

// Locks are re-entrant for their holder, as the callers expect.
using CCriticalSection = std::recursive_mutex;
using CSingleLock = std::lock_guard<std::recursive_mutex>;

// The kernel's id of the calling thread.
ZOLVEX_API unsigned long GetCurrentThreadIdValue();
ZOLVEX_API void SleepMs(unsigned long milliseconds);
// Milliseconds of a steady clock; only differences mean anything.
ZOLVEX_API std::uint64_t GetTickCountMs();

// Gives the calling thread an alternate signal stack for its lifetime, so
// that the crash handler can report a stack overflow on it too. A thread that
// has one already keeps it.
class ZOLVEX_API CThreadSignalStack
{
public:
    CThreadSignalStack();
    ~CThreadSignalStack();
    CThreadSignalStack(const CThreadSignalStack&) = delete;
    CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

private:
    void* mMemory = nullptr;
};

// Starts a thread as std::thread does; the thread runs on with an alternate
// signal stack, freed when it ends. Every thread of the library and the
// program starts through here.
template <typename Function, typename... Arguments>
std::thread StartThread(Function&& function, Arguments&&... arguments)
{
    return std::thread(
        [](auto&& call, auto&&... values) {
            CThreadSignalStack stack;
            std::invoke(std::move(call), std::move(values)...);
        },
        std::forward<Function>(function), std::forward<Arguments>(arguments)...);
}
