/*
 * Carries a vehicle unit's authentication against a company card in a local reader. A start first
 * closes any old session; the closed reply then triggers the card reset and the sending of its
 * ATR, the unit's ready message opens the mutual phase, and from there each APDU from the unit
 * goes to the card and the answer goes back until access is granted. Every request arms a timer
 * that the expected reply stops. Failures meet in AuthenticationFailed, which may repeat the
 * attempt once with another card protocol before it tells the listeners.
 */
#include "link/CRemoteAuthenticationProtocol.h"

#include <algorithm>
#include <cstring>
#include <limits>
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
// Bounds how often the unit may ask for more time within one wait; the count returns to 0 with
// each new request.
const int MAX_PENDING_RESENDS = 50;
const int STATE_IDLE = 0;
// The only state in which the unit's ready message is accepted.
const int STATE_ATR_SENT = 1;
// The only state in which APDUs and the success message are accepted.
const int STATE_MUTUAL = 2;
// ISO 7816-3 allows an ATR its initial byte and up to 32 more.
const int MAX_ATR_BYTES = 33;
// PC/SC protocol values, as compared with GetWinTransmissionProtocol; don't mix them with the
// CSCardMgr::T_0 and T_1 enumerators that SetTransmissionProtocol takes.
const int PCSC_T0 = 1;
const int PCSC_T1 = 2;
// A gen-1 mutual authentication relays about 20 APDUs.
const int MAX_RELAYED_APDUS = 128;
// The longest short APDU: header, Lc, 255 data bytes and Le.
const int MAX_APDU_BYTES = 261;
// Commands of this class address the reader, never a tachograph card.
const unsigned char READER_CLASS = 0xFF;
const char kTooLong[] = "Authentication takes too long -> Stop";

std::string RestartBanner(int reason)
{
    return "\n\n " + std::string(27, '+') + " STARTING AUTHENTICATION ALL OVER AGAIN (" + std::to_string(reason) + ") " +
           std::string(21, '+') + "\n\n";
}

} // namespace

CRemoteAuthenticationProtocol::CRemoteAuthenticationProtocol(CCommunicator* channel, CSCardMgr* cardManager,
                                                             const CRunningFlag* keepRunning, CCardUseCheck cardCheck)
    : CFeatureProtocol(channel), mCardManager(cardManager), mCardCheck(std::move(cardCheck)), mState(STATE_IDLE), mStartPending(false),
      mTimeoutGenerator(nullptr), mWaiting(false), mPendingResends(0), mRecordedProtocol(0),
      mProtocolChanged(false), mGranted(false), mTimeoutReported(false), mAuthenticationStartMs(GetTickCountMs()),
      mRelayedApdus(0), mWaitEndsAtLimit(false), mProtocolTimeoutTicks(GetLinkTimings().protocolTimeoutS),
      mAuthenticationLimitMs(GetLinkTimings().authenticationLimitMs), mTickMs(GetLinkTimings().timeoutTickMs)
{
    mTimeoutGenerator = new CTimeoutGenerator(keepRunning);
    mTimeoutGenerator->SetTimeout(mProtocolTimeoutTicks);
    mTimeoutGenerator->AddListener(this);
    // Remembered so that AuthenticationFailed can tell whether the card protocol has moved since
    // the start.
    mRecordedProtocol = mCardManager ? mCardManager->GetWinTransmissionProtocol() : 0;
}

CRemoteAuthenticationProtocol::~CRemoteAuthenticationProtocol()
{
    // The timer calls back into this object, so it is stopped and detached before it is deleted
    // and before the members its callback uses are gone.
    mTimeoutGenerator->Stop();
    mTimeoutGenerator->RemoveListener(this);
    delete mTimeoutGenerator;
}

// Passing true means a fresh start, with the protocol back at T_0, the time and APDU bounds
// reopened and one repeat allowed. AuthenticationFailed passes false for that repeat, which keeps
// the protocol and the bounds as they stand. Either way the call only sends the close request; the
// card is touched later, in StartWithCard, once the unit confirms.
void CRemoteAuthenticationProtocol::StartRemoteAuthentication(bool resetProtocol)
{
    if (resetProtocol)
    {
        if (mCardManager)
            mCardManager->SetTransmissionProtocol(CSCardMgr::T_0);
        mRecordedProtocol = mCardManager ? mCardManager->GetWinTransmissionProtocol() : 0;
        mProtocolChanged = false;
        // A fresh start opens the bounds; its repeat stays within them.
        mAuthenticationStartMs = GetTickCountMs();
        mRelayedApdus = 0;
    }
    SetState(STATE_IDLE);
    mGranted = false;
    mTimeoutReported = false;
    if (mCardManager && mCommunicator)
    {
        // Set before the request goes out, so that even a very quick closed reply finds it and
        // goes on to the card.
        mStartPending = true;
        CloseAuthenticationSession();
        return;
    }
    // The two digits show what was present, card manager first: (01) means a channel but no card
    // manager.
    NotifyListeners_AuthenticationStatusUpdate(StringFormat("Application error (%d%d): authentication stopped",
                                                            mCardManager ? 1 : 0, mCommunicator ? 1 : 0));
    // Nothing could ever end such an attempt: report it, so no download waits on it.
    NotifyListeners_AuthenticationFailed(false);
}

void CRemoteAuthenticationProtocol::CloseAuthenticationSession()
{
    SetState(STATE_IDLE);
    CMessage* message = CMessageFactory::GetInstance()->CreateCloseRemoteAuthentication();
    // Armed before sending, here and at the other requests: a reply handled in between would
    // otherwise stop nothing, and the timer armed after it would time out a request already
    // answered.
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

// Sorts replies by their dynamic type. Replies that end a wait stop the timer first, before any
// listener runs or a new request arms it again. A message of a type not listed here changes
// nothing and leaves a running wait as it is.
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
        // Empty data is the signal to the unit to begin the mutual authentication; real card
        // answers follow from RelayApdu.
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
        // The same reply also follows a close that no start is waiting for; then only the
        // listeners are told.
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
        // A unit that is still busy gets its wait renewed and a resend request, up to 50 times per
        // request. Passing false keeps the count; with true it would never reach the bound. The
        // next such message is ignored, so the timer is left to run out. Outside a wait the
        // message has no effect.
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
    // Cleared first, so a second closed reply can't start the card again and a later timeout is
    // reported with a false reason.
    mStartPending = false;
    // Checked here, not earlier: a disk may fill or turn read-only while
    // the session was being opened, and the card must not be spent then.
    if (mCardCheck && !mCardCheck())
    {
        NotifyListeners_AuthenticationStatusUpdate("Company card not used: the download could not be kept -> Stop");
        AuthenticationFailed(true, false);
        return;
    }
    NotifyListeners_AuthenticationStatusUpdate("Authentication started");
    mCardManager->SCardReOpen();
    char atrText[CSCardMgr::ATR_TEXT_SIZE] = {};
    if (!mCardManager->SCardReset(atrText))
    {
        NotifyListeners_AuthenticationStatusUpdate("Company Card present?");
        AuthenticationFailed(false, false);
        return;
    }
    // Makes sure strlen ends inside the buffer, whatever the reset wrote there.
    atrText[CSCardMgr::ATR_TEXT_SIZE - 1] = '\0';
    int hexLength = static_cast<int>(std::strlen(atrText));
    // Two hex digits make one byte, so "3B9F" counts as 2. An odd last digit is dropped and
    // anything beyond 33 bytes is cut off to fit the array.
    int count = std::min(hexLength / 2, MAX_ATR_BYTES);
    unsigned char atr[MAX_ATR_BYTES] = {};
    HexToBytes(atr, atrText, count * 2);
    // Entered before the ATR is sent, because a ready message that arrives in any other state ends
    // the attempt.
    SetState(STATE_ATR_SENT);
    CMessage* ready = CMessageFactory::GetInstance()->CreateRemoteCompanyCardReady(reinterpret_cast<char*>(atr), count);
    StartWaitForTimeout(true);
    SendAndKeepMessage(ready);
    NotifyListeners_AuthenticationStatusUpdate("Card's ATR sent (->T)");
}

// Takes one command from the unit through refusal check, parsing, protocol choice, card and reply.
// Whichever step fails, the attempt ends through AuthenticationFailed and nothing is sent as an
// answer to this command.
void CRemoteAuthenticationProtocol::RelayApdu(CVUtoCompanyCardData* request)
{
    int length = request->GetDataLength();
    if (length <= 0)
    {
        NotifyListeners_AuthenticationStatusUpdate("VUtoCC (<-T) empty APDU -> Stop");
        AuthenticationFailed(false, false);
        return;
    }
    // The array is this method's to delete. That happens once both the hex copy and the refusal
    // check are done with it, ahead of the early returns below.
    unsigned char* bytes = request->GetData();
    // Sized from the data: a long APDU cannot overrun the text.
    std::vector<char> hex(static_cast<std::size_t>(length) * 2 + 1, '\0');
    HexDump(hex.data(), bytes, length);
    bool boundReached = false;
    const std::string refusal = RelayRefusal(bytes, length, boundReached);
    delete[] bytes;
    NotifyListeners_AuthenticationStatusUpdate(std::string("VUtoCC (<-T): APDU = ") + hex.data());
    if (!refusal.empty())
    {
        NotifyListeners_AuthenticationStatusUpdate(refusal);
        // The bounds hold for the whole authentication: a repeat could
        // relay nothing more.
        AuthenticationFailed(boundReached, false);
        return;
    }
    // Counted only once accepted: the 128th APDU still passes, while the 129th finds the count at
    // 128 and is refused.
    ++mRelayedApdus;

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
    // Chosen anew for each command from its length. The card manager needs no null test: the
    // mutual state is entered by way of StartWithCard, which waits on a flag set only when a
    // manager exists.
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
    // The status word follows the data as four digits, so a bare success 0x9000 becomes "9000";
    // the padding keeps leading zeros. Its value isn't judged here: an error status from the card
    // is passed to the unit like any other answer.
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

// An empty result means the APDU may go to the card. boundReached is true for the count and time
// limits and false for faults of the single APDU; the caller uses it as noRetry, so only the
// latter can lead to a repeat.
std::string CRemoteAuthenticationProtocol::RelayRefusal(const unsigned char* apdu, int length, bool& boundReached)
{
    boundReached = true;
    if (mRelayedApdus >= MAX_RELAYED_APDUS)
        return "VUtoCC (<-T) too many APDUs -> Stop";
    if (AuthenticationElapsedMs() >= mAuthenticationLimitMs)
        return kTooLong;
    boundReached = false;
    // Reading the first byte relies on the caller having turned away empty APDUs.
    if (apdu[0] == READER_CLASS)
        return "VUtoCC (<-T) APDU for the reader -> Stop";
    if (length > MAX_APDU_BYTES)
        return "VUtoCC (<-T) APDU too long -> Stop";
    return std::string();
}

std::uint64_t CRemoteAuthenticationProtocol::AuthenticationElapsedMs() const
{
    const std::uint64_t now = GetTickCountMs();
    const std::uint64_t start = mAuthenticationStartMs;
    // The difference is unsigned, so a start later than the reading of now would wrap to a huge
    // value and look like an exceeded limit; it counts as 0 instead.
    return now > start ? now - start : 0;
}

// Infers from the command's length which card protocol the unit has in mind. Lengths are in hex
// digits, two per byte: a 0088 command of 42 digits is 21 bytes and selects T_0, while 44 digits
// is one byte more, as with a trailing Le, and selects T_1. Commands that fit no pattern get
// T_DEFAULT.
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
        // Reads the seventh byte, at digits 12 and 13, not the fifth. If it is 0x10, a command of
        // (16 + 13) * 2 = 58 digits selects T_0 and any other length T_1.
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

// Decides between a silent repeat and a report. noRetry goes straight to the report; reason plays
// no part in the decision and is only handed to the listeners. When a repeat starts, they get no
// failure call for the attempt that ended.
void CRemoteAuthenticationProtocol::AuthenticationFailed(bool noRetry, bool reason)
{
    // One repeat with the other card protocol per fresh start at most, so a
    // vehicle unit that keeps refusing the card cannot hold the card forever.
    if (!noRetry && mCardManager && !mProtocolChanged)
    {
        int wanted = mCardManager->GetWinTransmissionProtocol();
        // Relaying an APDU may have switched the protocol since it was recorded; the repeat then
        // runs with the new one from the beginning.
        if (wanted != mRecordedProtocol)
        {
            mProtocolChanged = true;
            DebugOutput(RestartBanner(1));
            StartRemoteAuthentication(false);
            return;
        }
        // Nothing switched and still T=0, so the repeat tries T=1. An attempt already on T=1 has
        // no alternative left and falls through to the report.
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
    NotifyListeners_AuthenticationStatusUpdate(mWaitEndsAtLimit ? kTooLong : "NACK (<-T), error: TIMEOUT REACHED");
    // A start still pending means the unit never confirmed the close, so the card was not reached;
    // the listeners get true as the reason in that case.
    AuthenticationFailed(true, mStartPending);
}

// Arms the timer for one request, with the protocol timeout or with what is left of the whole
// authentication, whichever is shorter. Pass true for a new request and false to prolong the
// current one.
void CRemoteAuthenticationProtocol::StartWaitForTimeout(bool resetCounter)
{
    mWaiting = true;
    if (resetCounter)
        mPendingResends = 0;
    // No wait runs past the authentication's time bound. The timer looks
    // once a tick, so the wait ends a tick early rather than late.
    const std::uint64_t tickMs = mTickMs > 0 ? mTickMs : 1;
    const std::uint64_t limitMs = mAuthenticationLimitMs;
    const std::uint64_t elapsedMs = AuthenticationElapsedMs();
    // With 100000 ms left and ticks of 1000 ms this gives 100, and the early tick makes it 99. A
    // protocol timeout of 120 would then be cut to 99, while one of 60 would stand. Past the limit
    // the result is 0.
    const std::uint64_t leftTicks = elapsedMs < limitMs ? (limitMs - elapsedMs) / tickMs : 0;
    const int ticksToLimit = static_cast<int>(
        leftTicks > 0 ? std::min<std::uint64_t>(leftTicks - 1, std::numeric_limits<int>::max()) : 0);
    const bool atLimit = ticksToLimit < mProtocolTimeoutTicks;
    // Disarmed while the length changes, so the timer never pairs the new
    // length with the old interval.
    mTimeoutGenerator->Stop();
    // Kept for OnTimeout, which uses it to report either the overall limit or a missing reply.
    mWaitEndsAtLimit = atLimit;
    mTimeoutGenerator->SetTimeout(atLimit ? ticksToLimit : mProtocolTimeoutTicks);
    mTimeoutGenerator->Start();
}

void CRemoteAuthenticationProtocol::StopWaitForTimeout()
{
    // With this false, a lost connection or a pending message from the unit no longer affects the
    // attempt.
    mWaiting = false;
    mPendingResends = 0;
    mTimeoutGenerator->Stop();
}

// Takes ownership of the message and holds it for ResendLastMessage until the next one replaces
// it. A null message is not sent, but it does clear the one held.
void CRemoteAuthenticationProtocol::SendAndKeepMessage(CMessage* message)
{
    // This local share keeps the message alive during the send, even if another thread replaces
    // the held one; the lock therefore covers only the swap and not the sending.
    std::shared_ptr<CMessage> kept(message);
    {
        std::lock_guard<std::mutex> guard(mLastSentLock);
        mLastSentMessage = kept;
    }
    if (mCommunicator && kept)
        mCommunicator->Send_Message(kept.get());
}

// Counts as a new request: the timer starts afresh and the pending count returns to 0. If nothing
// was sent before, the timer is armed all the same.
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
    // Held through all the calls, here and in the other notifiers. A listener must not remove
    // itself from inside a callback, since the loop is still standing on its list entry.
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

// Reached only when no repeat follows, so for listeners this call is the end of the attempt.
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
