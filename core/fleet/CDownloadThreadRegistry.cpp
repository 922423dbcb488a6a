/*
 * Keeps the process's download threads in two lists under one lock: the running ones by id, and
 * the ended ones that wait to be joined. A thread cannot join itself, so Remove only moves its
 * record to the second list, and the next Start or the destructor joins it. The instance is made
 * on first use and can be made anew after Destroy.
 */
#include "fleet/CDownloadThreadRegistry.h"

#include "platform/Threads.h"

#include <mutex>
#include <system_error>

ZOLVEX_DEFINE_ALLOC(CDownloadThreadRegistry)

namespace
{
std::mutex gInstanceLock;
CDownloadThreadRegistry* gInstance = nullptr;
} // namespace

CDownloadThreadRegistry* CDownloadThreadRegistry::GetInstance()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (!gInstance)
        gInstance = new CDownloadThreadRegistry();
    return gInstance;
}

void CDownloadThreadRegistry::Destroy()
{
    CDownloadThreadRegistry* instance;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        instance = gInstance;
        gInstance = nullptr;
    }
    delete instance;
}

CDownloadThreadRegistry::~CDownloadThreadRegistry()
{
    // Moved out under the lock but joined without it, since a thread on its way out needs the lock
    // for Remove.
    std::list<std::thread> all;
    {
        CSingleLock guard(mLock);
        for (auto& [id, thread] : mThreads)
            all.push_back(std::move(thread));
        mThreads.clear();
        all.splice(all.end(), mEnded);
    }
    // Owners destroy the registry once no thread runs; these end at once.
    for (std::thread& thread : all)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach(); // a thread cannot wait for itself
}

int CDownloadThreadRegistry::Count()
{
    CSingleLock guard(mLock);
    return static_cast<int>(mThreads.size());
}

bool CDownloadThreadRegistry::HasRoom()
{
    return Count() < MAXIMUM;
}

long long CDownloadThreadRegistry::Start(CScheduleEntry* entry, ThreadRoutine routine, CDownloadManager* manager)
{
    // Called before the lock is taken, so no join of an ended thread is waited for with the lock
    // held.
    JoinEnded();
    CSingleLock guard(mLock);
    // Tested again under the lock, as an answer from HasRoom may be out of date: with five
    // recorded, a sixth gets -1.
    if (static_cast<int>(mThreads.size()) >= MAXIMUM || !routine)
        return -1;
    std::uint32_t id = mNextID++;
    auto* start = new SDownloadThreadStart{manager, entry, id};
    try
    {
        // The new thread waits for this lock before it can remove itself.
        mThreads.emplace_back(id, StartThread(routine, start));
    }
    catch (const std::system_error&)
    {
        // No thread took the start data over, so it is freed here.
        delete start;
        return -1;
    }
    return id;
}

void CDownloadThreadRegistry::Remove(std::uint32_t id)
{
    CSingleLock guard(mLock);
    for (auto record = mThreads.begin(); record != mThreads.end(); ++record)
        if (record->first == id)
        {
            mEnded.push_back(std::move(record->second));
            mThreads.erase(record);
            return;
        }
}

void CDownloadThreadRegistry::JoinEnded()
{
    std::list<std::thread> ended;
    {
        CSingleLock guard(mLock);
        ended.swap(mEnded);
    }
    for (std::thread& thread : ended)
        if (thread.get_id() != std::this_thread::get_id())
            thread.join();
        else
            thread.detach();
}
