/*
 * Runs the fleet's downloads: an operation thread looks at the schedule pass by pass, picks a
 * pending entry and starts a thread for it, which drives a CDownloader and then deals with its
 * outcome. The folders are checked before a start and again before the card; a trouble holds back
 * either the whole queue or one download until a later look succeeds. User switches are tracked by
 * a number, so work begun under one sign-in is dropped under the next. Events reach the listeners
 * through Notify. Set the callbacks before StartProcessing; the destructor stops the threads and
 * waits for them.
 */
#include "fleet/CDownloadManager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/CLogger.h"
#include "base/StringHelpers.h"
#include "fleet/CDownloader.h"
#include "fleet/CDownloadThreadRegistry.h"
#include "fleet/FleetTimings.h"
#include "model/DataFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CDownloadManager)

namespace
{
// Relays one download's events while its entry belongs to the schedule:
// after a user switch the program shows another user's fleet.
class CDownloadRelay : public CDownloaderListener
{
public:
    // Keeps references, so the schedule and the manager must outlive the relay.
    // DownloadThreadFunction holds it on its stack for the length of one download.
    CDownloadRelay(CSchedule& schedule, CDownloaderListener& to, const CScheduleEntry* entry, unsigned user)
        : mSchedule(schedule), mTo(to), mEntry(entry), mUser(user)
    {
    }
    void OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text) override
    {
        if (Current())
            mTo.OnAuthenticationStatusUpdate(id, type, std::move(text));
    }
    void OnAuthenticationSucceeded(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnAuthenticationSucceeded(id, type);
    }
    void OnAuthenticationFailed(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnAuthenticationFailed(id, type);
    }
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnRemoteDownloadAccessGranted(id, type);
    }
    void OnRemoteDownloadStarted(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnRemoteDownloadStarted(id, type);
    }
    void OnRemoteDownloadCompleted(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnRemoteDownloadCompleted(id, type);
    }
    void OnRemoteDownloadFailed(int id, Download_Type type) override
    {
        if (Current())
            mTo.OnRemoteDownloadFailed(id, type);
    }

private:
    // Asks the schedule anew for each event, since a switch can come at any point of a running
    // download. The number tells which user the entry was taken for; the pointer alone would not.
    bool Current() { return mSchedule.IsCurrentEntry(mEntry, mUser); }

    CSchedule& mSchedule;
    CDownloaderListener& mTo;
    const CScheduleEntry* mEntry;
    unsigned mUser;
};
} // namespace

CDownloadManager::CDownloadManager(CFleetInterface* owner) : mOwner(owner)
{
    // Undone as the last step of the destructor, so events of downloads that are still ending keep
    // being relayed.
    mSchedule.AddListener(this);
}

CDownloadManager::~CDownloadManager()
{
    {
        // Changed under the lock that Pause waits with. Otherwise the stop could fall between its
        // test of mRunning and its wait, and the thread would sleep its full time.
        std::lock_guard<std::mutex> guard(mPauseLock);
        mRunning = false;
    }
    mStopped.notify_all();
    // Joined before the count is looked at: this thread is the one that starts downloads, so from
    // here on the count can only fall.
    if (mOperationThread.joinable())
        mOperationThread.join();
    // Each running download fails within about a second now, and its thread
    // removes itself. No time limit.
    while (CDownloadThreadRegistry::GetInstance()->Count() > 0)
        SleepMs(GetFleetTimings().stopWaitStepMs);
    CDownloadThreadRegistry::Destroy();
    mSchedule.RemoveListener(this);
}

void CDownloadManager::AddListener(CDownloadManagerListener* listener)
{
    CSingleLock guard(mListenerLock);
    mListeners.push_back(listener);
}

void CDownloadManager::RemoveListener(CDownloadManagerListener* listener)
{
    CSingleLock guard(mListenerLock);
    mListeners.remove(listener);
}

void CDownloadManager::StartProcessing()
{
    // A second call starts nothing: a thread stays joinable until it is joined, even when its
    // function has returned.
    if (!mOperationThread.joinable() && !mOperationThreadEnded)
        mOperationThread = StartThread(&CDownloadManager::OperationThreadFunction, this);
}

void CDownloadManager::SetListExchangeRequest(std::function<void()> request)
{
    // Stored without a lock while the operation thread reads it on each pass, so it has to be set
    // before StartProcessing. The same holds for the test below.
    mRequestListExchange = std::move(request);
}

void CDownloadManager::SetListsDueTest(std::function<bool()> due)
{
    mListsDue = std::move(due);
}

void CDownloadManager::Pause(unsigned milliseconds)
{
    std::unique_lock<std::mutex> guard(mPauseLock);
    // Returns early when the manager stops, and at once when it has stopped already. The condition
    // also sends a chance wake-up back to waiting.
    mStopped.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return !mRunning; });
}

// One pass asks for the lists if they are due, passes on database notices, then looks at the
// shared folders, at the folders of single downloads, and last at the next pending entry. At most
// one download is started per pass; the pause at the end sets the pace.
void CDownloadManager::OperationThreadFunction(CDownloadManager* manager)
{
    if (!manager)
        return;
    CDownloadThreadRegistry* registry = CDownloadThreadRegistry::GetInstance();
    while (manager->mRunning)
    {
        // A fresh copy per pass, so a changed timing counts from the next pass without a restart.
        const SFleetTimings timings = GetFleetTimings();
        // A user switch, new credentials or a failed exchange: the fleet is
        // asked for again even with nothing to download.
        if (manager->mListsDue && manager->mRequestListExchange && manager->mListsDue())
            manager->mRequestListExchange();
        manager->TellDatabaseNotices();
        // A full or read-only folder would spend the company card on a
        // download whose file and stamps cannot be kept: downloads wait
        // queued until the folders can take them.
        if (manager->FolderTroubleLasts())
        {
            // The rest of the pass is skipped, so nothing is picked while a shared folder is in
            // trouble.
            manager->Pause(timings.operationPollMs);
            continue;
        }
        manager->LookAtOwnFolders();
        CScheduleEntry* entry = manager->mSchedule.GetNextPendingEntry();
        const bool startable = entry && registry->HasRoom();
        // The hold after failures is tested first because it costs a lookup only, while
        // CheckFolders writes on the disk. An entry without a job is passed over here and again at
        // the start below.
        if (startable)
            if (const CDownloadJob* job = entry->GetJob(); job &&
                (manager->HeldAfterFailures(job->GetObjectType(), job->GetObjectID()) ||
                    !manager->CheckFolders(job->GetObjectType(), job->GetObjectID())))
            {
                // Held back: it waits in the turn, and the rest go on.
                manager->mSchedule.LeaveFirstInTurn(job->GetObjectType(), job->GetObjectID());
                // Cleared so that the start below is skipped; startable itself stays true.
                entry = nullptr;
            }
        if (startable && entry)
        {
            // Asks for new lists and leaves them time to arrive before the download starts: with
            // 10 steps of 500 ms that would be up to 5 seconds, less when the manager stops.
            if (manager->mRequestListExchange)
                manager->mRequestListExchange();
            for (int step = 0; step < timings.listWaitSteps && manager->mRunning; ++step)
                manager->Pause(timings.listWaitStepMs);
            DebugOutput("++++++++++++++++ CDownloadManager::OperationThreadFunction - Got next pending schedule "
                        "entry\n");
            // Marked before its thread starts, so the next look at the
            // schedule cannot hand the entry out a second time.
            CDownloadJob* job = entry->GetJob();
            // Looked at again after the wait, in which the manager may have stopped or the job
            // changed. Anything but a queued job is left alone.
            if (manager->mRunning && job && job->GetStatus() == STATUS_QUEUED)
            {
                job->SetStatus(STATUS_AUTHENTICATING);
                if (registry->Start(entry, &CDownloadManager::DownloadThreadFunction, manager) == -1)
                    job->SetStatus(STATUS_QUEUED); // chosen again later
            }
        }
        manager->Pause(timings.operationPollMs);
    }
    // Stays set for the life of the manager, so StartProcessing does not begin a second thread
    // after this one has ended.
    manager->mOperationThreadEnded = true;
}

// Owns start and deletes it at the end. It copies the credentials, passes the check for a user
// switch twice, runs the downloader and then sorts the outcome: withheld, failed while writing, or
// completed. Other outcomes need nothing more here.
void CDownloadManager::DownloadThreadFunction(SDownloadThreadStart* start)
{
    DebugOutput("++++++++++++++++ CDownloadManager::DownloadThreadFunction - begin\n");
    CDownloadManager* manager = start->manager;
    CScheduleEntry* entry = start->entry;
    CDownloadJob* job = entry ? entry->GetJob() : nullptr;
    std::string server, userName, password;
    int port = 0;
    unsigned user = 0;
    if (manager)
    {
        // Copied under one lock, so server, sign-in and user number belong together. The number
        // stands for this sign-in in the later checks.
        CSingleLock guard(manager->mCredentialsLock);
        server = manager->mServer;
        port = manager->mPort;
        userName = manager->mUserName;
        password = manager->mPassword;
        user = manager->mCredentialsUser;
    }
    if (manager && job && manager->MayStart(entry, user))
    {
        job->SetStatus(STATUS_AUTHENTICATING);
        manager->mSchedule.SaveJob(job);
        // Told under the front's lock, which a user switch holds: the switch
        // may come while this waits, so the entry is looked at again after.
        manager->NotifyListeners_EntryChanged(entry);
    }
    // Also reached when the check above failed, so a download that lost its user ends as failed
    // whichever of the two checks noticed it.
    if (manager && job && !manager->MayStart(entry, user))
    {
        // Chosen before a user switch: never under the other user's sign-in.
        DebugOutput("A download chosen before a user switch is not started\n");
        job->SetStatus(STATUS_FAILED);
    }
    else if (manager && job)
    {
        if (CSchedulable* object = entry->GetSchedulable())
            CLogger::GetInstance()->Log("Starting a new download for id = " + IntToString(object->GetID()));
        // The folder and failure records are keyed by type and ID, not by the entry, so these two
        // are what the steps after the download work with.
        const Download_Type type = job->GetObjectType();
        const int id = job->GetObjectID();
        bool withheld = false;
        bool writeFailed = false;
        std::string reason;
        int error = 0;
        {
            // Declared before the downloader and therefore destroyed after it, so the registered
            // listener stays valid for the downloader's whole life.
            CDownloadRelay relay(manager->mSchedule, *manager, entry, user);
            // Its session connects as it is made.
            CDownloader downloader(
                &manager->mSchedule, entry, server, port, userName, password, &manager->mRunning,
                [manager, entry, user](const std::function<void()>& step) {
                    return manager->PassStartGate(entry, user, step);
                },
                // Right before the card: the folders may have filled or
                // turned read-only since the operation thread looked.
                [manager, type, id] { return manager->CheckFolders(type, id); });
            downloader.AddListener(&relay);
            downloader.Run();
            downloader.RemoveListener(&relay);
            // A withheld download is not asked for a write failure: it goes back to waiting and
            // must not count towards the repeated failures.
            withheld = downloader.WasWithheld();
            writeFailed = !withheld && downloader.GetWriteFailure(&reason, &error);
            DebugOutput("***** test 1\n");
        }
        DebugOutput("***** test 2\n");
        // With the session gone: a download queued again here may start at once.
        if (withheld)
        {
            // Back to queued, which the window shows.
            if (manager->mSchedule.IsCurrentEntry(entry, user))
                manager->NotifyListeners_EntryChanged(entry);
        }
        else if (writeFailed)
            manager->OnWriteFailure(type, id, user, reason, error);
        else if (job->GetStatus() == STATUS_DOWNLOAD_COMPLETED)
            manager->ForgetFailures(type, id);
    }
    // The last step that concerns the manager. Its destructor waits for the count to reach 0 and
    // then goes on to the end, so nothing after this line may use the manager.
    CDownloadThreadRegistry::GetInstance()->Remove(start->id);
    delete start;
}

namespace
{
std::string Megabytes(unsigned long long bytes)
{
    // Shifting by 20 divides by 1048576 and rounds down: 1572864 bytes are shown as "1 MB".
    return std::to_string(bytes >> 20) + " MB";
}

// A file system without a size tells nothing of its room: a file of this
// size shows whether it still takes data.
const std::size_t kWriteCheckBytes = 64 * 1024;

bool IsFull(int error)
{
    // A used-up quota counts as a full disk, since both end when files are removed.
    return error == ENOSPC || error == EDQUOT;
}

bool IsReadOnly(int error)
{
    // A read-only file system and missing rights get the same wording, as neither lets this user
    // write.
    return error == EROFS || error == EACCES || error == EPERM;
}

const char* const kAllWait = "Downloads wait until it can be written.";

// The notice for a folder the check could not make or write in.
std::string FolderNotice(const std::string& label, const std::string& folder, bool made, int error, std::string* key,
    const char* waiting = kAllWait)
{
    const std::string why = std::strerror(error);
    if (IsFull(error))
    {
        *key = "full";
        // This key names no folder, so a full disk met first in one folder and then in another is
        // told once.
        return "The disk is full: the " + label + " " + folder + " takes no file (" + why +
            "). Downloads wait until there is room.";
    }
    std::string what;
    if (!made)
        what = "cannot be made";
    else if (IsReadOnly(error))
        what = "is read-only";
    else
        what = "cannot be written";
    *key = what + ":" + folder;
    // The key above joins cause and folder, such as "is read-only:/data/Downloads".
    // ClearOwnFolderTrouble splits it at the first colon, so the causes must not contain one.
    return "The " + label + " " + folder + " " + what + " (" + why + "). " + waiting;
}
} // namespace

// Returns an empty text when a download can go ahead, else the notice for the user, with a key
// that stays the same as long as the cause does. It compares free space first, then creates the
// shared folders, then writes test files. ownOnly is set when just the folder of this one download
// is at fault. It takes time on the disk, so it is called without mFolderLock.
std::string CDownloadManager::FindFolderTrouble(bool forDownload, Download_Type type, int id, std::string* key,
    bool* ownOnly)
{
    *ownOnly = false;
    const SFleetTimings timings = GetFleetTimings();
    std::string user;
    {
        CSingleLock guard(mCredentialsLock);
        user = mUserName;
    }
    const std::string data = GetDataFolder();
    // The folder the download's file goes to, or the user's with no download at hand.
    std::string userDownloads = JoinPath(data, "Downloads");
    // A user name that is no single folder name is left out of the path, and own below is then
    // false: the check stays with the common download folder.
    if (IsSinglePathComponent(user))
        userDownloads = JoinPath(userDownloads, user);
    const bool own = forDownload && IsSinglePathComponent(user);
    const std::string kindFolder = JoinPath(userDownloads, type == DOWNLOAD_DRIVER ? "Drivers" : "Vehicles");
    // For driver 7 of user "office" this is Downloads/office/Drivers/7 in the data folder; without
    // a download at hand it ends at Downloads/office.
    const std::string downloads = own ? JoinPath(kindFolder, IntToString(id)) : userDownloads;
    unsigned long long dataFree = 0, dataDevice = 0, downloadsFree = 0, downloadsDevice = 0;
    // A file system that cannot be looked at, or has no size, is left to the
    // writes themselves.
    const bool dataKnown = GetFreeSpace(data, &dataFree, &dataDevice);
    const bool downloadsKnown = GetFreeSpace(downloads, &downloadsFree, &downloadsDevice);
    std::string full;
    // On one device the file and the database draw on the same space, so their needs add up. If a
    // file needs 50 MB and the store 20 MB, 60 MB free is too little on a shared device, but
    // enough on each of two separate ones.
    if (dataKnown && downloadsKnown && dataDevice == downloadsDevice)
    {
        const unsigned long long needed = timings.downloadFileRoomBytes + timings.storeRoomBytes;
        if (dataFree < needed)
            full = "the data folder " + data + " has " + Megabytes(dataFree) + " free, a download needs " +
                Megabytes(needed);
    }
    else
    {
        if (dataKnown && dataFree < timings.storeRoomBytes)
            full = "the data folder " + data + " has " + Megabytes(dataFree) + " free, the database needs " +
                Megabytes(timings.storeRoomBytes);
        // A shortage in the data folder is told first; this one is looked for when there is none.
        if (full.empty() && downloadsKnown && downloadsFree < timings.downloadFileRoomBytes)
            full = "the download folder " + downloads + " has " + Megabytes(downloadsFree) +
                " free, a download file needs " + Megabytes(timings.downloadFileRoomBytes);
    }
    if (!full.empty())
    {
        *key = "full";
        return "The disk is full: " + full + ". Downloads wait until there is room.";
    }
    // Made as the download would make them, the outer ones first: a folder
    // every download shares keeps them all waiting.
    std::vector<std::string> shared = {data, userDownloads};
    if (own)
        shared.push_back(kindFolder);
    for (const std::string& folder : shared)
    {
        // Cleared first, so that an old error is not reported as the cause. EIO stands in when the
        // call fails without setting errno.
        errno = 0;
        if (!CreateDirectoryRecursively(folder))
            return FolderNotice(folder == data ? "data folder" : "download folder", folder, false, errno ? errno : EIO,
                key);
    }
    errno = 0;
    // Free space alone proves little: a read-only folder passes the comparison above, and a file
    // system of unknown size was not compared at all.
    if (!CanWriteInFolder(data, kWriteCheckBytes))
        return FolderNotice("data folder", data, true, errno ? errno : EIO, key);
    errno = 0;
    // Without a folder of its own this is the user's download folder, made in the loop above, and
    // the call merely confirms it.
    const bool made = CreateDirectoryRecursively(downloads);
    if (made && CanWriteInFolder(downloads, kWriteCheckBytes))
    {
        key->clear();
        return std::string();
    }
    // Taken before the further checks below change errno.
    const int error = errno ? errno : EIO;
    // A full disk stops other downloads as well, and a folder that is not the download's own is
    // shared, so in both cases ownOnly stays false.
    if (!own || IsFull(error))
        return FolderNotice("download folder", downloads, made, error, key);
    // The download's own folder: only its download waits, unless the folders
    // above it refuse files as well.
    for (const std::string& folder : {userDownloads, kindFolder})
    {
        errno = 0;
        if (!CanWriteInFolder(folder, kWriteCheckBytes))
            return FolderNotice("download folder", folder, true, errno ? errno : EIO, key);
    }
    *ownOnly = true;
    return FolderNotice("download folder", downloads, made, error, key, "Its download waits until it can be written.");
}

// Logs the text, tells the listeners and then brings the status line up to date. Call it without
// mFolderLock: FolderStatusLine takes that lock, and a std::mutex cannot be taken twice by one
// thread.
void CDownloadManager::TellFolderNotice(bool waiting, const std::string& text)
{
    CLogger::GetInstance()->Log(text);
    Notify([&](CDownloadManagerListener* l) { l->OnDiskSpaceNotice(waiting, text); });
    TellFolderStatusLine();
}

void CDownloadManager::TellFolderStatusLine()
{
    // Read and told in one go: a line read before another thread's change
    // is never told after that thread's.
    std::lock_guard<std::mutex> told(mStatusLineLock);
    // mStatusLineLock stays held while the listeners are told, so their handler for the line must
    // not lead back here on the same thread.
    const std::string line = FolderStatusLine();
    Notify([&](CDownloadManagerListener* l) { l->OnFolderStatusLine(line); });
}

// A trouble of the shared folders goes before one of a single download. Among the latter the
// lowest order wins: with 3 and 5 waiting, the text of 3 is shown. Empty when nothing waits.
std::string CDownloadManager::FolderStatusLine()
{
    std::lock_guard<std::mutex> guard(mFolderLock);
    if (!mFolderTroubleKey.empty())
        return mFolderTroubleText;
    // The download that has waited longest for its own folder.
    const SOwnFolderTrouble* longest = nullptr;
    for (const auto& [which, trouble] : mOwnFolderTroubles)
        if (!longest || trouble.order < longest->order)
            longest = &trouble;
    return longest ? longest->text : std::string();
}

// The number that was stored with the credentials in use, so it changes when RefreshCredentials
// runs, together with the sign-in.
unsigned CDownloadManager::CurrentUserSwitch()
{
    CSingleLock guard(mCredentialsLock);
    return mCredentialsUser;
}

// Records a trouble that stops the whole queue. known says whether type and id name a real
// download to be queued again later; cut says whether that one was stopped midway rather than kept
// from starting.
void CDownloadManager::SetFolderTrouble(const std::string& key, const std::string& text, Download_Type type, int id,
    unsigned user, bool known, bool cut)
{
    // Read before mFolderLock is taken, so the credentials lock and the folder lock are not
    // nested.
    const unsigned looked = CurrentUserSwitch();
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        // Told when the cause changes, not on each look: a disk found full three times in a row
        // gives one notice. The stored text stays the one that was told.
        tell = key != mFolderTroubleKey;
        mFolderTroubleKey = key;
        mFolderTroubleUser = looked;
        if (tell)
            mFolderTroubleText = text;
        // Raised even for an unchanged cause. FolderTroubleLasts compares it to notice a failure
        // that came in during its own look.
        ++mFolderTroubleCount;
        mNextFolderLookMs = GetTickCountMs() + GetFleetTimings().folderRetryMs;
        const SFolderWaiter waiting{type, id, user, cut};
        if (known)
        {
            // A download that waits already keeps its place in the list, and its cut mark can be
            // gained but not lost.
            const auto at = std::find(mWaitingForFolders.begin(), mWaitingForFolders.end(), waiting);
            if (at == mWaitingForFolders.end())
                mWaitingForFolders.push_back(waiting);
            else
                at->cut = at->cut || cut;
        }
    }
    if (tell)
        TellFolderNotice(true, text);
}

void CDownloadManager::SetOwnFolderTrouble(Download_Type type, int id, unsigned user, const std::string& key,
    const std::string& text, bool cut)
{
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        const std::pair<int, int> which{static_cast<int>(type), id};
        // Asked before the next line, which creates the entry if there is none.
        const bool known = mOwnFolderTroubles.count(which) != 0;
        SOwnFolderTrouble& trouble = mOwnFolderTroubles[which];
        // A new entry has an empty key, so a first trouble is told; the same cause for the same
        // user found again is not.
        tell = trouble.key != key || trouble.user != user;
        if (!known)
            trouble.order = ++mOwnTroubleOrder;
        trouble.key = key;
        trouble.user = user;
        trouble.text = text;
        // Once cut, it stays marked as cut, which puts it ahead when the waiting downloads go on.
        trouble.cut = trouble.cut || cut;
        trouble.nextLookMs = GetTickCountMs() + GetFleetTimings().folderRetryMs;
    }
    if (tell)
        TellFolderNotice(true, text);
}

// Ends the wait of one download and tells so. When it was not waiting, nothing happens and no
// notice goes out.
void CDownloadManager::ClearOwnFolderTrouble(Download_Type type, int id)
{
    std::string folder;
    bool othersWait = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        const auto at = mOwnFolderTroubles.find({static_cast<int>(type), id});
        if (at == mOwnFolderTroubles.end())
            return;
        // The key is the cause, a colon and the folder.
        folder = at->second.key.substr(at->second.key.find(':') + 1);
        // The folder had to be taken out of the key before this, as the erase destroys it.
        mOwnFolderTroubles.erase(at);
        othersWait = !mOwnFolderTroubles.empty() || !mFolderTroubleKey.empty();
    }
    // The status line keeps saying what still keeps others waiting.
    TellFolderNotice(othersWait, "The download folder " + folder + " can be written again: its download goes on.");
}

// Looks again at the downloads that wait for their own folder and whose retry time has come. They
// are first collected under the lock and then handled without it, because the look writes on the
// disk and the methods called take the lock themselves.
void CDownloadManager::LookAtOwnFolders()
{
    struct SDue
    {
        Download_Type type;
        int id;
        unsigned user;
        bool cut;
        unsigned order;
    };
    std::vector<SDue> due;
    const unsigned user = CurrentUserSwitch();
    bool dropped = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        const std::uint64_t now = GetTickCountMs();
        for (auto at = mOwnFolderTroubles.begin(); at != mOwnFolderTroubles.end();)
        {
            if (at->second.user != user)
            {
                at = mOwnFolderTroubles.erase(at); // of an earlier user's fleet
                dropped = true;
                continue;
            }
            if (now >= at->second.nextLookMs)
                due.push_back({static_cast<Download_Type>(at->first.first), at->first.second, at->second.user,
                    at->second.cut, at->second.order});
            // Done here and not in the loop header, since erase already returns the next position.
            ++at;
        }
    }
    // The status line no longer speaks of a fleet not shown.
    if (dropped)
        TellFolderStatusLine();
    // Those it cut before those it kept from starting, each in the order they met it.
    std::sort(due.begin(), due.end(),
        [](const SDue& a, const SDue& b) { return a.cut != b.cut ? a.cut : a.order < b.order; });
    // A download cut with order 5 comes before one kept from starting with order 2; within one
    // group the lower order goes first.
    for (const SDue& d : due)
    {
        std::string key;
        bool ownOnly = false;
        const std::string text = FindFolderTrouble(true, d.type, d.id, &key, &ownOnly);
        if (ownOnly)
        {
            // Sets the next look one retry time ahead. The entry keeps its order, and without a
            // new cause nothing is told.
            SetOwnFolderTrouble(d.type, d.id, d.user, key, text, d.cut);
            continue;
        }
        if (!text.empty())
        {
            // Now a folder every download shares: it waits with the rest.
            {
                std::lock_guard<std::mutex> guard(mFolderLock);
                mOwnFolderTroubles.erase({static_cast<int>(d.type), d.id});
            }
            SetFolderTrouble(key, text, d.type, d.id, d.user, true, d.cut);
            // The remaining ones keep their entries and are due again later; the next pass stops
            // at the shared trouble before it gets to them.
            return;
        }
        // Cleared before the download is queued, because CheckFolders refuses it as long as the
        // entry exists. Requeue acts on a failed job; one that was merely held is queued already
        // and just moves to the front.
        ClearOwnFolderTrouble(d.type, d.id);
        Requeue(d.type, d.id);
        mSchedule.PutFirstInTurn(d.type, d.id);
    }
}

// True when the download may go ahead. The operation thread asks before a start, the download
// thread right before the card. On a trouble it also records the download as waiting, so the
// caller has nothing to note down.
bool CDownloadManager::CheckFolders(Download_Type type, int id)
{
    const unsigned user = CurrentUserSwitch();
    bool dropped = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        const auto at = mOwnFolderTroubles.find({static_cast<int>(type), id});
        if (at != mOwnFolderTroubles.end())
        {
            // Looked at again by the operation thread (LookAtOwnFolders).
            if (at->second.user == user)
                return false;
            mOwnFolderTroubles.erase(at); // of an earlier user's fleet
            dropped = true;
        }
    }
    if (dropped)
        TellFolderStatusLine();
    std::string key;
    bool ownOnly = false;
    const std::string text = FindFolderTrouble(true, type, id, &key, &ownOnly);
    if (ownOnly)
    {
        // Not cut: in both places where this is asked, the download has not yet begun to write its
        // file.
        SetOwnFolderTrouble(type, id, user, key, text, false);
        return false;
    }
    if (text.empty())
        return true;
    SetFolderTrouble(key, text, type, id, user, true, false);
    return false;
}

void CDownloadManager::Requeue(Download_Type type, int id)
{
    bool queued = false;
    {
        // As a forced download does: the office may click meanwhile.
        CSingleLock guard(mForceStartLock);
        CScheduleEntry* entry = mSchedule.FindEntry(type, id);
        CDownloadJob* job = entry ? entry->GetJob() : nullptr;
        // Jobs that are queued, running or completed are left as they are, so calling this twice
        // queues a download once.
        if (job && job->GetStatus() == STATUS_FAILED)
        {
            // Takes mForceStartLock a second time on this thread, so it must remain a lock that
            // allows that. The old description is handed back in, because the call replaces it.
            ForceStartDownload(type, id, job->GetDownloadDescription());
            queued = true;
        }
    }
    // Told with no lock of the manager held, as every event.
    if (queued)
        mSchedule.RequestDetails(type, id);
}

namespace
{
// The same way again: the same step failed with the same error, whatever
// file name this attempt had.
std::string FailureCause(const std::string& reason, int error)
{
    // Error 5 with the reason "cannot write /x/a" gives "5:cannot write ", and so does the same
    // failure at /x/b. A reason without a slash is used whole.
    return std::to_string(error) + ":" + reason.substr(0, reason.find('/'));
}

std::string Whose(Download_Type type, int id)
{
    return (type == DOWNLOAD_DRIVER ? "driver " : "vehicle ") + IntToString(id);
}
} // namespace

// Decides what follows when a download's file could not be written. If the folder check finds a
// cause, the download waits for it to go away. If not, the trouble is its own: the first failure
// is repeated at once, the second is told, and from the third on there is a growing pause.
void CDownloadManager::OnWriteFailure(Download_Type type, int id, unsigned user, const std::string& reason,
    int error)
{
    if (!mSchedule.IsUserSwitch(user))
        return; // of an earlier user's fleet
    const std::pair<int, int> which{static_cast<int>(type), id};
    const std::string cause = FailureCause(reason, error);
    std::string key;
    bool ownOnly = false;
    std::string text = FindFolderTrouble(true, type, id, &key, &ownOnly);
    if (!text.empty())
    {
        // A cause the check sees: once it is gone, one more failure the same
        // way is the one repeat.
        {
            std::lock_guard<std::mutex> guard(mFolderLock);
            SRepeatedFailure& failure = mRepeatedFailures[which];
            // Another cause or another user starts the count again from 0.
            if (failure.cause != cause || failure.user != user)
                failure = SRepeatedFailure{cause, user, 0, 0};
            // Counts as a first failure. If the same one comes back when the check sees nothing
            // wrong, the count goes from 1 to 2, which tells the user instead of starting another
            // repeat.
            failure.failures = std::max(failure.failures, 1);
        }
        if (ownOnly)
        {
            // Recorded before the job is queued, so the operation thread finds it held and does
            // not start it straight away.
            SetOwnFolderTrouble(type, id, user, key, text, true);
            // It waits queued, as one the check kept from starting.
            Requeue(type, id);
            return;
        }
        // The check and the write agree that the disk is full, so the notice gives the reason of
        // the actual write.
        if (key == "full" && IsFull(error))
            text = "The disk is full: the download file could not be written (" + reason +
                "). Downloads wait until there is room.";
        // The job stays failed for now; FolderTroubleLasts queues it again once the folders take
        // files.
        SetFolderTrouble(key, text, type, id, user, true, true);
        return;
    }
    // Its own trouble: the rest of the fleet goes on.
    bool repeat = false;
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        SRepeatedFailure& failure = mRepeatedFailures[which];
        if (failure.cause != cause || failure.user != user)
            failure = SRepeatedFailure{cause, user, 0, 0};
        ++failure.failures;
        repeat = failure.failures == 1;
        tell = failure.failures == 2;
        // From its second round that fails on, each next one waits longer.
        const SFleetTimings timings = GetFleetTimings();
        unsigned long long pause = 0;
        if (failure.failures >= 3)
        {
            pause = timings.repeatFailurePauseMs;
            // With a pause of 10 minutes and a limit of 60, the third failure waits 10, the fourth
            // 20, the fifth 40; the sixth would reach 80 and is cut to 60. Stopping the loop at
            // the limit also keeps the doubling from overflowing.
            for (int round = 3; round < failure.failures && pause < timings.repeatFailurePauseMaxMs; ++round)
                pause *= 2;
            pause = std::min(pause, timings.repeatFailurePauseMaxMs);
        }
        // With fewer than three failures the pause is 0, so the time is already reached and
        // nothing is held.
        failure.notBeforeMs = GetTickCountMs() + pause;
    }
    if (repeat)
    {
        CLogger::GetInstance()->Log("The download file of " + Whose(type, id) + " could not be written (" + reason +
            "): the download is tried once more.");
        Requeue(type, id);
    }
    else if (tell)
        TellFolderNotice(false, "The download file of " + Whose(type, id) + " could not be written again (" +
                reason + "): its download is failed and tried again at its next pass.");
}

bool CDownloadManager::HeldAfterFailures(Download_Type type, int id)
{
    std::lock_guard<std::mutex> guard(mFolderLock);
    const auto at = mRepeatedFailures.find({static_cast<int>(type), id});
    // A record of an earlier user does not hold the same ID in the fleet now shown.
    return at != mRepeatedFailures.end() && mSchedule.IsUserSwitch(at->second.user) &&
        GetTickCountMs() < at->second.notBeforeMs;
}

void CDownloadManager::ForgetFailures(Download_Type type, int id)
{
    std::lock_guard<std::mutex> guard(mFolderLock);
    // After a completed download the next write failure counts as a first one and gets its
    // immediate repeat again.
    mRepeatedFailures.erase({static_cast<int>(type), id});
}

// True while downloads have to wait for a shared folder. Between retry times it answers from
// memory; when one is due it checks the folders anew and, if they are usable, ends the trouble and
// queues the waiting downloads.
bool CDownloadManager::FolderTroubleLasts()
{
    // A placeholder for when no download of this user waits: known then stays false, and just the
    // shared folders are checked.
    SFolderWaiter first{DOWNLOAD_VEHICLE, 0, 0};
    bool known = false;
    std::string wasKey;
    unsigned troubles = 0;
    const unsigned current = CurrentUserSwitch();
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        if (mFolderTroubleKey.empty())
            return false;
        // After a user switch the new user's folders are looked at at once.
        if (GetTickCountMs() < mNextFolderLookMs && mFolderTroubleUser == current)
            return true;
        wasKey = mFolderTroubleKey;
        // Remembered to find out after the look whether another thread reported a trouble in the
        // meantime.
        troubles = mFolderTroubleCount;
        const auto at = std::find_if(mWaitingForFolders.begin(), mWaitingForFolders.end(),
            [current](const SFolderWaiter& w) { return w.user == current; });
        if (at != mWaitingForFolders.end())
        {
            first = *at;
            known = true;
        }
    }
    // Looked at with no lock held: the look writes on the disk.
    std::string key;
    bool ownOnly = false;
    const std::string text = FindFolderTrouble(known, first.type, first.id, &key, &ownOnly);
    if (ownOnly)
        // Only the first one's own folder: it waits alone, the rest go on.
        SetOwnFolderTrouble(first.type, first.id, first.user, key, text, first.cut);
    else if (!text.empty())
    {
        SetFolderTrouble(key, text, first.type, first.id, first.user, known, first.cut);
        return true;
    }
    // Also reached when the first one's own folder is the remaining trouble. That download is
    // still in the list and is queued with the others; CheckFolders then holds it back alone.
    std::vector<SFolderWaiter> waiting;
    {
        std::lock_guard<std::mutex> guard(mFolderLock);
        // A write that failed while this looked: its trouble stands.
        if (mFolderTroubleCount != troubles)
            return true;
        mFolderTroubleKey.clear();
        mFolderTroubleText.clear();
        // Leaves the shared list empty, so a trouble that comes up from now on gathers its own
        // waiting downloads.
        waiting.swap(mWaitingForFolders);
    }
    // Sent after the key is cleared, so the status line falls back to the trouble of a single
    // download, or to empty.
    TellFolderNotice(false, wasKey == "full" ? "There is room on the disk again: downloads go on."
                                             : "The folders can be written again: downloads go on.");
    // Those that failed for the folders go again, before the turn: those it
    // cut, then those it kept from starting, each in the order they met it;
    // none of an earlier user's fleet.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                      [this](const SFolderWaiter& w) { return !mSchedule.IsUserSwitch(w.user); }),
        waiting.end());
    std::stable_partition(waiting.begin(), waiting.end(), [](const SFolderWaiter& w) { return w.cut; });
    for (const SFolderWaiter& w : waiting)
    {
        Requeue(w.type, w.id);
        mSchedule.PutFirstInTurn(w.type, w.id);
    }
    return false;
}

// Refuses while a switch is being saved and after it has happened: the counter covers the first,
// the schedule's check the second.
bool CDownloadManager::MayStart(const CScheduleEntry* entry, unsigned user)
{
    return mSwitchesComing == 0 && mSchedule.IsCurrentEntry(entry, user);
}

bool CDownloadManager::PassStartGate(const CScheduleEntry* entry, unsigned user, const std::function<void()>& step)
{
    // Held during the step itself, so BeginSettingsSave can wait for it to finish. The step must
    // not pass through a gate again, as the same thread would block on the lock.
    std::lock_guard<std::mutex> guard(mStartGateLock);
    if (!MayStart(entry, user))
        return false;
    step();
    return true;
}

// The gate for work that belongs to a user but to no schedule entry. The switch number takes the
// entry's place; otherwise the rules are the same.
bool CDownloadManager::PassUserGate(unsigned user, const std::function<void()>& step)
{
    std::lock_guard<std::mutex> guard(mStartGateLock);
    if (mSwitchesComing != 0 || !mSchedule.IsUserSwitch(user))
        return false;
    step();
    return true;
}

// Returns whether the save was counted; hand that value to EndSettingsSave. Saving settings that
// do not change the user blocks nothing and returns false.
bool CDownloadManager::BeginSettingsSave(const std::string& user)
{
    if (!mSchedule.IsSwitchTo(user))
        return false;
    // Raised before the lock is taken. The other way round, a session could pass the gate after
    // the wait but before the count, and run its step during the switch.
    ++mSwitchesComing;
    // A session passing the gate ends its step (a connect, a connect line)
    // before the switch goes on; every later one finds the switch coming.
    std::lock_guard<std::mutex> guard(mStartGateLock);
    return true;
}

// Call it once for each BeginSettingsSave. With two switches being saved at a time the count is 2,
// and the gates open when both have ended.
void CDownloadManager::EndSettingsSave(bool counted)
{
    if (counted)
        --mSwitchesComing;
}

bool CDownloadManager::ProcessServerLists(std::list<SVehicleDescription>* vehicles,
    std::list<SDriverDescription>* drivers)
{
    // Reading the settings opens the store when none is open.
    RefreshCredentials();
    std::string path;
    {
        CSingleLock guard(mCredentialsLock);
        path = mDatabasePath;
    }
    // The path was copied first so that the credentials lock is free during the merge, which
    // brings events up to the listeners.
    return mSchedule.Sync(vehicles, drivers, path);
}

bool CDownloadManager::ProcessServerLists(unsigned user, std::list<SVehicleDescription>* vehicles,
    std::list<SDriverDescription>* drivers)
{
    RefreshCredentials();
    std::string path;
    {
        CSingleLock guard(mCredentialsLock);
        path = mDatabasePath;
    }
    // Differs from the other form in passing on the user number the lists were asked for.
    return mSchedule.SyncForUser(user, vehicles, drivers, path);
}

void CDownloadManager::RefreshCredentials()
{
    unsigned user = 0;
    CAppSettings* settings = mSchedule.GetAppSettings(&user);
    // Without settings the earlier credentials and user number stay in use.
    if (!settings)
        return;
    {
        CSingleLock guard(mCredentialsLock);
        // Comes from the same call as the settings and is stored under the same lock, so no reader
        // pairs one user's number with another's sign-in.
        mCredentialsUser = user;
        mServer = settings->GetZolvexServer();
        mPort = StringToInt(settings->GetZolvexServerPort());
        mUserName = settings->GetZolvexUsername();
        mPassword = settings->GetZolvexPassword();
    }
    delete settings;
}

// Queues a download on request. An ended job is used again, a queued or running one is left
// untouched, and an entry without a job gets a new one. An unknown ID or a stopped manager makes
// it do nothing.
void CDownloadManager::ForceStartDownload(Download_Type type, int id, std::string downloadType)
{
    if (!mRunning)
        return;
    CSingleLock guard(mForceStartLock);
    CScheduleEntry* entry = mSchedule.FindEntry(type, id);
    if (!entry)
        return;
    if (CDownloadJob* job = entry->GetJob())
    {
        Download_Status status = job->GetStatus();
        if (status == STATUS_NONE || status == STATUS_DOWNLOAD_COMPLETED || status == STATUS_FAILED)
        {
            // Set before the status: once the job is queued, the operation thread may pick it up.
            job->SetDownloadDescription(std::move(downloadType));
            job->SetStatus(STATUS_QUEUED);
        }
        return;
    }
    auto* job = new CDownloadJob();
    CTime now = CTime::GetCurrentTime();
    job->SetStatus(STATUS_QUEUED);
    job->SetModifiedTimestamp(now);
    job->SetStartTimestamp(now);
    job->SetNrRetries(0);
    job->SetObjectID(id);
    job->SetObjectType(type);
    job->SetTrigger("download-now");
    job->SetDownloadDescription(std::move(downloadType));
    // Attached when it is complete, because the operation thread can find the job from this moment
    // on.
    entry->SetJob(job);
}

bool CDownloadManager::IsActive()
{
    // Counts download threads and not job states, so it stays true until a finished download has
    // also done its follow-up work and removed itself.
    return CDownloadThreadRegistry::GetInstance()->Count() > 0;
}

void CDownloadManager::SetDatabasePath(std::string path)
{
    CSingleLock guard(mCredentialsLock);
    mDatabasePath = std::move(path);
}

// Requests for the schedule

CAppSettings* CDownloadManager::GetAppSettings(unsigned* user) { return mSchedule.GetAppSettings(user); }
void CDownloadManager::SetAppSettings(CAppSettings* settings) { mSchedule.SetAppSettings(settings); }
CTime CDownloadManager::GetInstallationDateOfVehicle(int id) { return mSchedule.GetInstallationDateOfVehicle(id); }

void CDownloadManager::AddDownloadRule(Download_Type type, int id, Planning_Type planningType, int hour, int minute,
    int second, int day, std::string downloadType)
{
    mSchedule.AddRule(type, id, planningType, hour, minute, second, day, std::move(downloadType));
}

void CDownloadManager::RemoveDownloadRules(Download_Type type, int id, std::list<int> ruleIDs)
{
    mSchedule.RemoveRules(type, id, std::move(ruleIDs));
}

void CDownloadManager::StoreVehicleVIN(int id, std::string vin) { mSchedule.StoreVehicleVIN(id, std::move(vin)); }
void CDownloadManager::StoreVehicleLicensePlate(int id, std::string plate)
{
    mSchedule.StoreVehicleLicensePlate(id, std::move(plate));
}
void CDownloadManager::StoreVehicleTachoKind(int id, ETachoKind kind) { mSchedule.StoreVehicleTachoKind(id, kind); }
void CDownloadManager::StoreVehicleAutoDownloadState(int id, bool on) { mSchedule.StoreVehicleAutoDownloadState(id, on); }
void CDownloadManager::StoreVehicleAutoExportState(int id, bool on) { mSchedule.StoreVehicleAutoExportState(id, on); }
void CDownloadManager::StoreDriverAutoDownloadState(int id, bool on) { mSchedule.StoreDriverAutoDownloadState(id, on); }
void CDownloadManager::StoreDriverAutoExportState(int id, bool on) { mSchedule.StoreDriverAutoExportState(id, on); }
void CDownloadManager::RequestDetails(Download_Type type, int id) { mSchedule.RequestDetails(type, id); }
void CDownloadManager::RequestHistory(Download_Type type, int id) { mSchedule.RequestHistory(type, id); }
CSchedulable* CDownloadManager::CopySchedulable(CScheduleEntry* entry) { return mSchedule.CopySchedulable(entry); }
bool CDownloadManager::SnapshotEntry(CScheduleEntry* entry, SEntrySnapshot& snapshot)
{
    return mSchedule.SnapshotEntry(entry, snapshot);
}

// Relays

void CDownloadManager::OnEntryAdded(CScheduleEntry* entry) { NotifyListeners_EntryAdded(entry); }
// The schedule's events arrive here directly, those of a download by way of CDownloadRelay; both
// leave through Notify.
void CDownloadManager::OnEntryChanged(CScheduleEntry* entry) { NotifyListeners_EntryChanged(entry); }
void CDownloadManager::OnHistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    NotifyListeners_HistoryUpdated(type, id, jobs);
}
void CDownloadManager::OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text)
{
    NotifyListeners_AuthenticationStatusUpdate(id, type, std::move(text));
}
void CDownloadManager::OnAuthenticationSucceeded(int id, Download_Type type)
{
    NotifyListeners_AuthenticationSucceeded(id, type);
}
void CDownloadManager::OnAuthenticationFailed(int id, Download_Type type) { NotifyListeners_AuthenticationFailed(id, type); }
void CDownloadManager::OnRemoteDownloadAccessGranted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadAccessGranted(id, type);
}
void CDownloadManager::OnRemoteDownloadStarted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadStarted(id, type);
}
void CDownloadManager::OnRemoteDownloadCompleted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadCompleted(id, type);
}
void CDownloadManager::OnRemoteDownloadFailed(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadFailed(id, type);
}

void CDownloadManager::TellDatabaseNotices()
{
    // The operation thread collects these once per pass, before it looks at the folders, so
    // notices get through even while downloads wait. A notice goes either to a message box or to
    // the listeners, not to both.
    for (const SDatabaseNotice& notice : mSchedule.TakeDatabaseNotices())
    {
        if (notice.messageBox)
            ShowMessageBox(notice.text);
        else
            Notify([&](CDownloadManagerListener* l) { l->OnDatabaseMessage(notice.text); });
    }
}

// Relayed with no lock of the manager held: the list thread's merge and a
// download's event come up in the other order of the schedule's and the
// manager's locks, and a listener may call back into the library.
template <typename Call>
void CDownloadManager::Notify(Call call)
{
    // The calls go over a copy, so a listener may add or remove listeners while it is being told.
    // The change counts from the next event; one removed meanwhile can still get the event in
    // progress.
    std::list<CDownloadManagerListener*> listeners;
    {
        CSingleLock guard(mListenerLock);
        listeners = mListeners;
    }
    for (CDownloadManagerListener* listener : listeners)
        call(listener);
}

void CDownloadManager::NotifyListeners_EntryAdded(CScheduleEntry* entry)
{
    Notify([&](CDownloadManagerListener* l) { l->OnEntryAdded(entry); });
}
void CDownloadManager::NotifyListeners_EntryChanged(CScheduleEntry* entry)
{
    Notify([&](CDownloadManagerListener* l) { l->OnEntryChanged(entry); });
}
void CDownloadManager::NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    // The listeners get the same list one after the other, so a change one of them makes is seen
    // by the next.
    Notify([&](CDownloadManagerListener* l) { l->OnHistoryUpdated(type, id, jobs); });
}
void CDownloadManager::NotifyListeners_AuthenticationStatusUpdate(int id, Download_Type type, std::string text)
{
    // Passed on without a move, because each listener in turn needs the whole text.
    Notify([&](CDownloadManagerListener* l) { l->OnAuthenticationStatusUpdate(id, type, text); });
}
void CDownloadManager::NotifyListeners_AuthenticationSucceeded(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnAuthenticationSucceeded(id, type); });
}
void CDownloadManager::NotifyListeners_AuthenticationFailed(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnAuthenticationFailed(id, type); });
}
void CDownloadManager::NotifyListeners_RemoteDownloadAccessGranted(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnRemoteDownloadAccessGranted(id, type); });
}
void CDownloadManager::NotifyListeners_RemoteDownloadStarted(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnRemoteDownloadStarted(id, type); });
}
void CDownloadManager::NotifyListeners_RemoteDownloadCompleted(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnRemoteDownloadCompleted(id, type); });
}
void CDownloadManager::NotifyListeners_RemoteDownloadFailed(int id, Download_Type type)
{
    Notify([&](CDownloadManagerListener* l) { l->OnRemoteDownloadFailed(id, type); });
}
