#pragma once
// The schedule entries, one per vehicle and driver, and the per-user store
// behind them. It merges every fleet-list exchange, hands out the next
// queued download in round robin while the company card serves one
// authentication at a time, and saves what the program edits (through the
// kept writes, CKeptWrites, while the store refuses it).
//
// Locks, outermost first: the store lock (the store pointer and every store
// call), the store's own lock (held through the merge's transaction), then
// the entries lock (the list, the round-robin key and every entry's object),
// under which no store call is made; the kept writes' own lock comes after
// the store lock. Notifications are made with none held, the listener lock
// included: it guards only the list.
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fleet/CKeptWrites.h"
#include "fleet/CScheduleListener.h"
#include "fleet/FleetListRecords.h"
#include "model/CAppSettings.h"
#include "model/CDriver.h"
#include "model/CScheduleEntry.h"
#include "model/CVehicle.h"
#include "model/ModelTypes.h"
#include "platform/CTime.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"
#include "store/CTachoDatabaseListener.h"

class CTachoDatabase;

// What is told of an entry, read in one go under the entries lock: a rule
// edit may replace the planned job and a list merge rewrite the object.
struct SEntrySnapshot
{
    std::unique_ptr<CSchedulable> object;
    bool hasNextJob = false;
    CTime nextStart;
    // The entry's current job; jobs live as long as their entry.
    CDownloadJob* job = nullptr;
};

// What the store told of its troubles, to be passed on by a thread that
// holds no lock.
struct SDatabaseNotice
{
    bool messageBox;
    std::string text;
};

class CSchedule : private CTachoDatabaseListener, private CKeptWriteStore
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSchedule();
    ~CSchedule();
    CSchedule(const CSchedule&) = delete;
    CSchedule& operator=(const CSchedule&) = delete;

    void AddListener(CScheduleListener* listener);
    void RemoveListener(CScheduleListener* listener);

    // A new copy of the stored settings, which the caller deletes; opens the
    // last known user's store first when none is open. Null without a store.
    // Once the settings are known, a store that cannot be read now, or is
    // busy with another thread, gives them as known, without waiting.
    // user, when given, is the user switch the settings belong to.
    CAppSettings* GetAppSettings(unsigned* user = nullptr);
    // Switches to the database of the user the settings name when it is not
    // the open one, then writes them. Keeps no pointer. A switch to another
    // user drops the whole fleet: the next exchange is a first one again.
    // For the open user's store the settings are known at once and written
    // as the program's other changes are.
    void SetAppSettings(CAppSettings* settings);

    // What the program changes is written at once when the store is free;
    // while the store refuses it (another program's lock, a full disk, a
    // read-only file or folder...), or another thread uses it, the change is
    // kept (CKeptWrites) and written once the store takes it, on top of the
    // newest values the entry and the store hold then.
    // Tries the kept writes for up to waitMs more, then stops the writer:
    // what is left is returned by name (and written to the debug output).
    // With keepForNextStart (a stop signal, where no one can be asked) what
    // is left goes into a file of the state folder instead, written into
    // the store when it is next opened; the lines say where.
    std::vector<std::string> FinishKeptWrites(unsigned waitMs, bool keepForNextStart = false);
    // The kept writes not yet written.
    size_t KeptWriteCount();
    // Their names; why, when given and the store is free to ask, why the
    // store does not take them ("<file>, which ...").
    std::vector<std::string> KeptWriteNames(std::string* why = nullptr);
    CTime GetInstallationDateOfVehicle(int id);
    // Jobs are not stored while the system runs.
    void SaveJob(CDownloadJob* job);

    // Merges one list exchange into the entries and the store, all saves in
    // one store transaction. Lists the store refuses (held, not opened, or
    // failing its writes) are kept, the newest only, and merged once it
    // takes writes again, unless newer lists or another user came first. Each record refreshes its existing entry; an
    // entry is added only for an id that has none, so a repeated id or a
    // missing store never gives a second entry. The entries change only once
    // the store has committed: a failed statement or commit rolls the whole
    // merge back, leaves the entries as they were and returns false.
    // With user, nothing is merged after a user switch other than that one.
    bool Sync(const std::list<SVehicleDescription>* vehicles, const std::list<SDriverDescription>* drivers,
        std::string databasePath, const unsigned* user = nullptr);
    // Sync for lists fetched with the settings of that user switch
    // (GetAppSettings); false, and nothing merged, after another switch.
    bool SyncForUser(unsigned user, const std::list<SVehicleDescription>* vehicles,
        const std::list<SDriverDescription>* drivers, std::string databasePath);
    // The entry belongs to the fleet of that user switch.
    bool IsCurrentEntry(const CScheduleEntry* entry, unsigned user);
    // No user switch since that one.
    bool IsUserSwitch(unsigned user) const { return user == mUserSwitch; }
    // Settings naming this user would switch to another user's store.
    bool IsSwitchTo(const std::string& user);
    void AddEntry(CScheduleEntry* entry);
    CScheduleEntry* FindEntry(Download_Type type, int id);
    // GetNextPendingEntry chooses this entry ahead of the round-robin turn,
    // after those put there before it, for as long as it stays queued.
    void PutFirstInTurn(Download_Type type, int id);
    // It waits in the turn again, as a download held back for a while does.
    void LeaveFirstInTurn(Download_Type type, int id);
    CSchedulable* GetSchedulable(Download_Type type, int id);
    // Copies the fields a list exchange may change into the entry of the
    // same kind and id; that entry, or null.
    CScheduleEntry* RefreshEntry(CSchedulable* object);
    // The next queued entry after the last one handed out, or null while the
    // card is busy with an authentication or a download of the same unit.
    CScheduleEntry* GetNextPendingEntry();
    int EntryCount();

    void RequestDetails(Download_Type type, int id);
    void RequestHistory(Download_Type type, int id);

    // A copy of the entry's object taken under the entries lock, for a
    // download thread to read while a list exchange may rewrite the entry;
    // the caller deletes it. Null without an object.
    CSchedulable* CopySchedulable(CScheduleEntry* entry);
    // False, and nothing taken, for a null entry or one without an object.
    bool SnapshotEntry(CScheduleEntry* entry, SEntrySnapshot& snapshot);
    // The vehicle's tachograph is no longer taken as ready; the store keeps
    // its value until the vehicle is next saved.
    void ForgetTachoInited(int vehicleID, const CScheduleEntry* by = nullptr);

    void StoreVehicleVIN(int id, std::string vin);
    void StoreVehicleLicensePlate(int id, std::string plate);
    // A download passes its entry: nothing is changed once that entry has
    // gone with a user switch.
    void StoreLastAuthentication(int id, CTime time, const CScheduleEntry* by = nullptr);
    void StoreVehicleTachoKind(int id, ETachoKind kind);
    void StoreTachoInited(int id, const CScheduleEntry* by = nullptr);
    void StoreVehicleAutoDownloadState(int id, bool on);
    void StoreVehicleAutoExportState(int id, bool on);
    void StoreDriverAutoDownloadState(int id, bool on);
    void StoreDriverAutoExportState(int id, bool on);

    void AddRule(Download_Type type, int id, Planning_Type planningType, int hour, int minute, int second, int day,
        std::string downloadType);
    void RemoveRules(Download_Type type, int id, std::list<int> ruleIDs);

    // The store's notices since the last call, oldest first.
    std::vector<SDatabaseNotice> TakeDatabaseNotices();
    // True while the user's store is held by another program, or cannot be
    // opened now; each call tries to open it again first. path, when given,
    // names the file; why, the cause when it cannot be opened (empty while
    // held).
    bool DatabaseInUse(std::string* path, std::string* why = nullptr);

private:
    // The store calls these with its locks held: the notices wait for TakeDatabaseNotices.
    void OnDatabaseUnreadable(std::string text) override;
    void OnDatabaseMessage(std::string text) override;

    // An event to tell once the locks are released.
    using Event = std::pair<bool /* added */, CScheduleEntry*>;
    // The work of one merge until its store transaction has ended.
    struct SMerge;

    void OpenDatabase(const std::string& user);
    // Under the store lock, once it is open: the changes kept in the state
    // folder when the program was last stopped go in, or are kept.
    void LoadCarried();
    // Under the store lock: a change kept from the run before went in.
    void CarriedWritten(const SKeptWrite& write);
    // Under the store lock: the stored password digest into these settings;
    // false when the stored settings cannot be read.
    bool StoredPasswordInto(CAppSettings& settings);
    // Under the store lock: notes whether another program holds the store.
    void NoteHeldNow();
    CScheduleEntry* FindEntryLocked(Download_Type type, int id);
    bool SaveObject(CSchedulable* object);
    void AppendEntry(CScheduleEntry* entry);
    // The entry for a stored object: its last job, its plan; the caller
    // appends it.
    CScheduleEntry* MakeEntry(CSchedulable* object);
    // A save of the merge; false when the store failed.
    bool SaveMerged(SMerge& merge, CSchedulable* object);
    // Puts the merge's new entries and changed objects into the schedule.
    void ApplyMerge(SMerge& merge);
    // The stored rows of one table by id (without their rules), in the
    // order the store listed them; complete when the select ran through.
    template <typename T>
    struct SStoredIndex
    {
        std::map<int, T*> rows;
        std::vector<int> order;
        bool complete = false;
        SStoredIndex() = default;
        SStoredIndex(const SStoredIndex&) = delete;
        SStoredIndex& operator=(const SStoredIndex&) = delete;
        ~SStoredIndex();
        const T* Find(int id) const;
        void Fill(std::list<T*>* all, bool completeLoad);
    };
    // Stored vehicles the server no longer lists (first exchange only).
    void SyncMissingVehicles(const std::list<SVehicleDescription>& records, const SStoredIndex<CVehicle>& stored,
        SMerge& merge);
    // Drivers the server no longer lists are in no vehicle (every exchange).
    void SyncMissingDrivers(const std::list<SDriverDescription>& records, const SStoredIndex<CDriver>& stored,
        SMerge& merge);
    // One record: load reads the stored object with its rules (null when
    // none), apply applies the record, make builds an object new to the
    // store. Ends with exactly one entry, made or planned, for the id and
    // the events to tell.
    template <typename T, typename Load, typename Apply, typename Make>
    void SyncObject(Download_Type type, int id, const SStoredIndex<T>& index, Load load, Apply apply, Make make,
        SMerge& merge);
    // Changes the object of an existing entry of that kind under the locks
    // and saves it; false when there is no such entry.
    // listed: the EListedField values the change sets.
    template <typename T, typename Change>
    bool ChangeAndSave(Download_Type type, int id, Change change, const CScheduleEntry* by = nullptr,
        unsigned listed = 0);
    // Under the entries lock: the entry is one of the schedule's own.
    bool IsCurrentLocked(const CScheduleEntry* entry);

    // The change in the kept writes' order: written at once or kept.
    EKeptWrite Write(SKeptWrite write);
    EKeptWrite WriteToStore(SKeptWrite& write, unsigned lockWaitMs) override;
    EKeptWrite WriteNow(SKeptWrite& write, unsigned lockWaitMs);
    std::string WhyNotWritten() override;
    void TellKeptNotice(const std::string& text) override;
    void RetryRefused() override;
    // Sync of the lists of that exchange (seq counts them). Lists tried
    // again (retried) are kept once more only while the store is held or
    // not opened: a merge that fails on a store that takes writes waits for
    // the next exchange.
    bool SyncLists(const std::list<SVehicleDescription>& vehicles, const std::list<SDriverDescription>& drivers,
        const unsigned* user, unsigned long long seq, bool retried = false);
    // Lists the store refused, for RetryRefused.
    struct SRefusedLists
    {
        std::list<SVehicleDescription> vehicles;
        std::list<SDriverDescription> drivers;
        unsigned user = 0;
        unsigned long long seq = 0;
    };
    void KeepRefused(std::unique_ptr<SRefusedLists> refused);
    // Under the store lock: what the kept write puts into the store, the
    // stored row with the change's fields; null when the row cannot be read.
    CSchedulable* ObjectToWrite(const SKeptWrite& write);
    // With the user switch the settings belong to.
    void SetKnownSettings(const CAppSettings* settings, unsigned userSwitch);
    CAppSettings* KnownCopy(unsigned* userSwitch);
    std::string StoreUserNow();
    static std::string KeyOf(Download_Type type, int id);
    // Under the store lock: every entry goes, as at a first start.
    void DropFleet();
    // A download of an earlier user ended with that user's store closed.
    void TellUnstoredResult(const CScheduleEntry* download, const std::string& user);
    // Changes the object's rules, saves it, and on success plans its next
    // job and tells of it; unused runs when there is no such entry.
    template <typename Change, typename Unused>
    void ChangeRules(Download_Type type, int id, Change change, Unused unused);
    void Notify(const std::vector<Event>& events);
    std::list<CScheduleListener*> ListenersNow();
    void NotifyListeners_EntryAdded(CScheduleEntry* entry);
    void NotifyListeners_EntryChanged(CScheduleEntry* entry);
    void NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs);

    std::list<CScheduleEntry*> mEntries;
    // (kind, id) to the first entry of that object, for the list merge.
    std::map<std::pair<int, int>, CScheduleEntry*> mIndex;
    // Under the entries lock: the count of the program's changes of listed
    // fields, and the count at each entry's last change of each field; a
    // merge leaves a field changed after it read the rows.
    unsigned long long mListedChangeCount = 0;
    std::map<const CScheduleEntry*, std::map<unsigned, unsigned long long>> mListedChanged;
    CTachoDatabase* mStore = nullptr;
    std::string mStoreUser;
    std::list<CScheduleListener*> mListeners;
    CCriticalSection mListenerLock;
    CCriticalSection mEntriesLock;
    CCriticalSection mStoreLock;
    bool mFirstSync = true;
    std::string mLastKey = "-1";
    // Chosen before the turn, in this order, while queued (PutFirstInTurn).
    std::vector<std::pair<Download_Type, int>> mFirstInTurn;
    // Counts the switches to another user; changed under the store and the
    // entries lock, so either one gives a steady value.
    std::atomic<unsigned> mUserSwitch{0};
    // Entries of earlier users: download threads may still hold them, so
    // they live as long as the schedule.
    std::list<CScheduleEntry*> mDropped;
    // The user each of them belonged to.
    std::map<const CScheduleEntry*, std::string> mDroppedUser;
    std::set<const CScheduleEntry*> mToldUnstored;
    std::mutex mNoticesLock;
    std::vector<SDatabaseNotice> mNotices;

    // A copy of the open user's settings as last read, written or kept.
    std::mutex mKnownLock;
    std::unique_ptr<CAppSettings> mKnown;
    unsigned mKnownSwitch = 0;
    // mStoreUser for those who may not wait for the store lock.
    std::mutex mStoreUserLock;
    std::string mStoreUserNow;
    // The user switch of that store.
    unsigned mStoreSwitchNow = 0;
    // Whether another program held it, or it could not be opened, when last
    // seen (and why it could not), and its file.
    bool mStoreHeldNow = false;
    std::string mStoreWhyNow;
    std::string mStorePathNow;
    // The exchanges merged or refused, counted; the last one merged (under
    // the store lock), and the newest refused lists.
    std::atomic<unsigned long long> mListsSeq{0};
    unsigned long long mMergedSeq = 0;
    std::mutex mRefusedLock;
    std::unique_ptr<SRefusedLists> mRefused;
    // Held through a retried merge, whose events the writer's thread tells:
    // RemoveListener waits for it.
    std::recursive_mutex mRetryGate;
    // Under the store lock: the changes kept from the run before that have
    // not gone in yet, by object (an entry made since takes their values),
    // those that went in, and their file.
    struct SCarried
    {
        std::unique_ptr<CSchedulable> object;
        unsigned listedFields = 0;
    };
    std::map<std::string, SCarried> mCarried;
    std::vector<std::string> mCarriedStored;
    std::string mCarriedFile;
    // A file of the run before that could not be read nor moved aside.
    std::string mCarriedUnread;
    // Under the store lock: the store's password digest as last read or
    // written, which the file of kept changes does not keep.
    std::optional<std::string> mStoredDigest;
    // After the store lock, which it takes.
    CKeptWrites mKeptWrites{*this, mStoreLock};
    bool mStoreOpenNow = false;
};
