#pragma once
// Fetches the vehicle unit's data once the download is granted: the upload
// request, then one transfer request per block, each answered by one block
// that the writer stores; repeated blocks are dropped.
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "link/CFeatureProtocol.h"
#include "link/CTimeoutGenerator.h"
#include "link/LinkTimings.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CMessage;
class CRemoteDownloadDataConfiguration;
class CRemoteDownloadDataWriter;
class CRemoteDownloadProtocolListener;
class CSchedulable;
class CTransferData;
class CTransferDataResponse;

class CRemoteDownloadProtocol : public CFeatureProtocol, public CTimeoutGeneratorListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    CRemoteDownloadProtocol(CCommunicator* channel, CSchedulable* schedulable, std::string userName,
                            const CRunningFlag* keepRunning);
    ~CRemoteDownloadProtocol() override;
    CRemoteDownloadProtocol(const CRemoteDownloadProtocol&) = delete;
    CRemoteDownloadProtocol& operator=(const CRemoteDownloadProtocol&) = delete;

    // Starts the transfer; the caller keeps the configuration alive while the
    // protocol lives.
    void RequestUpload(CRemoteDownloadDataConfiguration* configuration);

    void AddListener(CRemoteDownloadProtocolListener* listener);
    void RemoveListener(CRemoteDownloadProtocolListener* listener);

    void OnMessageReceived(CMessage* message) override;
    void OnConnectionLost() override;
    void OnTimeout() override;

    // Why the download file could not be written, when that ended the
    // download: the writer's text and the system's error number (0 when the
    // file system did not refuse it). False otherwise.
    bool GetWriteFailure(std::string* reason, int* error);

private:
    void StartWaitForTimeout(bool resetCounter);
    void StopWaitForTimeout();
    void SendAndKeepMessage(CMessage* message);
    void ResendLastMessage();
    void TransferDataResponseReceived(CTransferDataResponse* response);
    // Sends the writer's next request, or ends the download when it has none.
    void ContinueWithNextRequest();
    // keepLastBlock: a late copy of the block accepted last is still dropped.
    void ResetRepeatFilter(bool keepLastBlock);

    void NotifyListeners_DownloadCompleted();
    void NotifyListeners_DownloadStatusUpdate(std::string status);
    void NotifyListeners_DownloadFailed();

    std::list<CRemoteDownloadProtocolListener*> mListeners;
    CCriticalSection mLock;
    CRemoteDownloadDataWriter* mWriter;
    int mSchedulableID;
    std::string mVIN;
    std::string mLicensePlate;
    std::string mName;
    std::string mUserName;
    CTimeoutGenerator* mTimeoutGenerator;
    bool mWaiting;
    int mPendingResends;
    CMessage* mLastSentMessage;
    int mPreviousCounter;
    int mPreviousTRTP;
    // The last accepted activities block, compared in full to spot a repeat.
    std::vector<unsigned char> mRememberedData;
    int mRememberedLength;
    // The writer's step of the last request sent; a new step clears the filter.
    int mLastRequestStep;
    int mLastRequestTRTP;
    // Block counter of the transfer request waiting for its answer; -1 for none.
    int mAskedCounter;
    // Data of the last accepted block, and the block accepted last before the
    // filter was cleared for a step asked for with another TRTP: a late copy
    // of it must not count for the new step.
    std::vector<unsigned char> mLastAcceptedData;
    int mStaleCounter;
    int mStaleTRTP;
    std::vector<unsigned char> mStaleData;
    // Read on the timer's thread.
    std::atomic<bool> mUploadRequested{false};
    std::atomic<bool> mTimeoutReported{false};
    // Told by the channel's thread, read by the session's owner.
    std::mutex mFailureLock;
    std::string mWriteFailure;
    int mWriteFailureError = 0;
};
