/*
 * Replaces the program's global operator new and delete with versions over malloc and free that
 * report each pointer to the log active on the calling thread. A ScopedGlobalAllocationLog
 * registers itself in tLog on construction and clears it on destruction; without one, the
 * operators just allocate and free. The log writes into fixed arrays, so recording does not
 * allocate and cannot re-enter these operators.
 */
#include "GlobalAllocationLog.h"

#include <cstdlib>
#include <new>

namespace
{
// One log per thread at a time: a second one takes over, and when it ends none is active.
thread_local ScopedGlobalAllocationLog* tLog = nullptr;

void* Allocate(std::size_t size)
{
    // malloc(0) may return null, which operator new would take for exhausted memory; asking for
    // one byte avoids that.
    void* pointer = std::malloc(size ? size : 1);
    if (pointer && tLog)
        tLog->AddAllocated(pointer);
    return pointer;
}

void Release(void* pointer)
{
    // Recorded before free, while the pointer value may still be used.
    if (pointer && tLog)
        tLog->AddReleased(pointer);
    std::free(pointer);
}
} // namespace

ScopedGlobalAllocationLog::ScopedGlobalAllocationLog()
{
    tLog = this;
}

ScopedGlobalAllocationLog::~ScopedGlobalAllocationLog()
{
    tLog = nullptr;
}

bool ScopedGlobalAllocationLog::Allocated(const void* pointer) const
{
    for (std::size_t i = 0; i < mAllocatedCount && i < MAX; ++i)
        if (mAllocated[i] == pointer)
            return true;
    return false;
}

bool ScopedGlobalAllocationLog::Released(std::uintptr_t address) const
{
    for (std::size_t i = 0; i < mReleasedCount && i < MAX; ++i)
        if (reinterpret_cast<std::uintptr_t>(mReleased[i]) == address)
            return true;
    return false;
}

void ScopedGlobalAllocationLog::AddAllocated(void* pointer)
{
    if (mAllocatedCount < MAX)
        mAllocated[mAllocatedCount] = pointer;
    // Counts on past MAX although nothing more is stored, which is how Complete can tell that
    // entries were lost.
    ++mAllocatedCount;
}

void ScopedGlobalAllocationLog::AddReleased(void* pointer)
{
    if (mReleasedCount < MAX)
        mReleased[mReleasedCount] = pointer;
    ++mReleasedCount;
}

// The replaceable global forms, all over malloc and free so that every pair matches.
void* operator new(std::size_t size)
{
    void* pointer = Allocate(size);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* pointer) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}
