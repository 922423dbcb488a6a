#include "link/CRemoteAuthenticationProtocol.h"

#include <cstring>
#include <vector>

#include "link/CApduProcesser.h"
#include "link/CCommunicator.h"
#include "base/CLogger.h"
#include "messages/CMessageFactory.h"
#include "link/CRemoteAuthenticationProtocolListener.h"
#include "platform/DebugOutput.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CRemoteAuthenticationProtocol)

namespace
{
const int MAX_PENDING_RESENDS = 50;
const int STATE_IDLE = 0;
const int STATE_ATR_SENT = 1;
const int STATE_MUTUAL = 2;
const int MAX_ATR_BYTES = 33;
const int PCSC_T0 = 1;
const int PCSC_T1 = 2;

std::string RestartBanner(int reason)
{
    return "\n\n " + std::string(27, '+') + " STARTING AUTHENTICATION ALL OVER AGAIN (" + std::to_string(reason) + ") " +
           std::string(21, '+') + "\n\n";
}

} // namespace

CRemoteAuthenticationProtocol::CRemoteAuthenticationProtocol(CCommunicator* channel, CSCardMgr* cardManager,
                                                             const CRunningFlag* keepRunning)
    : CFeatureProtocol(channel), mCardManager(cardManager), mState(STATE_IDLE), mStartPending(false),
      mTimeoutGenerator(nullptr), mWaiting(false), mPendingResends(0), mRecordedProtocol(0),
      mProtocolChanged(false), mGranted(false), mTimeoutReported(false)
{
    mTimeoutGenerator = new CTimeoutGenerator(keepRunning);
    mTimeoutGenerator->SetTimeout(GetLinkTimings().protocolTimeoutS);
    mTimeoutGenerator->AddListener(this);
    mRecordedProtocol = mCardManager ? mCardManager->GetWinTransmissionProtocol() : 0;
}

CRemoteAuthenticationProtocol::~CRemoteAuthenticationProtocol()
{
    mTimeoutGenerator->Stop();
    mTimeoutGenerator->RemoveListener(this);
    delete mTimeoutGenerator;
}

void CRemoteAuthenticationProtocol::StartRemoteAuthentication(bool resetProtocol)
{
    if (resetProtocol)
    {
        if (mCardManager)
            mCardManager->SetTransmissionProtocol(CSCardMgr::T_0);
        mRecordedProtocol = mCardManager ? mCardManager->GetWinTransmissionProtocol() : 0;
        mProtocolChanged = false;
    }
    SetState(STATE_IDLE);
    mGranted = false;
    mTimeoutReported = false;
    if (mCardManager && mCommunicator)
    {
        mStartPending = true;
        CloseAuthenticationSession();
        return;
    }
    NotifyListeners_AuthenticationStatusUpdate(StringFormat("Application error (%d%d): authentication stopped",
                                                            mCardManager ? 1 : 0, mCommunicator ? 1 : 0));
    // Nothing could ever end such an attempt: report it, so no download waits on it.
    NotifyListeners_AuthenticationFailed(false);
}

void CRemoteAuthenticationProtocol::CloseAuthenticationSession()
{
    SetState(STATE_IDLE);
    CMessage* message = CMessageFactory::GetInstance()->CreateCloseRemoteAuthentication();
    StartWaitForTimeout(true);
    SendAndKeepMessage(message);
    NotifyListeners_AuthenticationStatusUpdate("Close-session sent (->T)");
}

void CRemoteAuthenticationProtocol::SendRemoteDownloadRequest(CRemoteDownloadDataConfiguration* configuration)
{
    CMessage* message = CMessageFactory::GetInstance()->CreateRemoteDownloadDataRequest(configuration);
    StartWaitForTimeout(true);
    SendAndKeepMessage(message);
}

void CRemoteAuthenticationProtocol::AddListener(CRemoteAuthenticationProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

void CRemoteAuthenticationProtocol::RemoveListener(CRemoteAuthenticationProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

void CRemoteAuthenticationProtocol::OnMessageReceived(CMessage* message)
{
    if (dynamic_cast<CVUReady*>(message))
    {
        StopWaitForTimeout();
        if (mState != STATE_ATR_SENT)
        {
            NotifyListeners_AuthenticationStatusUpdate("VU Ready (<-T) but authentication in wrong state -> Stop");
            AuthenticationFailed(false, false);
            return;
        }
        NotifyListeners_AuthenticationStatusUpdate("VU Ready (<-T)");
        SetState(STATE_MUTUAL);
        CMessage* start = CMessageFactory::GetInstance()->CreateCompanyCardToVUData(nullptr, 0);
        StartWaitForTimeout(true);
        SendAndKeepMessage(start);
        NotifyListeners_AuthenticationStatusUpdate("Mutual authentication started");
    }
    else if (CVUtoCompanyCardData* request = dynamic_cast<CVUtoCompanyCardData*>(message))
    {
        StopWaitForTimeout();
        if (mState != STATE_MUTUAL)
        {
            NotifyListeners_AuthenticationStatusUpdate(
                "VUToCompanyCardReceived (<-T) but authentication in wrong state -> Stop");
            AuthenticationFailed(false, false);
            return;
        }
        RelayApdu(request);
    }
    else if (dynamic_cast<CRemoteAuthenticationSucceeded*>(message))
    {
        StopWaitForTimeout();
        if (mState != STATE_MUTUAL)
        {
            NotifyListeners_AuthenticationStatusUpdate(
                "CRemoteAuthenticationSucceeded (<-T) but authentication in wrong state -> Stop");
            AuthenticationFailed(false, false);
            return;
        }
        NotifyListeners_AuthenticationStatusUpdate("CRemoteAuthenticationSucceeded received (<-T)");
        NotifyListeners_AuthenticationSucceeded();
    }
    else if (CNegativeAuthenticationResponseVUtoRC* negative =
                 dynamic_cast<CNegativeAuthenticationResponseVUtoRC*>(message))
    {
        StopWaitForTimeout();
        NotifyListeners_AuthenticationStatusUpdate("NACK (<-T), error: " + negative->GetErrorText());
        AuthenticationFailed(false, false);
    }
    else if (dynamic_cast<CRemoteAuthenticationClosed*>(message))
    {
        StopWaitForTimeout();
        NotifyListeners_AuthenticationStatusUpdate("Remote authentication session closed successfully");
        NotifyListeners_AuthenticationClosed();
        if (mStartPending)
            StartWithCard();
    }
    else if (dynamic_cast<CRemoteDownloadAccessGranted*>(message))
    {
        StopWaitForTimeout();
        // Set first: the download the listeners start now owns the wait.
        mGranted = true;
        NotifyListeners_AuthenticationStatusUpdate("Remote download access is granted");
        NotifyListeners_RemoteDownloadAccessGranted();
    }
    else if (dynamic_cast<CAuthenticationError*>(message))
    {
        StopWaitForTimeout();
        NotifyListeners_AuthenticationStatusUpdate("AuthenticationError");
        AuthenticationFailed(false, false);
    }
    else if (dynamic_cast<CAPDUError*>(message))
    {
        StopWaitForTimeout();
        NotifyListeners_AuthenticationStatusUpdate("ApduError");
        AuthenticationFailed(false, false);
    }
    else if (dynamic_cast<CTooManyAuthenticationErrors*>(message))
    {
        StopWaitForTimeout();
        NotifyListeners_AuthenticationStatusUpdate("TooManyAuthenticationErrors");
        AuthenticationFailed(false, false);
    }
    else if (dynamic_cast<CRequestPendingOnTacho*>(message))
    {
        if (mWaiting && mPendingResends < MAX_PENDING_RESENDS)
        {
            ++mPendingResends;
            StartWaitForTimeout(false);
            SendAndKeepMessage(CMessageFactory::GetInstance()->CreateResendPendingOnTacho());
        }
    }
}

void CRemoteAuthenticationProtocol::StartWithCard()
{
    mStartPending = false;
    NotifyListeners_AuthenticationStatusUpdate("Authentication started");
    mCardManager->SCardReOpen();
    char atrText[CSCardMgr::ATR_TEXT_SIZE] = {};
    if (!mCardManager->SCardReset(atrText))
    {
        NotifyListeners_AuthenticationStatusUpdate("Company Card present?");
        AuthenticationFailed(false, false);
        return;
    }
    atrText[CSCardMgr::ATR_TEXT_SIZE - 1] = '\0';
    int hexLength = static_cast<int>(std::strlen(atrText));
    int count = std::min(hexLength / 2, MAX_ATR_BYTES);
    unsigned char atr[MAX_ATR_BYTES] = {};
    HexToBytes(atr, atrText, count * 2);
    SetState(STATE_ATR_SENT);
    CMessage* ready = CMessageFactory::GetInstance()->CreateRemoteCompanyCardReady(reinterpret_cast<char*>(atr), count);
    StartWaitForTimeout(true);
    SendAndKeepMessage(ready);
    NotifyListeners_AuthenticationStatusUpdate("Card's ATR sent (->T)");
}

void CRemoteAuthenticationProtocol::RelayApdu(CVUtoCompanyCardData* request)
{
    int length = request->GetDataLength();
    if (length <= 0)
    {
        NotifyListeners_AuthenticationStatusUpdate("VUtoCC (<-T) empty APDU -> Stop");
        AuthenticationFailed(false, false);
        return;
    }
    unsigned char* bytes = request->GetData();
    // Sized from the data: a long APDU cannot overrun the text.
    std::vector<char> hex(static_cast<std::size_t>(length) * 2 + 1, '\0');
    HexDump(hex.data(), bytes, length);
    delete[] bytes;
    NotifyListeners_AuthenticationStatusUpdate(std::string("VUtoCC (<-T): APDU = ") + hex.data());

    CApduProcesser processer;
    if (!processer.Parse(hex.data()))
    {
        NotifyListeners_AuthenticationStatusUpdate("APDU cannot be processed -> Stop");
        AuthenticationFailed(false, false);
        return;
    }
    char* apdu = processer.GetApdu(0);
    if (!apdu)
    {
        NotifyListeners_AuthenticationStatusUpdate("pApdu NULL -> Stop");
        AuthenticationFailed(false, false);
        return;
    }
    mCardManager->SetTransmissionProtocol(SelectTransmissionProtocol(apdu));

    std::vector<char> response(CSCardMgr::MAX_RESPONSE_BYTES * 2 + 1, '\0');
    unsigned int statusWord = 0;
    if (!mCardManager->SCardTransmit(apdu, response.data(), &statusWord))
    {
        // An empty card answer would read to the unit as the start of the
        // mutual authentication: the attempt ends here instead.
        CLogger::GetInstance()->Log("scard mgr error:" + mCardManager->GetErrorText());
        NotifyListeners_AuthenticationStatusUpdate("SCard transmit failed -> Stop");
        AuthenticationFailed(false, false);
        return;
    }
    const std::string answer = std::string(response.data()) + StringFormat("%04X", statusWord & 0xFFFF);
    CLogger::GetInstance()->Log("scard response:" + answer);
    NotifyListeners_AuthenticationStatusUpdate("Response from SCard: " + answer);

    std::vector<unsigned char> answerBytes(answer.size() / 2);
    HexToBytes(answerBytes.data(), answer.c_str(), static_cast<int>(answer.size()));
    CMessage* reply = CMessageFactory::GetInstance()->CreateCompanyCardToVUData(
        reinterpret_cast<char*>(answerBytes.data()), static_cast<int>(answerBytes.size()));
    StartWaitForTimeout(true);
    SendAndKeepMessage(reply);
    NotifyListeners_AuthenticationStatusUpdate("Response sent to VU: " + answer);
}

CSCardMgr::TransmissionProtocol CRemoteAuthenticationProtocol::SelectTransmissionProtocol(const std::string& apdu)
{
    std::size_t n = apdu.size();
    if (n <= 2)
        return CSCardMgr::T_DEFAULT;
    std::string head = apdu.substr(0, 4);
    if (head == "0088")
    {
        if (n == 42)
            return CSCardMgr::T_0;
        if (n == 44)
            return CSCardMgr::T_1;
    }
    else if (head == "0CB0")
    {
        if (n == 28)
            return CSCardMgr::T_0;
        if (n == 30)
            return CSCardMgr::T_1;
    }
    else if (head == "0CD6" && n >= 14)
    {
        unsigned char lc = 0;
        HexToBytes(&lc, apdu.c_str() + 12, 2);
        return n == (static_cast<std::size_t>(lc) + 13) * 2 ? CSCardMgr::T_0 : CSCardMgr::T_1;
    }
    return CSCardMgr::T_DEFAULT;
}

int CRemoteAuthenticationProtocol::GetState() const
{
    return mState;
}

void CRemoteAuthenticationProtocol::SetState(int state)
{
    mState = state;
}

void CRemoteAuthenticationProtocol::AuthenticationFailed(bool noRetry, bool reason)
{
    // One repeat with the other card protocol per fresh start at most, so a
    // vehicle unit that keeps refusing the card cannot hold the card forever.
    if (!noRetry && mCardManager && !mProtocolChanged)
    {
        int wanted = mCardManager->GetWinTransmissionProtocol();
        if (wanted != mRecordedProtocol)
        {
            mProtocolChanged = true;
            DebugOutput(RestartBanner(1));
            StartRemoteAuthentication(false);
            return;
        }
        if (wanted == PCSC_T0)
        {
            mCardManager->SetTransmissionProtocol(CSCardMgr::T_1);
            mProtocolChanged = true;
            mRecordedProtocol = PCSC_T1;
            DebugOutput(RestartBanner(2));
            StartRemoteAuthentication(false);
            return;
        }
    }
    NotifyListeners_AuthenticationFailed(reason);
}

void CRemoteAuthenticationProtocol::OnConnectionLost()
{
    // Only an attempt that waits for the unit ends; a repeat could not reach it.
    if (!mWaiting)
        return;
    StopWaitForTimeout();
    NotifyListeners_AuthenticationStatusUpdate("Connection lost -> Stop");
    AuthenticationFailed(true, false);
}

void CRemoteAuthenticationProtocol::OnTimeout()
{
    // Once granted the authentication is over: the shut-down's ticks, which
    // come armed or not, are no failure of it. A timeout ends the attempt,
    // so it is reported once.
    if (mGranted || mTimeoutReported.exchange(true))
        return;
    NotifyListeners_AuthenticationStatusUpdate("NACK (<-T), error: TIMEOUT REACHED");
    AuthenticationFailed(true, mStartPending);
}

void CRemoteAuthenticationProtocol::StartWaitForTimeout(bool resetCounter)
{
    mWaiting = true;
    if (resetCounter)
        mPendingResends = 0;
    mTimeoutGenerator->Start();
}

void CRemoteAuthenticationProtocol::StopWaitForTimeout()
{
    mWaiting = false;
    mPendingResends = 0;
    mTimeoutGenerator->Stop();
}

void CRemoteAuthenticationProtocol::SendAndKeepMessage(CMessage* message)
{
    std::shared_ptr<CMessage> kept(message);
    {
        std::lock_guard<std::mutex> guard(mLastSentLock);
        mLastSentMessage = kept;
    }
    if (mCommunicator && kept)
        mCommunicator->Send_Message(kept.get());
}

void CRemoteAuthenticationProtocol::ResendLastMessage()
{
    StartWaitForTimeout(true);
    std::shared_ptr<CMessage> kept;
    {
        std::lock_guard<std::mutex> guard(mLastSentLock);
        kept = mLastSentMessage;
    }
    if (mCommunicator && kept)
        mCommunicator->Send_Message(kept.get());
}

void CRemoteAuthenticationProtocol::NotifyListeners_AuthenticationClosed()
{
    CSingleLock lock(mLock);
    for (CRemoteAuthenticationProtocolListener* listener : mListeners)
        listener->OnAuthenticationClosed();
}

void CRemoteAuthenticationProtocol::NotifyListeners_AuthenticationSucceeded()
{
    CSingleLock lock(mLock);
    for (CRemoteAuthenticationProtocolListener* listener : mListeners)
        listener->OnAuthenticationSucceeded();
}

void CRemoteAuthenticationProtocol::NotifyListeners_AuthenticationFailed(bool reason)
{
    CSingleLock lock(mLock);
    for (CRemoteAuthenticationProtocolListener* listener : mListeners)
        listener->OnAuthenticationFailed(reason);
}

void CRemoteAuthenticationProtocol::NotifyListeners_AuthenticationStatusUpdate(std::string status)
{
    CSingleLock lock(mLock);
    for (CRemoteAuthenticationProtocolListener* listener : mListeners)
        listener->OnAuthenticationStatusUpdate(status);
}

void CRemoteAuthenticationProtocol::NotifyListeners_RemoteDownloadAccessGranted()
{
    CSingleLock lock(mLock);
    for (CRemoteAuthenticationProtocolListener* listener : mListeners)
        listener->OnRemoteDownloadAccessGranted();
}
