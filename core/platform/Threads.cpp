#include "platform/Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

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
