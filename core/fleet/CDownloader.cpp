/*
 * Runs one remote download as a chain of session events: Run starts the authentication, its
 * success sends the download request, the granted access requests the upload, and a completion or
 * failure ends it. Run's thread sleeps meanwhile until mBusy clears. The handlers that end a
 * download go through End, which lets the first one through, tell the listeners unless the card
 * was withheld, and call Finish last. mEndLock guards the end's state and the write failure,
 * mListenerLock the listeners.
 */
#include "fleet/CDownloader.h"

#include <chrono>

#include "base/StringHelpers.h"
#include "fleet/CSchedule.h"
#include "fleet/FleetTimings.h"
#include "link/CSCardMgr.h"
#include "link/CTCPSocketCommunicator.h"
#include "link/CVehicleInterface.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "platform/DebugOutput.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"

ZOLVEX_DEFINE_ALLOC(CDownloader)

CDownloader::CDownloader(CSchedule* schedule, CScheduleEntry* entry, std::string server, int port, std::string userName,
                         std::string password, const CRunningFlag* running, CSessionGate startGate,
                         std::function<bool()> folderCheck)
    : mStartGate(std::move(startGate)), mEntry(entry), mServer(std::move(server)), mPort(port),
      mUserName(std::move(userName)), mPassword(std::move(password)), mSchedule(schedule), mRunning(running),
      mFolderCheck(std::move(folderCheck))
{
    // An early return here or below leaves mSession null, and Run then returns at once.
    if (!mEntry || !mEntry->GetSchedulable())
        return;
    // Copied under the entries lock: a list exchange may rewrite the texts.
    mSnapshot = mSchedule ? mSchedule->CopySchedulable(mEntry) : nullptr;
    if (!mSnapshot)
        return;
    mID = mSnapshot->GetID();
    if (mSnapshot->IsVehicle())
    {
        mIsVehicle = true;
        mUnitID = mID;
    }
    else if (auto driver = dynamic_cast<CDriver*>(mSnapshot))
    {
        mIsVehicle = false;
        // The unit to reach is the vehicle the driver is in, while mID stays the driver's own. For
        // driver 12 in vehicle 7 the session addresses unit 7 and the listeners hear of id 12.
        mUnitID = StringToInt(driver->GetCurrentVehicleID());
    }
    mCommunicator = new CTCPSocketCommunicator(mServer, mPort, mUserName, mPassword, mUnitID,
                                               CCommunicator::FRAME_PROTOCOL, mStartGate);
    std::function<bool()> cardCheck;
    if (mFolderCheck)
        cardCheck = [this] {
            // The refusal is remembered, so that OnAuthenticationFailed can tell it from a real
            // failure and queue the job again.
            if (mFolderCheck())
                return true;
            mWithheld = true;
            return false;
        };
    mSession = new CVehicleInterface(CSCardMgr::GetInstance(), mCommunicator, mSnapshot, mUserName, mRunning,
                                     std::move(cardCheck));
    mSession->AddListener(this);
}

CDownloader::~CDownloader()
{
    DebugOutput("***** cdownloader ~ test 1\n");
    // Set before anything is torn down: Notify then calls no further listener, and a late
    // AddListener or RemoveListener returns without touching the list.
    mDestroying = true;
    if (mSession)
        mSession->RemoveListener(this);
    DebugOutput("***** cdownloader ~ test 2\n");
    {
        CSingleLock guard(mListenerLock);
        mListeners.clear();
    }
    DebugOutput("***** cdownloader ~ test 3\n");
    // The session goes before its channel; the configuration last, since the
    // session's download protocol reads it while it lives.
    delete mSession;
    mSession = nullptr;
    DebugOutput("***** cdownloader ~ test 4\n");
    delete mCommunicator;
    mCommunicator = nullptr;
    DebugOutput("***** cdownloader ~ test 5\n");
    delete mConfiguration;
    mConfiguration = nullptr;
    DebugOutput("***** cdownloader ~ test 6\n");
    delete mSnapshot;
    mSnapshot = nullptr;
    DebugOutput("***** cdownloader ~ test 7\n");
}

void CDownloader::AddListener(CDownloaderListener* listener)
{
    if (mDestroying)
        return;
    CSingleLock guard(mListenerLock);
    mListeners.push_back(listener);
}

void CDownloader::RemoveListener(CDownloaderListener* listener)
{
    if (mDestroying)
        return;
    CSingleLock guard(mListenerLock);
    mListeners.remove(listener);
}

Download_Type CDownloader::GetDownloadType() const
{
    return mIsVehicle ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER;
}

void CDownloader::SetJobStatus(Download_Status status)
{
    // Without an entry or a job nothing happens; without a schedule the status changes in memory
    // and is not saved.
    if (CDownloadJob* job = mEntry ? mEntry->GetJob() : nullptr)
    {
        job->SetStatus(status);
        if (mSchedule)
            mSchedule->SaveJob(job);
    }
}

bool CDownloader::GetWriteFailure(std::string* reason, int* error) const
{
    std::lock_guard<std::mutex> guard(mEndLock);
    if (reason)
        *reason = mWriteFailure;
    if (error)
        *error = mWriteFailureError;
    // The text decides: an error number with an empty reason does not count as a write failure.
    return !mWriteFailure.empty();
}

bool CDownloader::End(Download_Status status)
{
    // The flag and the job's status change under one lock. If a completion is followed by a
    // failure, the second call gets false and the job stays completed.
    std::lock_guard<std::mutex> guard(mEndLock);
    if (mFinished)
        return false;
    mFinished = true;
    SetJobStatus(status);
    return true;
}

void CDownloader::Finish()
{
    {
        // Cleared under the lock Run holds when it tests mBusy, so the notification cannot fall
        // between that test and the wait.
        std::lock_guard<std::mutex> guard(mEndLock);
        mBusy = false;
    }
    mEnded.notify_all();
}

bool CDownloader::MayGoOn()
{
    // Passes an empty action through the gate just to learn whether it is open; without a gate the
    // answer is yes.
    return !mStartGate || mStartGate([] {});
}

void CDownloader::Run()
{
    // A missing running flag counts as stopped here, and the job's status is left as it was.
    if (!mRunning || !*mRunning || !mSession)
        return;
    SetJobStatus(STATUS_AUTHENTICATING);

    bool ready = true;
    // Read once from the snapshot: the wait below does not look again, and lasts its full number
    // of steps unless the library stops or the user changes. A driver download never waits, as
    // ready stays true.
    if (auto vehicle = dynamic_cast<CVehicle*>(mSnapshot))
        ready = vehicle->GetTachoInited();
    auto driver = dynamic_cast<CDriver*>(mSnapshot);
    // Goes through the same handler as a failure the session reports, so the job is saved as
    // failed and the listeners are told.
    if (driver && driver->GetCurrentVehicleID() == "0")
    {
        // In no vehicle: there is no unit to reach.
        OnDownloadFailed();
        return;
    }
    const SFleetTimings timings = GetFleetTimings();
    if (!ready)
    {
        mWaitedForTacho = true;
        // A user switch ends the wait at once: the earlier user's session
        // is not held open for it.
        for (int step = 0; step < timings.tachoWaitSteps && *mRunning && MayGoOn(); ++step)
            SleepMs(timings.tachoWaitStepMs);
    }
    // Stopping before anything was sent: nothing would ever end the wait.
    if (!*mRunning)
        return;
    // A user switch since the download was picked: the earlier user's
    // account and the company card are not used for it any more.
    if (!MayGoOn())
    {
        DebugOutput("A download chosen before a user switch is not started\n");
        SetJobStatus(STATUS_FAILED);
        return;
    }
    // mEndLock is taken only after this call, because an event that arrives during it may need the
    // lock in End. If the download has ended by then, mBusy is clear and the loop is skipped.
    mSession->StartRemoteAuthentication();

    // No limit of its own: the session's timeouts end a download that hangs,
    // each second once the running flag is clear.
    std::unique_lock<std::mutex> guard(mEndLock);
    while (mBusy)
        mEnded.wait_for(guard, std::chrono::milliseconds(timings.downloadPollMs));
}

void CDownloader::OnComOk()
{
}

void CDownloader::OnAuthenticationStatusUpdate(std::string status)
{
    NotifyListeners_AuthenticationStatusUpdate(std::move(status));
}

void CDownloader::OnAuthenticationSucceeded()
{
    if (mSchedule)
    {
        // On the vehicle whose unit was reached, also for a driver download.
        mSchedule->StoreLastAuthentication(mUnitID, CTime::GetCurrentTime(), mEntry);
        // The success shows that the tachograph answers; it is stored only when the vehicle was
        // not yet marked so at the start.
        if (mWaitedForTacho)
            mSchedule->StoreTachoInited(mUnitID, mEntry);
    }
    NotifyListeners_AuthenticationSucceeded();
    if (!mSession)
        return;
    // Made once and kept by this object, since the same configuration serves the download request
    // here and the upload request later.
    if (!mConfiguration)
    {
        CDownloadJob* job = mEntry ? mEntry->GetJob() : nullptr;
        mConfiguration = new CRemoteDownloadDataConfiguration(job ? job->GetDownloadDescription() : "");
    }
    mSession->SendRemoteDownloadRequest(mConfiguration);
}

void CDownloader::OnAuthenticationFailed(bool)
{
    // The card was never used: the download waits for its folders, queued,
    // and says nothing about the vehicle's tachograph.
    if (mWithheld)
    {
        if (End(STATUS_QUEUED))
            Finish();
        return;
    }
    if (!End(STATUS_FAILED))
        return;
    NotifyListeners_AuthenticationFailed();
    // A shut-down says nothing about the vehicle's tachograph.
    if (mIsVehicle && mSchedule && (!mRunning || *mRunning))
        mSchedule->ForgetTachoInited(mID, mEntry);
    // Last on purpose: once busy is clear Run may return and the owner destroy this object, so no
    // member may be touched after it. The other handlers that end a download keep the same order.
    Finish();
}

void CDownloader::OnRemoteDownloadAccessGranted()
{
    NotifyListeners_RemoteDownloadAccessGranted();
    if (mSession)
        mSession->RequestUpload(mConfiguration);
    {
        // Tested under the lock, so that a download that ended during the upload request keeps its
        // final status and is not set back to downloading.
        std::lock_guard<std::mutex> guard(mEndLock);
        if (!mFinished)
            SetJobStatus(STATUS_DOWNLOADING);
    }
    NotifyListeners_RemoteDownloadStarted();
}

void CDownloader::OnDownloadCompleted()
{
    if (!End(STATUS_DOWNLOAD_COMPLETED))
        return;
    NotifyListeners_RemoteDownloadCompleted();
    Finish();
}

void CDownloader::OnDownloadFailed()
{
    std::string reason;
    int error = 0;
    // Asked before mEndLock is taken, so no call into the session runs under it.
    const bool writeFailed = mSession && mSession->GetWriteFailure(&reason, &error);
    {
        std::lock_guard<std::mutex> guard(mEndLock);
        // Kept before End and before the listeners are told, so a listener that hears of the
        // failure can already ask for the reason. A failure reported after the end does not
        // replace it.
        if (writeFailed && !mFinished)
        {
            mWriteFailure = reason;
            mWriteFailureError = error;
        }
    }
    if (!End(STATUS_FAILED))
        return;
    NotifyListeners_RemoteDownloadFailed();
    Finish();
}

// Calls each listener with the list lock held. A RemoveListener on another thread waits for the
// round to finish, so a slow listener holds it up.
template <typename Call>
void CDownloader::Notify(Call call)
{
    if (mDestroying)
        return;
    CSingleLock guard(mListenerLock);
    for (CDownloaderListener* listener : mListeners)
    {
        // Looked at again before each listener, so a destruction that begins during the round cuts
        // it short.
        if (mDestroying)
            return;
        call(listener);
    }
}

void CDownloader::NotifyListeners_AuthenticationStatusUpdate(std::string status)
{
    Notify([&](CDownloaderListener* l) { l->OnAuthenticationStatusUpdate(mID, GetDownloadType(), status); });
}

void CDownloader::NotifyListeners_AuthenticationSucceeded()
{
    Notify([&](CDownloaderListener* l) { l->OnAuthenticationSucceeded(mID, GetDownloadType()); });
}

void CDownloader::NotifyListeners_AuthenticationFailed()
{
    Notify([&](CDownloaderListener* l) { l->OnAuthenticationFailed(mID, GetDownloadType()); });
}

void CDownloader::NotifyListeners_RemoteDownloadAccessGranted()
{
    Notify([&](CDownloaderListener* l) { l->OnRemoteDownloadAccessGranted(mID, GetDownloadType()); });
}

void CDownloader::NotifyListeners_RemoteDownloadStarted()
{
    Notify([&](CDownloaderListener* l) { l->OnRemoteDownloadStarted(mID, GetDownloadType()); });
}

void CDownloader::NotifyListeners_RemoteDownloadCompleted()
{
    Notify([&](CDownloaderListener* l) { l->OnRemoteDownloadCompleted(mID, GetDownloadType()); });
}

void CDownloader::NotifyListeners_RemoteDownloadFailed()
{
    Notify([&](CDownloaderListener* l) { l->OnRemoteDownloadFailed(mID, GetDownloadType()); });
}
