/*
 * Takes changes meant for the store and either writes them on the caller's thread or queues them
 * for one background writer, which retries until the store takes them or the program ends. Write
 * and the writer both go through TryWrite, which uses per-object order numbers to skip outdated
 * values and to add fields of older changes still waiting. The queue, the flags and the waiting
 * fields are guarded by mLock, while mWrittenOrder relies on the store lock. Settle empties the
 * queue before a user switch, and Finish stops the writer and deals with what is left.
 */
#include "fleet/CKeptWrites.h"

#include <algorithm>

#include "fleet/FleetTimings.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "platform/DebugOutput.h"

// Both references are kept, so the store and its lock must outlive this object. No thread runs
// until something is kept or a retry is asked for.
CKeptWrites::CKeptWrites(CKeptWriteStore& store, CCriticalSection& storeLock) : mStore(store), mStoreLock(storeLock)
{
}

CKeptWrites::~CKeptWrites()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // After Finish its deadline stands. Otherwise the deadline is now, so the writer ends at
        // its next check; a write it is trying is completed first.
        if (!mStop)
        {
            mStop = true;
            mFinishBy = std::chrono::steady_clock::now();
        }
        mWake.notify_all();
    }
    if (mWriter.joinable())
        mWriter.join();
}

std::string CKeptWrites::Name(const SKeptWrite& write)
{
    if (write.settings)
        return "the settings";
    if (auto vehicle = dynamic_cast<const CVehicle*>(write.object.get()))
        return "vehicle " + std::to_string(vehicle->GetID()) + " (" + vehicle->GetName() + ")";
    if (auto driver = dynamic_cast<const CDriver*>(write.object.get()))
        return "driver " + std::to_string(driver->GetID()) + " (" + driver->GetName() + " " + driver->GetSurname() +
               ")";
    // Reached when the write holds neither a vehicle nor a driver; a null object fails both casts
    // and ends here too.
    return write.key;
}

EKeptWrite CKeptWrites::Write(SKeptWrite write)
{
    bool behind;
    bool stopped;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // With earlier writes still queued, this one must queue as well, or it would overtake
        // them.
        behind = !mKept.empty();
        stopped = mStop;
    }
    // No writer takes what is kept any more (the program is ending): the
    // change is written now, or named.
    if (stopped)
    {
        CSingleLock guard(mStoreLock);
        const EKeptWrite result = TryWrite(write, GetFleetTimings().keptWriteLockWaitMs);
        if (result != EKeptWrite::Kept)
            return result;
        const std::string text = "Not written to the database " + mStore.WhyNotWritten() + ": " + Name(write);
        DebugOutput(text + "\n");
        mStore.TellKeptNotice(text);
        return EKeptWrite::Failed;
    }
    std::unique_lock<CCriticalSection> store(mStoreLock, std::defer_lock);
    // Only tried, not waited for: the caller may be a thread that must not stall while another one
    // works on the store.
    if (!behind)
        store.try_lock();
    if (!store.owns_lock())
    {
        Keep(std::move(write));
        return EKeptWrite::Kept;
    }
    const EKeptWrite result = TryWrite(write, 0);
    // Still under the store lock, so the writer cannot start on the queue between the refusal and
    // the queuing.
    if (result == EKeptWrite::Kept)
        Keep(std::move(write));
    return result;
}

unsigned long long CKeptWrites::NextOrder(const std::string& key, unsigned listedFields)
{
    const unsigned long long order = NextOrder();
    if (listedFields != 0)
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Noted before the change reaches Write, so a newer write of the same object that gets
        // there first still finds these fields.
        mWaitingFields[key].emplace_back(order, listedFields);
    }
    return order;
}

EKeptWrite CKeptWrites::TryWrite(SKeptWrite& write, unsigned lockWaitMs)
{
    auto written = mWrittenOrder.find(write.key);
    // A newer value of the object went in already, and carried its fields.
    if (written != mWrittenOrder.end() && write.order < written->second)
        return EKeptWrite::Written;
    {
        // An older change not written yet (kept, or still on its way here)
        // goes in with this one: written after it, it would be skipped.
        std::lock_guard<std::mutex> guard(mLock);
        // If change 4 set the VIN (1) and change 6 the plate (2), writing 6 first sends fields 3.
        // Changes with a higher order are left out, since this copy may not hold their values.
        if (auto waiting = mWaitingFields.find(write.key); waiting != mWaitingFields.end())
            for (const auto& [order, fields] : waiting->second)
                if (order <= write.order)
                    write.listedFields |= fields;
    }
    const EKeptWrite result = mStore.WriteToStore(write, lockWaitMs);
    if (result == EKeptWrite::Written)
        mWrittenOrder[write.key] = write.order;
    // A failed write is settled too, as it is not tried again. A kept one leaves its fields
    // waiting for the next attempt.
    if (result != EKeptWrite::Kept)
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (auto waiting = mWaitingFields.find(write.key); waiting != mWaitingFields.end())
        {
            const unsigned long long upTo = write.order;
            std::erase_if(waiting->second, [upTo](const auto& change) { return change.first <= upTo; });
            if (waiting->second.empty())
                mWaitingFields.erase(waiting);
        }
    }
    return result;
}

// Object values are not merged, since the newer copy already has them. The carried mark must
// survive, because the store's owner uses it to see that a change from the last run has gone in.
void CKeptWrites::Absorb(SKeptWrite& newer, const SKeptWrite& older)
{
    newer.listedFields |= older.listedFields;
    newer.carried = newer.carried || older.carried;
    if (!newer.entry)
        newer.entry = older.entry;
}

void CKeptWrites::Keep(SKeptWrite write)
{
    std::lock_guard<std::mutex> guard(mLock);
    for (auto kept = mKept.begin(); kept != mKept.end(); ++kept)
        if (kept->key == write.key)
        {
            // The queue holds one write per key. A late older one only adds its fields to the
            // newer one, which keeps its place.
            if (kept->order > write.order)
            {
                Absorb(*kept, write);
                return;
            }
            Absorb(write, *kept);
            mKept.erase(kept);
            // The erase has invalidated the iterator, so the loop must end here.
            break;
        }
    // Into queued orders 2, 5 and 9, a write of order 7 goes before 9.
    auto place =
        std::find_if(mKept.begin(), mKept.end(), [&](const SKeptWrite& kept) { return kept.order > write.order; });
    mKept.insert(place, std::move(write));
    StartWriter();
    mWake.notify_all();
}

void CKeptWrites::StartWriter()
{
    // Called with mLock held, which makes the check and the start one step: the thread is started
    // at most once, and not after a stop.
    if (!mStarted && !mStop)
    {
        mStarted = true;
        mWriter = std::thread(&CKeptWrites::WriterLoop, this);
    }
}

void CKeptWrites::StoreOpened()
{
    // Keys such as "vehicle 5" recur in another store, where the old order numbers would make
    // valid writes look outdated.
    mWrittenOrder.clear();
    std::lock_guard<std::mutex> guard(mLock);
    mWaitingFields.clear();
}

void CKeptWrites::KeepRetry()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mStop)
        return;
    mRetryWaiting = true;
    StartWriter();
    mWake.notify_all();
}

// Each round handles the oldest kept write, or the refused work when no write is queued. mLock is
// held except during store work and waits.
void CKeptWrites::WriterLoop()
{
    std::unique_lock<std::mutex> kept(mLock);
    while (true)
    {
        mWake.wait(kept, [this] { return !mKept.empty() || mRetryWaiting || mStop; });
        // Ends when nothing is left to do, or when a stop was asked for and its deadline has
        // passed, even with writes still queued.
        if ((mKept.empty() && !mRetryWaiting) || (mStop && std::chrono::steady_clock::now() >= mFinishBy))
            return;
        const SFleetTimings timings = GetFleetTimings();
        if (mKept.empty())
        {
            // What the store refused besides the changes: nothing of it is
            // finished at the end.
            if (mStop)
                return;
            // Cleared before the call, so finding it set afterwards means KeepRetry was called
            // again meanwhile. mLock is released because KeepRetry takes it.
            mRetryWaiting = false;
            kept.unlock();
            mStore.RetryRefused();
            kept.lock();
            if (!mRetryWaiting)
                continue;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings.keptWriteRetryMs);
            // A change kept meanwhile is tried at once.
            mWake.wait_until(kept, until, [this] { return mStop || !mKept.empty(); });
            continue;
        }
        // Released first to keep the lock order: store lock, then mLock.
        kept.unlock();
        {
            // Taken off the list only under the store lock, and back on it
            // before that goes: a user switch settles every kept write.
            CSingleLock store(mStoreLock);
            kept.lock();
            // Settle may have emptied the queue while neither lock was held.
            if (mKept.empty())
                continue;
            SKeptWrite write = std::move(mKept.front());
            mKept.pop_front();
            mWriting = true;
            mWritingKey = write.key;
            // Count, Names and SettingsKept read these copies while the write itself is off the
            // queue.
            mWritingName = Name(write);
            kept.unlock();
            const EKeptWrite result = TryWrite(write, timings.keptWriteLockWaitMs);
            kept.lock();
            mWriting = false;
            if (result != EKeptWrite::Kept)
                continue;
            // Back in front, or into a newer value of it that came meanwhile.
            auto newer = std::find_if(
                mKept.begin(), mKept.end(), [&](const SKeptWrite& other) { return other.key == write.key; });
            if (newer == mKept.end())
                mKept.push_front(std::move(write));
            else
                Absorb(*newer, write);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings.keptWriteRetryMs);
        // With a retry pause of 5000 ms but 2000 ms left to finish, it waits 2000 ms, and the
        // check at the top then ends the loop.
        if (mStop)
            until = std::min(until, mFinishBy);
        // The end of the program wakes it for one more try at once.
        const bool stopped = mStop;
        // Comparing with the state at the start of the pause keeps an earlier stop from ending it
        // at once; newly kept writes do not shorten it either.
        mWake.wait_until(kept, until, [this, stopped] { return mStop != stopped; });
    }
}

void CKeptWrites::Settle()
{
    std::list<SKeptWrite> kept;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The caller's store lock means the writer has no write in hand, so this takes them all.
        kept.swap(mKept);
    }
    std::string lost;
    // Once the store refuses one, the rest is not tried.
    bool refused = false;
    // If the second of three is refused, the second and third are named as lost.
    for (SKeptWrite& write : kept)
        if (refused || (refused = TryWrite(write, GetFleetTimings().keptWriteLockWaitMs) == EKeptWrite::Kept))
            lost += (lost.empty() ? "" : ", ") + Name(write);
    if (lost.empty())
        return;
    const std::string text =
        "Not written to the database " + mStore.WhyNotWritten() + ", before another user signed in: " + lost;
    DebugOutput(text + "\n");
    mStore.TellKeptNotice(text);
}

std::vector<std::string> CKeptWrites::Finish(unsigned waitMs, std::vector<SKeptWrite>* handed)
{
    std::list<SKeptWrite> left;
    {
        std::unique_lock<std::mutex> kept(mLock);
        // A second call keeps the first deadline.
        if (!mStop)
        {
            mStop = true;
            mFinishBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        }
        mWake.notify_all();
        // The writer needs mLock to end, so joining with it held would deadlock.
        kept.unlock();
        if (mWriter.joinable())
            mWriter.join();
        kept.lock();
        left.swap(mKept);
    }
    if (handed)
    {
        for (SKeptWrite& write : left)
            handed->push_back(std::move(write));
        return {};
    }
    if (left.empty())
        return {};
    std::string names;
    for (const SKeptWrite& write : left)
        names += (names.empty() ? "" : ", ") + Name(write);
    std::string why;
    {
        // Taken only after mLock is released, in keeping with the lock order.
        CSingleLock guard(mStoreLock);
        why = mStore.WhyNotWritten();
    }
    const std::string text = "Not written to the database " + why + ": " + names;
    DebugOutput(text + "\n");
    return {text};
}

size_t CKeptWrites::Count()
{
    std::lock_guard<std::mutex> guard(mLock);
    // The one being tried counts unless a newer value of it is kept.
    const bool writing = mWriting && std::none_of(mKept.begin(), mKept.end(), [this](const SKeptWrite& write) {
        return write.key == mWritingKey;
    });
    // Two queued and a third object being tried give 3; if one of the two is a newer value of that
    // object, 2.
    return mKept.size() + (writing ? 1 : 0);
}

std::vector<std::string> CKeptWrites::Names()
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::string> names;
    for (const SKeptWrite& write : mKept)
        names.push_back(Name(write));
    if (mWriting && std::none_of(mKept.begin(), mKept.end(),
                        [this](const SKeptWrite& write) { return write.key == mWritingKey; }))
        names.push_back(mWritingName);
    return names;
}

void CKeptWrites::SetEntry(const std::string& key, const CScheduleEntry* entry)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Entries already set are left alone; the pointer is stored, not owned.
    for (SKeptWrite& write : mKept)
        if (write.key == key && write.carried && !write.entry)
            write.entry = entry;
}

bool CKeptWrites::SettingsKept()
{
    std::lock_guard<std::mutex> guard(mLock);
    // mWritingKey keeps its value after a try, so mWriting must be checked with it.
    if (mWriting && mWritingKey == "settings")
        return true;
    return std::any_of(mKept.begin(), mKept.end(), [](const SKeptWrite& write) { return write.settings != nullptr; });
}
