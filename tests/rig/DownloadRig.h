#pragma once
// Runs one vehicle session the way the library's one-download class does:
// on authentication success it sends the download request, on access granted
// it asks for the upload, and it waits until the session ends.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/CVehicleInterfaceListener.h"
#include "link/LinkTimings.h"

class CRemoteDownloadDataConfiguration;
class CSCardMgr;
class CSchedulable;
class CVehicleInterface;

namespace sim
{
struct DownloadOutcome
{
    bool ended = false;
    bool completed = false;
    bool authenticationFailed = false;
    bool downloadFailed = false;
    std::vector<std::string> statuses;
};

class DownloadDriver : public CVehicleInterfaceListener
{
public:
    explicit DownloadDriver(std::string downloadType);
    ~DownloadDriver() override;
    void Attach(CVehicleInterface* session) { mSession = session; }
    bool WaitForEnd(int timeoutMs);
    DownloadOutcome Outcome() const;

    void OnAuthenticationStatusUpdate(std::string status) override;
    void OnAuthenticationSucceeded() override;
    void OnAuthenticationFailed(bool startPending) override;
    void OnRemoteDownloadAccessGranted() override;
    void OnDownloadStatusUpdate(std::string status) override;
    void OnDownloadFailed() override;
    void OnDownloadCompleted() override;

private:
    void End(bool completed, bool authenticationFailed, bool downloadFailed);

    std::string mDownloadType;
    CVehicleInterface* mSession = nullptr;
    std::unique_ptr<CRemoteDownloadDataConfiguration> mConfiguration;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    DownloadOutcome mOutcome;
};

struct DownloadRequest
{
    CSCardMgr* card = nullptr;
    int port = 0;
    std::string user;
    std::string digest;
    int unitId = 0;
    CSchedulable* schedulable = nullptr;
    std::string downloadType;
    const CRunningFlag* running = nullptr;
    int timeoutMs = 20000;
};

// Opens the TCP channel to 127.0.0.1, builds the session on it, starts the
// authentication and returns when the download has ended or timed out.
DownloadOutcome RunDownload(const DownloadRequest& request);
} // namespace sim
