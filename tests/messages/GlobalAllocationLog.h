#pragma once
// Sees the global operator new and delete of this test program (which it
// replaces), so a test can tell an object made by its class's own allocation
// functions from one made by the global ones.
#include <cstddef>
#include <cstdint>

class ScopedGlobalAllocationLog
{
public:
    // Records the calling thread's global allocations while it lives.
    ScopedGlobalAllocationLog();
    ~ScopedGlobalAllocationLog();
    ScopedGlobalAllocationLog(const ScopedGlobalAllocationLog&) = delete;
    ScopedGlobalAllocationLog& operator=(const ScopedGlobalAllocationLog&) = delete;

    bool Allocated(const void* pointer) const;
    // Takes the address as a number, since the pointer is gone by then.
    bool Released(std::uintptr_t address) const;
    // False when more happened than the log can hold.
    bool Complete() const { return mAllocatedCount <= MAX && mReleasedCount <= MAX; }

    // Not const: GCC takes a const pointer to fresh heap memory for a read of it.
    void AddAllocated(void* pointer);
    void AddReleased(void* pointer);

private:
    static const std::size_t MAX = 4096;
    const void* mAllocated[MAX] = {};
    const void* mReleased[MAX] = {};
    std::size_t mAllocatedCount = 0;
    std::size_t mReleasedCount = 0;
};
