/*
 * Runs one download over a local TCP connection and returns how it ended. RunDownload ties
 * channel, session and driver together, starts the authentication and waits; the driver moves the
 * session on from its callbacks, first to the download request and, once access is granted, to the
 * upload. A failure or the completion leads to End, which wakes the waiting thread. The outcome is
 * shared between callbacks and waiter under mLock.
 */
#include "DownloadRig.h"

#include <chrono>

#include "messages/CRemoteDownloadDataConfiguration.h"
#include "link/CTCPSocketCommunicator.h"
#include "link/CVehicleInterface.h"

namespace sim
{
DownloadDriver::DownloadDriver(std::string downloadType) : mDownloadType(std::move(downloadType))
{
}

DownloadDriver::~DownloadDriver() = default;

// Returns at once if the end came before the wait began, because the condition is tested first.
// False means the time ran out.
bool DownloadDriver::WaitForEnd(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(mLock);
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mOutcome.ended; });
}

DownloadOutcome DownloadDriver::Outcome() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOutcome;
}

void DownloadDriver::OnAuthenticationStatusUpdate(std::string status)
{
    std::lock_guard<std::mutex> guard(mLock);
    mOutcome.statuses.push_back(status);
}

void DownloadDriver::OnDownloadStatusUpdate(std::string status)
{
    std::lock_guard<std::mutex> guard(mLock);
    mOutcome.statuses.push_back(status);
}

void DownloadDriver::OnAuthenticationSucceeded()
{
    // Kept as a member because the upload request uses the same configuration again after access
    // is granted.
    mConfiguration = std::make_unique<CRemoteDownloadDataConfiguration>(mDownloadType);
    if (mSession)
        mSession->SendRemoteDownloadRequest(mConfiguration.get());
}

void DownloadDriver::OnRemoteDownloadAccessGranted()
{
    if (mSession)
        mSession->RequestUpload(mConfiguration.get());
}

void DownloadDriver::OnAuthenticationFailed(bool)
{
    End(false, true, false);
}

void DownloadDriver::OnDownloadFailed()
{
    End(false, false, true);
}

void DownloadDriver::OnDownloadCompleted()
{
    End(true, false, false);
}

void DownloadDriver::End(bool completed, bool authenticationFailed, bool downloadFailed)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mOutcome.ended)
            return; // a timer keeps firing after the first failure
        mOutcome.ended = true;
        mOutcome.completed = completed;
        mOutcome.authenticationFailed = authenticationFailed;
        mOutcome.downloadFailed = downloadFailed;
    }
    mChanged.notify_all();
}

DownloadOutcome RunDownload(const DownloadRequest& request)
{
    CTCPSocketCommunicator channel("127.0.0.1", request.port, request.user, request.digest, request.unitId,
                                   CCommunicator::FRAME_PROTOCOL);
    DownloadDriver driver(request.downloadType);
    {
        // The inner scope destroys the session before the driver and the channel, both of which it
        // was given by pointer.
        CVehicleInterface session(request.card, &channel, request.schedulable, request.user, request.running);
        driver.Attach(&session);
        session.AddListener(&driver);
        session.StartRemoteAuthentication();
        // The result is not needed: after a timeout the outcome simply still has ended as false.
        driver.WaitForEnd(request.timeoutMs);
        session.RemoveListener(&driver);
    }
    return driver.Outcome();
}
} // namespace sim
