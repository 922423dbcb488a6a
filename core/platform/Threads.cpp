/*
 * Supplies the thread id, sleep and tick, and a signal stack that must be destroyed on the thread
 * that created it.
 */
#include "platform/Threads.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

unsigned long GetCurrentThreadIdValue()
{
    return static_cast<unsigned long>(::syscall(SYS_gettid));
}

void SleepMs(unsigned long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t GetTickCountMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CThreadSignalStack::CThreadSignalStack()
{
    stack_t current{};
    // A null first argument only queries. When a stack is already enabled, mMemory stays null,
    // which tells the destructor to leave that stack alone.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const size_t size = 64 * 1024 > static_cast<size_t>(SIGSTKSZ) ? 64 * 1024 : static_cast<size_t>(SIGSTKSZ);
    mMemory = std::malloc(size);
    if (!mMemory)
        return;
    stack_t stack{};
    stack.ss_sp = mMemory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0)
    {
        std::free(mMemory);
        mMemory = nullptr;
    }
}

CThreadSignalStack::~CThreadSignalStack()
{
    if (!mMemory)
        return;
    // Switched off before the memory is freed, or a later signal could run on released memory.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(mMemory);
}
