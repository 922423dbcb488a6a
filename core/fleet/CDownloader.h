#pragma once
// One remote download of one schedule entry, from channel to file: it builds
// the TCP channel and the vehicle session, moves the entry's job through its
// states, records the authentication on the vehicle and relays the events.
// A download thread makes it, runs it and destroys it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "fleet/CDownloaderListener.h"
#include "link/CTCPSocketCommunicator.h"
#include "link/CVehicleInterfaceListener.h"
#include "link/LinkTimings.h"
#include "model/CScheduleEntry.h"
#include "model/ModelTypes.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CRemoteDownloadDataConfiguration;
class CSchedule;
class CTCPSocketCommunicator;
class CVehicleInterface;

class CDownloader : public CVehicleInterfaceListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    // running is the download manager's flag and must outlive the download.
    // The gate, when given, closes once the entry went with a user switch:
    // it is passed before the connection is made, before its connect line
    // and before the authentication starts, so nothing is sent after the
    // switch, and a closed gate ends the download as failed.
    // The folder check, when given, is asked right before the company card
    // is used: false withholds the card, and the job goes back to queued
    // without a failure (the checker tells why).
    CDownloader(CSchedule* schedule, CScheduleEntry* entry, std::string server, int port, std::string userName,
                std::string password, const CRunningFlag* running, CSessionGate startGate = {},
                std::function<bool()> folderCheck = {});
    ~CDownloader() override;
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    void AddListener(CDownloaderListener* listener);
    void RemoveListener(CDownloaderListener* listener);
    // Returns when the download has ended, one way or another.
    void Run();
    Download_Type GetDownloadType() const;
    // The card was withheld for the folders: the job is queued again.
    bool WasWithheld() const { return mWithheld; }
    // Why the download file could not be written, when that ended the download.
    bool GetWriteFailure(std::string* reason, int* error) const;

    void OnComOk() override;
    void OnAuthenticationStatusUpdate(std::string status) override;
    void OnAuthenticationSucceeded() override;
    void OnAuthenticationFailed(bool startPending) override;
    void OnRemoteDownloadAccessGranted() override;
    void OnDownloadFailed() override;
    void OnDownloadCompleted() override;

private:
    void SetJobStatus(Download_Status status);
    bool MayGoOn();
    CSessionGate mStartGate;
    // The first end counts; a timer that fires again after it changes nothing.
    bool End(Download_Status status);
    // Busy clears after the end has been told, and Run returns.
    void Finish();
    template <typename Call>
    void Notify(Call call);
    void NotifyListeners_AuthenticationStatusUpdate(std::string status);
    void NotifyListeners_AuthenticationSucceeded();
    void NotifyListeners_AuthenticationFailed();
    void NotifyListeners_RemoteDownloadAccessGranted();
    void NotifyListeners_RemoteDownloadStarted();
    void NotifyListeners_RemoteDownloadCompleted();
    void NotifyListeners_RemoteDownloadFailed();

    CScheduleEntry* mEntry;
    std::string mServer;
    int mPort;
    std::string mUserName;
    std::string mPassword;
    CVehicleInterface* mSession = nullptr;
    CTCPSocketCommunicator* mCommunicator = nullptr;
    CCriticalSection mListenerLock;
    std::list<CDownloaderListener*> mListeners;
    int mUnitID = 0;
    bool mIsVehicle = true;
    int mID = 0;
    std::atomic<bool> mBusy{true};
    CRemoteDownloadDataConfiguration* mConfiguration = nullptr;
    CSchedule* mSchedule;
    std::atomic<bool> mDestroying{false};
    const CRunningFlag* mRunning;
    bool mWaitedForTacho = false;
    std::function<bool()> mFolderCheck;
    std::atomic<bool> mWithheld{false};
    std::string mWriteFailure; // under mEndLock
    int mWriteFailureError = 0;
    // The entry's object as it was when the download began: the session
    // names the file from it while a list exchange may rewrite the entry.
    CSchedulable* mSnapshot = nullptr;
    bool mFinished = false; // under mEndLock
    mutable std::mutex mEndLock;
    std::condition_variable mEnded;
};
