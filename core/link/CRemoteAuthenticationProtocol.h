#pragma once
// Relays the company-card authentication between the vehicle unit and the
// card: closes an open session, sends the card's ATR, passes every command
// APDU to the card and its answer back until the vehicle unit is satisfied,
// then asks for the remote download.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "link/CFeatureProtocol.h"
#include "link/CSCardMgr.h"
#include "link/CTimeoutGenerator.h"
#include "link/LinkTimings.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CMessage;
class CRemoteAuthenticationProtocolListener;
class CRemoteDownloadDataConfiguration;
class CVUtoCompanyCardData;

// Asked right before the company card is first used for an attempt: false
// withholds the card, and the attempt ends as failed without a repeat.
using CCardUseCheck = std::function<bool()>;

class CRemoteAuthenticationProtocol : public CFeatureProtocol, public CTimeoutGeneratorListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    CRemoteAuthenticationProtocol(CCommunicator* channel, CSCardMgr* cardManager, const CRunningFlag* keepRunning,
                                  CCardUseCheck cardCheck = {});
    ~CRemoteAuthenticationProtocol() override;
    CRemoteAuthenticationProtocol(const CRemoteAuthenticationProtocol&) = delete;
    CRemoteAuthenticationProtocol& operator=(const CRemoteAuthenticationProtocol&) = delete;

    // Begins an attempt; true starts afresh with T=0 and allows one repeat
    // with the other card protocol.
    void StartRemoteAuthentication(bool resetProtocol);
    void CloseAuthenticationSession();
    // The caller keeps the configuration.
    void SendRemoteDownloadRequest(CRemoteDownloadDataConfiguration* configuration);

    void AddListener(CRemoteAuthenticationProtocolListener* listener);
    void RemoveListener(CRemoteAuthenticationProtocolListener* listener);

    void OnMessageReceived(CMessage* message) override;
    void OnConnectionLost() override;
    void OnTimeout() override;

    // The card protocol one command APDU (upper-case hex) needs.
    static CSCardMgr::TransmissionProtocol SelectTransmissionProtocol(const std::string& apdu);
    int GetState() const;

private:
    void SetState(int state);
    void StartWaitForTimeout(bool resetCounter);
    void StopWaitForTimeout();
    void SendAndKeepMessage(CMessage* message);
    void ResendLastMessage();
    void AuthenticationFailed(bool noRetry, bool reason);
    void StartWithCard();
    void RelayApdu(CVUtoCompanyCardData* request);
    // Why the unit's next APDU may not reach the card, or empty;
    // boundReached tells that the authentication's bounds are spent.
    std::string RelayRefusal(const unsigned char* apdu, int length, bool& boundReached);
    // Since the authentication began, and how long it may take.
    std::uint64_t AuthenticationElapsedMs() const;

    void NotifyListeners_AuthenticationClosed();
    void NotifyListeners_AuthenticationSucceeded();
    void NotifyListeners_AuthenticationFailed(bool reason);
    void NotifyListeners_AuthenticationStatusUpdate(std::string status);
    void NotifyListeners_RemoteDownloadAccessGranted();

    std::list<CRemoteAuthenticationProtocolListener*> mListeners;
    CCriticalSection mLock;
    CSCardMgr* mCardManager;
    const CCardUseCheck mCardCheck;
    // The first start runs on the download thread, replies on the channel's
    // processing thread and timeouts on the timer's: these words are shared.
    std::atomic<int> mState;
    std::atomic<bool> mStartPending;
    CTimeoutGenerator* mTimeoutGenerator;
    std::atomic<bool> mWaiting;
    std::atomic<int> mPendingResends;
    std::atomic<int> mRecordedProtocol;
    std::atomic<bool> mProtocolChanged;
    // The vehicle unit granted the download; the attempt's timeout was told.
    std::atomic<bool> mGranted;
    std::atomic<bool> mTimeoutReported;
    // One authentication, its repeat included, relays a bounded number of
    // APDUs in a bounded time, so that no unit holds the card for long.
    std::atomic<std::uint64_t> mAuthenticationStartMs;
    std::atomic<int> mRelayedApdus;
    // The wait in progress was cut short to end at the time bound.
    std::atomic<bool> mWaitEndsAtLimit;
    const int mProtocolTimeoutTicks;
    const std::uint64_t mAuthenticationLimitMs;
    const unsigned mTickMs;
    // Shared with every send in progress: a send on one thread keeps the
    // message alive while another thread replaces it.
    std::shared_ptr<CMessage> mLastSentMessage;
    std::mutex mLastSentLock;
};
