#pragma once
// The process-wide record of running download threads: at most five at a
// time. A thread removes itself when it ends; the registry joins it later,
// so no thread is ever detached.
#include <cstdint>
#include <list>
#include <thread>
#include <utility>

#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CDownloadManager;
class CScheduleEntry;

// What a download thread is given: its manager, its entry and its own id in
// the registry. The thread frees it.
struct SDownloadThreadStart
{
    CDownloadManager* manager;
    CScheduleEntry* entry;
    std::uint32_t id;
};

class CDownloadThreadRegistry
{
    ZOLVEX_DECLARE_ALLOC
public:
    using ThreadRoutine = void (*)(SDownloadThreadStart* start);
    static constexpr int MAXIMUM = 5;

    static CDownloadThreadRegistry* GetInstance();
    // Joins what is still recorded, then forgets the instance.
    static void Destroy();

    int Count();
    bool HasRoom();
    // The new thread's id, or -1 without room or when no thread could be
    // made. The thread is recorded before it can remove itself.
    long long Start(CScheduleEntry* entry, ThreadRoutine routine, CDownloadManager* manager);
    // Called by the thread itself as its last step.
    void Remove(std::uint32_t id);

private:
    CDownloadThreadRegistry() = default;
    ~CDownloadThreadRegistry();
    // Joins the threads that have removed themselves; never the caller.
    void JoinEnded();

    CCriticalSection mLock;
    std::list<std::pair<std::uint32_t, std::thread>> mThreads;
    std::list<std::thread> mEnded;
    std::uint32_t mNextID = 1;
};
