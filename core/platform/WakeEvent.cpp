/*
 * Wraps an eventfd whose counter is raised but never read here, so after one Signal each later
 * Wait returns at once.
 */
#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Threads.h"

CWakeEvent::CWakeEvent() : mFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent()
{
    if (mFd >= 0)
        ::close(mFd);
}

void CWakeEvent::Signal()
{
    if (mFd < 0)
        return;
    const std::uint64_t one = 1;
    // A write refused because the counter is full loses nothing, as the event is then readable
    // already.
    [[maybe_unused]] ssize_t ignored = ::write(mFd, &one, sizeof one);
}

bool CWakeEvent::IsSignalled()
{
    return Wait(0);
}

bool CWakeEvent::Wait(unsigned timeoutMs, int fd)
{
    return WaitForReadable(mFd, fd, timeoutMs);
}

bool WaitForReadable(int first, int second, unsigned timeoutMs)
{
    pollfd watched[2];
    nfds_t count = 0;
    if (first >= 0)
        watched[count++] = pollfd{first, POLLIN, 0};
    if (second >= 0)
        watched[count++] = pollfd{second, POLLIN, 0};
    if (count == 0)
    {
        SleepMs(timeoutMs);
        return false;
    }
    int ready;
    do
        ready = ::poll(watched, count, static_cast<int>(timeoutMs));
    while (ready < 0 && errno == EINTR);
    // poll reports a hang-up or error unasked, so these count as ready too, and the caller meets
    // them at its next read.
    return ready > 0;
}
