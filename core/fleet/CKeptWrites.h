#pragma once
// The program's changes that the store has not taken yet, whatever refused
// them (another program's lock, a full disk, a read-only file or folder, an
// I/O error): kept in order, the newest value of each object winning, and
// written by a thread of their own once the store takes them. The store's
// owner does the writing itself; this class keeps the order, the thread and
// the names of what is left.
//
// Locks: the store lock (the owner's, given at construction) is taken before
// the kept writes' own lock, never after.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/CAppSettings.h"
#include "model/CScheduleEntry.h"
#include "platform/Threads.h"

// The fields a list exchange brings that a change of the program may set as
// well (a download reads the vehicle's VIN and plate): written only when the
// change set them. The program's own fields (ticks, stamps, rules) always go.
enum EListedField : unsigned
{
    LISTED_VIN = 1,
    LISTED_PLATE = 2,
};

// One change to write: of an object, or the settings.
struct SKeptWrite
{
    std::string key;
    unsigned long long order = 0;
    // The user whose store takes it.
    std::string user;
    unsigned listedFields = 0;
    // The object as the change left it, for when its entry is gone.
    std::unique_ptr<CSchedulable> object;
    std::unique_ptr<CAppSettings> settings;
    // The entry whose object holds the newest values of the change and
    // whose rules take the ids the store gives.
    const CScheduleEntry* entry = nullptr;
    // Kept from the run before, in the state folder's file.
    bool carried = false;
    // Settings from that file, which keeps no password digest: the stored
    // row's goes in with them.
    bool storedPassword = false;
};

enum class EKeptWrite
{
    Written,
    Kept,
    Failed,
};

// What the kept writes need of the store's owner.
class CKeptWriteStore
{
public:
    virtual ~CKeptWriteStore() = default;
    // Under the store lock: writes it now; Kept while the store does not
    // take it, Failed when no store will. lockWaitMs 0 is the program's own
    // thread, which waits for nothing and opens nothing again.
    virtual EKeptWrite WriteToStore(SKeptWrite& write, unsigned lockWaitMs) = 0;
    // Under the store lock: "<file>, which <why it takes no writes now>".
    virtual std::string WhyNotWritten() = 0;
    // For the user's status log.
    virtual void TellKeptNotice(const std::string& text) = 0;
    // With no lock held, on the writer's thread, when KeepRetry asked for it
    // and nothing is kept before it: the work the store refused (a list
    // merge) is tried again; it asks again when still refused.
    virtual void RetryRefused() {}
};

class CKeptWrites
{
public:
    CKeptWrites(CKeptWriteStore& store, CCriticalSection& storeLock);
    // Stops the writer; what is left goes unnamed (Finish names it).
    ~CKeptWrites();
    CKeptWrites(const CKeptWrites&) = delete;
    CKeptWrites& operator=(const CKeptWrites&) = delete;

    // The order of a change made now; taken under the lock that orders the
    // changes themselves.
    unsigned long long NextOrder() { return ++mOrder; }
    // The same for a change of an object that sets listed fields: until it
    // is written, every write of that object carries them, a newer one that
    // goes in before it too.
    unsigned long long NextOrder(const std::string& key, unsigned listedFields);
    // Written at once when the store lock is free and nothing is kept before
    // it; otherwise kept for the writer. After Finish: written now, or named
    // and Failed.
    EKeptWrite Write(SKeptWrite write);
    // Tries the kept writes for up to waitMs more, then stops the writer:
    // what is left is returned by name (and written to the debug output),
    // or, with left, handed over there unnamed.
    std::vector<std::string> Finish(unsigned waitMs, std::vector<SKeptWrite>* left = nullptr);
    // The kept writes not yet written.
    size_t Count();
    // Their names, in order.
    std::vector<std::string> Names();
    // A write kept from the run before takes the entry made for its object
    // since, whose rules then take the ids the store gives.
    void SetEntry(const std::string& key, const CScheduleEntry* entry);
    bool SettingsKept();
    // Under the store lock, before another user's store opens: the kept
    // writes go now or are named as lost.
    void Settle();
    // Under the store lock, once another store is open.
    void StoreOpened();
    // The writer calls the store's RetryRefused after the kept writes, and
    // again after each pause while it asks.
    void KeepRetry();
    static std::string Name(const SKeptWrite& write);

private:
    // Under the store lock.
    EKeptWrite TryWrite(SKeptWrite& write, unsigned lockWaitMs);
    // Keeps it in order; an older value of the same object goes into it.
    void Keep(SKeptWrite write);
    // Under the kept lock.
    void StartWriter();
    void WriterLoop();
    // Under the kept lock: the newer write of the same object takes the
    // older one's fields.
    static void Absorb(SKeptWrite& newer, const SKeptWrite& older);

    CKeptWriteStore& mStore;
    CCriticalSection& mStoreLock;
    std::atomic<unsigned long long> mOrder{0};
    std::mutex mLock;
    std::condition_variable mWake;
    std::list<SKeptWrite> mKept;
    // The kept write the writer is trying now.
    bool mWriting = false;
    std::string mWritingKey;
    std::string mWritingName;
    bool mStop = false;
    bool mRetryWaiting = false;
    std::chrono::steady_clock::time_point mFinishBy;
    bool mStarted = false;
    std::thread mWriter;
    // The order of the last value written of each object, under the store
    // lock: an older one found later is not written over it.
    std::map<std::string, unsigned long long> mWrittenOrder;
    // Under the kept lock: the listed fields of the changes not yet written,
    // by object, with their orders.
    std::map<std::string, std::vector<std::pair<unsigned long long, unsigned>>> mWaitingFields;
};
