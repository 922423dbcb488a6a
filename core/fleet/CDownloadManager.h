#pragma once
// The engine under the fleet interface: it owns the schedule, keeps the
// credentials every download uses, merges each list exchange, queues forced
// downloads, and runs the operation thread, which hands queued entries to
// download threads (at most five at once, one authentication at a time).
// The schedule's and the downloads' events go up to its listeners.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "fleet/CDownloadManagerListener.h"
#include "fleet/CDownloaderListener.h"
#include "fleet/CSchedule.h"
#include "fleet/CScheduleListener.h"
#include "fleet/FleetListRecords.h"
#include "link/LinkTimings.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CFleetInterface;
struct SDownloadThreadStart;

class CDownloadManager : public CScheduleListener, public CDownloaderListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CDownloadManager(CFleetInterface* owner);
    // Stops the operation thread and waits until every download has ended
    // (they fail at their protocol timeout once the running flag is clear).
    ~CDownloadManager() override;
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    void AddListener(CDownloadManagerListener* listener);
    void RemoveListener(CDownloadManagerListener* listener);

    // Starts the operation thread, once.
    void StartProcessing();
    // Both lists of one exchange, on the list thread: refreshes the
    // credentials and merges the lists in one store transaction.
    bool ProcessServerLists(std::list<SVehicleDescription>* vehicles, std::list<SDriverDescription>* drivers);
    // The same for lists fetched with the settings of that user switch
    // (GetAppSettings); after another switch nothing is merged.
    bool ProcessServerLists(unsigned user, std::list<SVehicleDescription>* vehicles,
        std::list<SDriverDescription>* drivers);
    void RefreshCredentials();
    // Queues a download of the entry unless one is queued or running.
    void ForceStartDownload(Download_Type type, int id, std::string downloadType);
    // At least one download thread runs.
    bool IsActive();
    void SetDatabasePath(std::string path);

    // Bracket a settings save: while one that switches to another user is on
    // its way (waiting for the locks of an event being told), no download
    // starts. Begin returns whether it counted the save; End takes that back.
    bool BeginSettingsSave(const std::string& user);
    // Runs step while the settings are still those of that user switch
    // (GetAppSettings) and no switch is on its way; false otherwise.
    bool PassUserGate(unsigned user, const std::function<void()>& step);
    void EndSettingsSave(bool counted);
    CAppSettings* GetAppSettings(unsigned* user = nullptr);
    void SetAppSettings(CAppSettings* settings);
    CTime GetInstallationDateOfVehicle(int id);
    void AddDownloadRule(Download_Type type, int id, Planning_Type planningType, int hour, int minute, int second,
        int day, std::string downloadType);
    void RemoveDownloadRules(Download_Type type, int id, std::list<int> ruleIDs);
    void StoreVehicleVIN(int id, std::string vin);
    void StoreVehicleLicensePlate(int id, std::string plate);
    void StoreVehicleTachoKind(int id, ETachoKind kind);
    void StoreVehicleAutoDownloadState(int id, bool on);
    void StoreVehicleAutoExportState(int id, bool on);
    void StoreDriverAutoDownloadState(int id, bool on);
    void StoreDriverAutoExportState(int id, bool on);
    void RequestDetails(Download_Type type, int id);
    void RequestHistory(Download_Type type, int id);
    // A copy of the entry's object taken under the schedule's entries lock,
    // which the caller deletes: a list merge may rewrite the entry's own.
    CSchedulable* CopySchedulable(CScheduleEntry* entry);
    bool SnapshotEntry(CScheduleEntry* entry, SEntrySnapshot& snapshot);
    // Passes on what the store told: an unreadable file in the library's
    // message box, the rest to the listeners. The caller holds no lock.
    void TellDatabaseNotices();
    // True while the user's store is held by another program or cannot be
    // opened now (tried again first).
    bool DatabaseInUse(std::string* path, std::string* why = nullptr) { return mSchedule.DatabaseInUse(path, why); }
    std::vector<std::string> FinishKeptWrites(unsigned waitMs, bool keepForNextStart = false)
    {
        return mSchedule.FinishKeptWrites(waitMs, keepForNextStart);
    }
    std::vector<std::string> KeptWriteNames(std::string* why) { return mSchedule.KeptWriteNames(why); }

    void OnEntryAdded(CScheduleEntry* entry) override;
    void OnEntryChanged(CScheduleEntry* entry) override;
    void OnHistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs) override;
    void OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text) override;
    void OnAuthenticationSucceeded(int id, Download_Type type) override;
    void OnAuthenticationFailed(int id, Download_Type type) override;
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override;
    void OnRemoteDownloadStarted(int id, Download_Type type) override;
    void OnRemoteDownloadCompleted(int id, Download_Type type) override;
    void OnRemoteDownloadFailed(int id, Download_Type type) override;

    // What the operation thread calls to ask for a fleet-list exchange (the
    // owner's, without waiting for it), and what tells it on every pass that
    // one is owed even with nothing to download (a user switch, new
    // credentials, a failed exchange). The owner hands both before
    // processing starts; the manager never calls the owner itself.
    void SetListExchangeRequest(std::function<void()> request);
    void SetListsDueTest(std::function<bool()> due);

protected:
    CSchedule& GetSchedule() { return mSchedule; }

private:
    static void OperationThreadFunction(CDownloadManager* manager);
    static void DownloadThreadFunction(SDownloadThreadStart* start);
    // Whether the data folder and the download folder of that download can
    // be written and have room; when not, the download waits for them and
    // the listeners hear why, once for each cause. Any thread.
    bool CheckFolders(Download_Type type, int id);
    // What keeps the download from its folders, as the notice says it, and
    // a key that stays the same while that cause lasts; empty when nothing.
    // ownOnly tells that only the download's own folder is at fault.
    std::string FindFolderTrouble(bool forDownload, Download_Type type, int id, std::string* key, bool* ownOnly);
    // A download whose own folder cannot be written waits alone, told once;
    // cut tells that the cause cut it mid-way.
    void SetOwnFolderTrouble(Download_Type type, int id, unsigned user, const std::string& key,
        const std::string& text, bool cut);
    // Its own folder takes it again; told when it had not.
    void ClearOwnFolderTrouble(Download_Type type, int id);
    // Looks again, at most every folderRetryMs, at the own folders that keep
    // downloads waiting; one that takes files again puts its download first.
    void LookAtOwnFolders();
    // A download that failed because its file could not be written: when the
    // folder check finds why, it waits for that like one the check stopped;
    // otherwise the trouble is its own: it is repeated once, and when it
    // fails the same way again it is failed and told once.
    void OnWriteFailure(Download_Type type, int id, unsigned user, const std::string& reason, int error);
    // A download that failed the same way more than once waits out its pause.
    bool HeldAfterFailures(Download_Type type, int id);
    void ForgetFailures(Download_Type type, int id);
    // Queues a failed download again and tells the window; with no lock held.
    void Requeue(Download_Type type, int id);
    // While folders keep downloads waiting: true until a look, at most every
    // folderRetryMs, finds them fine again; then the downloads that waited
    // or failed for them are queued again and come first, those it cut
    // before those it kept from starting.
    bool FolderTroubleLasts();
    void SetFolderTrouble(const std::string& key, const std::string& text, Download_Type type, int id, unsigned user,
        bool known, bool cut);
    // In the log and to the listeners, then the status line: what still
    // keeps a download waiting.
    void TellFolderNotice(bool waiting, const std::string& text);
    void TellFolderStatusLine();
    std::string FolderStatusLine();
    unsigned CurrentUserSwitch();
    // The entry of that user switch may start its session now.
    bool MayStart(const CScheduleEntry* entry, unsigned user);
    // Runs step when the entry may start, with no user switch able to begin meanwhile.
    bool PassStartGate(const CScheduleEntry* entry, unsigned user, const std::function<void()>& step);
    // Sleeps, or less when the running flag clears.
    void Pause(unsigned milliseconds);

    template <typename Call>
    void Notify(Call call);
    void NotifyListeners_EntryAdded(CScheduleEntry* entry);
    void NotifyListeners_EntryChanged(CScheduleEntry* entry);
    void NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs);
    void NotifyListeners_AuthenticationStatusUpdate(int id, Download_Type type, std::string text);
    void NotifyListeners_AuthenticationSucceeded(int id, Download_Type type);
    void NotifyListeners_AuthenticationFailed(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadAccessGranted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadStarted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadCompleted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadFailed(int id, Download_Type type);

    CSchedule mSchedule;
    std::string mUserName;
    std::string mPassword;
    std::string mServer;
    int mPort = 0;
    // The user switch the credentials were read in.
    unsigned mCredentialsUser = 0;
    std::string mDatabasePath;
    CCriticalSection mCredentialsLock;
    std::list<CDownloadManagerListener*> mListeners;
    CCriticalSection mListenerLock;
    CRunningFlag mRunning{true};
    std::atomic<bool> mOperationThreadEnded{false};
    CCriticalSection mForceStartLock;
    std::thread mOperationThread;
    std::mutex mPauseLock;
    std::condition_variable mStopped;
    // Kept for the record only: events go up through the listeners.
    CFleetInterface* mOwner;
    std::function<void()> mRequestListExchange;
    std::function<bool()> mListsDue;
    std::atomic<int> mSwitchesComing{0};
    std::mutex mStartGateLock;
    // What keeps downloads from their folders, and the downloads that waited
    // or failed for it.
    std::mutex mFolderLock;
    std::mutex mStatusLineLock; // taken before mFolderLock, never under it
    std::string mFolderTroubleKey;
    std::string mFolderTroubleText;
    unsigned mFolderTroubleUser = 0; // the user switch whose folders were looked at
    unsigned mFolderTroubleCount = 0; // troubles set, so a look tells one that came meanwhile
    std::uint64_t mNextFolderLookMs = 0;
    struct SFolderWaiter
    {
        Download_Type type;
        int id;
        unsigned user; // the user switch it was chosen in
        bool cut = false; // failed mid-way, not kept from starting
        bool operator==(const SFolderWaiter& other) const
        {
            return type == other.type && id == other.id && user == other.user;
        }
    };
    std::vector<SFolderWaiter> mWaitingForFolders;
    // Downloads whose own folder cannot be written, by kind and id: the rest
    // of the fleet goes on, and each folder is looked at again at most
    // every folderRetryMs.
    struct SOwnFolderTrouble
    {
        std::string key; // the cause, a colon and the folder
        std::uint64_t nextLookMs = 0;
        unsigned user = 0;
        std::string text;
        bool cut = false;
        unsigned order = 0; // when it began, among the others
    };
    std::map<std::pair<int, int>, SOwnFolderTrouble> mOwnFolderTroubles;
    unsigned mOwnTroubleOrder = 0;
    // Downloads whose file failed for a cause of their own, by kind and id.
    struct SRepeatedFailure
    {
        std::string cause; // the failed step and the system's error
        unsigned user = 0;
        int failures = 0;  // in a row, the same way
        std::uint64_t notBeforeMs = 0;
    };
    std::map<std::pair<int, int>, SRepeatedFailure> mRepeatedFailures;
};
