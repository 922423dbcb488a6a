/*
 * Runs one tachograph download over a channel. RequestUpload creates the writer and sends the
 * opening request; answers enter through OnMessageReceived, and after a usable one
 * ContinueWithNextRequest takes the next request from the writer, arms the timer and sends it. One
 * transfer request is open at a time, so a block must fit the counter and TRTP asked for last,
 * once copies of earlier blocks have been dropped. The outcome goes to the listeners: completion
 * when the writer has no more requests, failure after a refusal, an unexpected block, a writer
 * error, a lost connection or a timeout.
 */
#include "link/CRemoteDownloadProtocol.h"

#include <algorithm>
#include <cstring>

#include "link/CCommunicator.h"
#include "model/CDriver.h"
#include "base/CLogger.h"
#include "messages/CMessageFactory.h"
#include "link/CRemoteDownloadDataWriter.h"
#include "link/CRemoteDownloadProtocolListener.h"
#include "link/LinkLog.h"
#include "model/CVehicle.h"
#include "platform/DebugOutput.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "messages/RemoteTachoTransferMessages.h"
#include "platform/StringFormat.h"

ZOLVEX_DEFINE_ALLOC(CRemoteDownloadProtocol)

namespace
{
// Counts "pending" answers to one request; StartWaitForTimeout(true) sets the count back to 0. The
// 51st is ignored and does not restart the timer, so the wait already running can end in a
// timeout.
const int MAX_PENDING_DOWNLOAD_RESENDS = 50;
const unsigned char REQUEST_OUT_OF_RANGE = 0x31;
const int PERIOD_STEP = 3;

// The later forms are 0x02 + 0x20 = 0x22 and 0x02 + 0x30 = 0x32, the same offsets AnswersTRTP
// accepts. Blocks of these kinds need their data compared, because the header alone does not tell
// one day from another.
bool IsActivitiesTRTP(int trtp)
{
    return trtp == 0x02 || trtp == 0x22 || trtp == 0x32;
}

// The block counter and TRTP byte of a transfer request ("$T,6", counter
// low and high byte, TRTP, ...); -1 each when the request is too short.
void RequestHeader(CMessage* request, int& counter, int& trtp)
{
    // GetBinaryData hands over an array that has to be freed here. Index 6 is read, so at least 7
    // bytes are needed. Counter bytes 0x2C and 0x01 give 44 + 256 * 1 = 300.
    unsigned char* bytes = nullptr;
    int count = 0;
    request->GetBinaryData(bytes, count);
    counter = count > 6 ? bytes[4] + 256 * bytes[5] : -1;
    trtp = count > 6 ? bytes[6] : -1;
    delete[] bytes;
}

// A unit of a later generation may answer a request for overview to
// technical data with its own TRTP of the same data (0x2n, 0x3n).
bool AnswersTRTP(int asked, int answered)
{
    // Asked for 0x02, the answers 0x02, 0x22 and 0x32 fit. Asked for 0x22 or 0x06, just the same
    // value does, as the wider match covers 0x01 to 0x05.
    if (answered == asked)
        return true;
    return asked >= 0x01 && asked <= 0x05 && (answered == asked + 0x20 || answered == asked + 0x30);
}
} // namespace

CRemoteDownloadProtocol::CRemoteDownloadProtocol(CCommunicator* channel, CSchedulable* schedulable,
                                                 std::string userName, const CRunningFlag* keepRunning)
    : CFeatureProtocol(channel), mWriter(nullptr), mSchedulableID(0), mUserName(std::move(userName)),
      mTimeoutGenerator(nullptr), mWaiting(false), mPendingResends(0), mLastSentMessage(nullptr),
      mPreviousCounter(-1), mPreviousTRTP(-1), mRememberedLength(-1), mLastRequestStep(-1), mLastRequestTRTP(-1),
      mAskedCounter(-1), mStaleCounter(-1), mStaleTRTP(-1)
{
    // What the writer needs is copied here and the pointer is not kept. Without a schedulable the
    // ID stays 0 and the names stay empty.
    if (schedulable)
    {
        mSchedulableID = schedulable->GetID();
        if (schedulable->IsVehicle())
        {
            CVehicle* vehicle = static_cast<CVehicle*>(schedulable);
            mVIN = vehicle->GetVIN();
            mLicensePlate = vehicle->GetLicensePlate();
            mName = vehicle->GetName();
        }
        else if (schedulable->IsDriver())
        {
            // A driver's file carries the driver's name where a vehicle has its plate.
            CDriver* driver = static_cast<CDriver*>(schedulable);
            mLicensePlate = driver->GetName() + " " + driver->GetSurname();
        }
    }
    mTimeoutGenerator = new CTimeoutGenerator(keepRunning);
    mTimeoutGenerator->SetTimeout(GetLinkTimings().protocolTimeoutS);
    mTimeoutGenerator->AddListener(this);
}

CRemoteDownloadProtocol::~CRemoteDownloadProtocol()
{
    // The timer calls back into this object, so it is stopped and unhooked before the members its
    // callback could reach are destroyed.
    mTimeoutGenerator->Stop();
    mTimeoutGenerator->RemoveListener(this);
    delete mTimeoutGenerator;
    delete mWriter;
    delete mLastSentMessage;
}

void CRemoteDownloadProtocol::RequestUpload(CRemoteDownloadDataConfiguration* configuration)
{
    // Set before the timer starts, since OnTimeout ignores ticks while this flag is false.
    // Clearing mTimeoutReported lets a timeout of this run be reported again.
    mUploadRequested = true;
    mTimeoutReported = false;
    ResetRepeatFilter(false);
    mLastRequestStep = -1;
    mLastRequestTRTP = -1;
    // -1 lies outside the 16-bit counter, so a block that arrives before the first transfer
    // request does not match and ends the download.
    mAskedCounter = -1;
    // A second call goes on with the writer of the first one; the configuration passed to it is
    // then not used.
    if (!mWriter)
        mWriter = new CRemoteDownloadDataWriter(configuration, mSchedulableID, mVIN, mLicensePlate, mName, mUserName);
    CMessage* request = CMessageFactory::GetInstance()->CreateRequestUpload();
    // The wait is armed before sending. The other way round, an answer handled in between would
    // stop a wait that had not begun, and the timer would then run with nothing outstanding.
    StartWaitForTimeout(true);
    SendAndKeepMessage(request);
}

// Listeners are not owned and must be removed before they are destroyed. They are called with
// mLock held while the list is walked, so a listener must not remove itself from inside a
// callback.
void CRemoteDownloadProtocol::AddListener(CRemoteDownloadProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

void CRemoteDownloadProtocol::RemoveListener(CRemoteDownloadProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

// Picks the handler by the message's dynamic type and ignores other types. The message is not
// freed here. Answers that end a request stop the wait first, and ContinueWithNextRequest arms it
// again if there is more to ask for.
void CRemoteDownloadProtocol::OnMessageReceived(CMessage* message)
{
    Log("CRemoteDownloadProtocol::OnMessageReceived - start");
    if (dynamic_cast<CRequestUploadResponse*>(message))
    {
        Log("CRemoteDownloadProtocol::OnMessageReceived - CRequestUploadResponse");
        StopWaitForTimeout();
        NotifyListeners_DownloadStatusUpdate("Request upload - positive answer received");
        if (mWriter)
            ContinueWithNextRequest();
    }
    else if (CNegativeDownloadResponseVUtoRC* negative = dynamic_cast<CNegativeDownloadResponseVUtoRC*>(message))
    {
        Log("CRemoteDownloadProtocol::OnMessageReceived - CNegativeDownloadResponseVUtoRC");
        StopWaitForTimeout();
        NotifyListeners_DownloadStatusUpdate("NACK (<-T), error: " + negative->GetErrorText());
        NotifyListeners_DownloadFailed();
    }
    else if (CNegativeTransferDataResponseVUtoRC* refused = dynamic_cast<CNegativeTransferDataResponseVUtoRC*>(message))
    {
        Log("CRemoteDownloadProtocol::OnMessageReceived - CNegativeTransferDataResponseVUtoRC");
        StopWaitForTimeout();
        if (refused->GetResponseCode() == REQUEST_OUT_OF_RANGE && mWriter && mWriter->GetStep() == PERIOD_STEP)
        {
            // The vehicle unit has no data for this day of the period: skip it.
            mWriter->WriteData(nullptr);
            // No block will arrive to end this day, so the writer is told directly before it is
            // asked for the next request.
            mWriter->SetStepDone();
            ContinueWithNextRequest();
        }
        else
        {
            NotifyListeners_DownloadStatusUpdate("NACK (<-T), error: " + refused->GetErrorText());
            NotifyListeners_DownloadFailed();
        }
    }
    else if (CTransferDataResponse* response = dynamic_cast<CTransferDataResponse*>(message))
    {
        Log("CRemoteDownloadProtocol::OnMessageReceived - CTransferDataResponse");
        StopWaitForTimeout();
        TransferDataResponseReceived(response);
    }
    else if (dynamic_cast<CRequestPendingOnTacho*>(message))
    {
        if (mWaiting && mPendingResends < MAX_PENDING_DOWNLOAD_RESENDS)
        {
            Log("CRemoteDownloadProtocol::OnMessageReceived - CRequestPendingOnTacho");
            // A pending answer restarts the timer but keeps the count, so the limit covers the
            // whole wait for one request. Without an open request mWaiting is false and the answer
            // is dropped.
            ++mPendingResends;
            StartWaitForTimeout(false);
            SendAndKeepMessage(CMessageFactory::GetInstance()->CreateResendPendingOnTacho());
        }
    }
}

// Works in three stages: recognise a copy and drop it, refuse a block that was not asked for, then
// remember, store and go on. Copies must be sorted out first, because their old counter would
// otherwise fail the check against mAskedCounter.
void CRemoteDownloadProtocol::TransferDataResponseReceived(CTransferDataResponse* response)
{
    Log("CRemoteDownloadProtocol::TransferDataResponseReceived - start");
    if (!mWriter)
        return;
    int counter = response->GetCounter();
    int trtp = response->GetTRTP();
    std::string trace = StringFormat("Response: PC = %d, RI = %d, Previous: PC = %d, RI = %d\n", counter, trtp,
                                     mPreviousCounter, mPreviousTRTP);
    DebugOutput(trace);
    Log(trace);

    int length = std::max(0, response->GetDataLength());
    const unsigned char* data = response->GetData();
    bool repeat = counter == mPreviousCounter && trtp == mPreviousTRTP;
    if (repeat && IsActivitiesTRTP(trtp))
    {
        // Every day of a period starts at counter 1: only equal data is a repeat.
        Log("== 2");
        // If day one ends with counter 1 and day two starts with counter 1, both headers are equal
        // and the data decides. mRememberedLength is -1 when nothing is remembered, which no
        // length from 0 up can equal.
        bool sameData = length == mRememberedLength &&
                        (length == 0 || std::memcmp(mRememberedData.data(), data, static_cast<std::size_t>(length)) == 0);
        if (!sameData)
        {
            const char* text = "PC and RI are the same as before, but it's a different day\n";
            DebugOutput(text);
            Log(text);
            repeat = false;
        }
    }
    // A copy of the previous step's last block that arrives after the next
    // step was asked for: the same header and the same data.
    if (!repeat && counter == mStaleCounter && trtp == mStaleTRTP &&
        std::equal(data, data + length, mStaleData.begin(), mStaleData.end()))
        repeat = true;
    // The real answer is still due and OnMessageReceived has stopped the timer, so the wait is
    // armed again. No request is sent, as the open one has not been answered yet.
    if (repeat)
    {
        DebugOutput("Same packet sent again !!!\n");
        Log("Same packet sent again !!!");
        StartWaitForTimeout(true);
        return;
    }
    // Any other block than the one asked for would be stored as if it were.
    if (counter != mAskedCounter || !AnswersTRTP(mLastRequestTRTP, trtp))
    {
        NotifyListeners_DownloadStatusUpdate(
            StringFormat("Block not asked for (PC = %d, RI = %d, asked: PC = %d, RI = %d) -> Stop", counter, trtp,
                         mAskedCounter, mLastRequestTRTP));
        NotifyListeners_DownloadFailed();
        return;
    }

    Log("! tachoSendingTwice");
    // Remembered only after both checks, so a refused block is not compared against later. The
    // TRTP kept is the answered one: asked 0x01 and answered 0x21, a copy is recognised by 0x21.
    mPreviousCounter = counter;
    mPreviousTRTP = trtp;
    mLastAcceptedData.assign(data, data + length);
    if (IsActivitiesTRTP(trtp))
    {
        // Remembered for every accepted activities block, so that a repeat of
        // the first day is caught as well.
        mRememberedData.assign(data, data + length);
        mRememberedLength = length;
    }
    // The block has to reach the writer before the next request is built, since its size decides
    // whether the step goes on: 251 data bytes continue it, 250 do not.
    mWriter->WriteData(response);
    ContinueWithNextRequest();
}

bool CRemoteDownloadProtocol::GetWriteFailure(std::string* reason, int* error)
{
    std::lock_guard<std::mutex> guard(mFailureLock);
    if (reason)
        *reason = mWriteFailure;
    if (error)
        *error = mWriteFailureError;
    return !mWriteFailure.empty();
}

void CRemoteDownloadProtocol::ContinueWithNextRequest()
{
    CTransferData* request = mWriter->HasFailed() ? nullptr : mWriter->NextRequest();
    // Tested again because NextRequest can itself fail, for instance when the block counters run
    // out.
    if (mWriter->HasFailed())
    {
        delete request;
        {
            // The lock covers just the copy. It is released before the listeners run, so one that
            // calls GetWriteFailure from OnDownloadFailed does not block on it and finds the
            // reason already set.
            std::lock_guard<std::mutex> guard(mFailureLock);
            mWriteFailure = mWriter->GetFailure(&mWriteFailureError);
        }
        NotifyListeners_DownloadStatusUpdate(mWriter->HasRunOutOfBlockCounters()
                                                 ? "More than 65535 blocks for one step -> Stop"
                                                 : "Download file could not be written -> Stop");
        NotifyListeners_DownloadFailed();
        return;
    }
    if (!request)
    {
        Log("message == null");
        NotifyListeners_DownloadCompleted();
        return;
    }
    // A block of a new step is never taken for a repeat of the step before,
    // but a copy of that step's last block still is when the new step is
    // asked for with another TRTP: the two card slots may answer alike.
    int counter = -1;
    int trtp = -1;
    RequestHeader(request, counter, trtp);
    // A step asked for with the same TRTP clears the filter completely, so its first block is
    // accepted even if it equals the last one. With another TRTP the last block is kept as stale.
    if (mWriter->GetStep() != mLastRequestStep)
        ResetRepeatFilter(trtp != mLastRequestTRTP);
    mLastRequestStep = mWriter->GetStep();
    mLastRequestTRTP = trtp;
    mAskedCounter = counter;
    Log("message != null");
    Log(request->GetType());
    StartWaitForTimeout(true);
    SendAndKeepMessage(request);
}

void CRemoteDownloadProtocol::ResetRepeatFilter(bool keepLastBlock)
{
    // The previous header and data are saved before they are cleared below. If counter 2 of TRTP
    // 0x01 was accepted last and 0x02 is asked for next, a late copy no longer matches
    // mPreviousCounter (-1) but matches the stale block.
    mStaleCounter = keepLastBlock ? mPreviousCounter : -1;
    mStaleTRTP = keepLastBlock ? mPreviousTRTP : -1;
    mStaleData.clear();
    if (keepLastBlock)
        mStaleData.swap(mLastAcceptedData);
    mLastAcceptedData.clear();
    mPreviousCounter = -1;
    mPreviousTRTP = -1;
    mRememberedData.clear();
    mRememberedLength = -1;
}

void CRemoteDownloadProtocol::OnConnectionLost()
{
    // Only a transfer that waits for the unit ends here.
    if (!mWaiting)
        return;
    // Clears mWaiting before the listeners are told, so a second loss report returns at once.
    StopWaitForTimeout();
    NotifyListeners_DownloadStatusUpdate("Connection lost -> Stop");
    NotifyListeners_DownloadFailed();
}

void CRemoteDownloadProtocol::OnTimeout()
{
    // Before the upload request the authentication owns the wait (the
    // shut-down's ticks come armed or not); a timeout fails the download
    // once.
    if (!mUploadRequested || mTimeoutReported.exchange(true))
        return;
    NotifyListeners_DownloadStatusUpdate("NACK (<-T), error: TIMEOUT REACHED");
    NotifyListeners_DownloadFailed();
}

void CRemoteDownloadProtocol::StartWaitForTimeout(bool resetCounter)
{
    Log("CRemoteDownloadProtocol::StartWaitForTimeout");
    mWaiting = true;
    if (resetCounter)
        mPendingResends = 0;
    mTimeoutGenerator->Start();
}

void CRemoteDownloadProtocol::StopWaitForTimeout()
{
    Log("CRemoteDownloadProtocol::StopWaitForTimeout");
    mWaiting = false;
    mTimeoutGenerator->Stop();
}

void CRemoteDownloadProtocol::SendAndKeepMessage(CMessage* message)
{
    // Takes ownership: the message lives until the next one replaces it or the destructor runs.
    // The kept message must not be passed in again, as it would be freed before sending;
    // ResendLastMessage therefore sends it directly.
    delete mLastSentMessage;
    mLastSentMessage = message;
    if (mCommunicator && message)
        mCommunicator->Send_Message(message);
}

void CRemoteDownloadProtocol::ResendLastMessage()
{
    StartWaitForTimeout(true);
    if (mCommunicator && mLastSentMessage)
        mCommunicator->Send_Message(mLastSentMessage);
}

void CRemoteDownloadProtocol::NotifyListeners_DownloadCompleted()
{
    CSingleLock lock(mLock);
    for (CRemoteDownloadProtocolListener* listener : mListeners)
        listener->OnDownloadCompleted();
}

void CRemoteDownloadProtocol::NotifyListeners_DownloadStatusUpdate(std::string status)
{
    CSingleLock lock(mLock);
    for (CRemoteDownloadProtocolListener* listener : mListeners)
        listener->OnDownloadStatusUpdate(status);
}

void CRemoteDownloadProtocol::NotifyListeners_DownloadFailed()
{
    CSingleLock lock(mLock);
    for (CRemoteDownloadProtocolListener* listener : mListeners)
        listener->OnDownloadFailed();
}
