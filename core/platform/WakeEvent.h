#pragma once
// A signal that ends the waits of a thread polling a descriptor, now and
// later: a stopping object sets it once.
#include "platform/ZolvexExport.h"

// Waits up to timeoutMs until one of the two descriptors (either may be -1)
// has bytes or has hung up; true when one has. Sleeps when both are -1.
ZOLVEX_API bool WaitForReadable(int first, int second, unsigned timeoutMs);

class ZOLVEX_API CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    void Signal();
    // Waits up to timeoutMs for the signal, or for bytes on fd when fd is not
    // -1; true when either is there.
    bool Wait(unsigned timeoutMs, int fd = -1);
    bool IsSignalled();

private:
    int mFd = -1;
};
