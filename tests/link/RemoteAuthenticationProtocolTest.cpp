// The authentication protocol against a recording channel and a scripted
// card: the relay with its status texts, wrong states, the single repeat
// with the other card protocol, timeouts, pending notices and card failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "link/CRemoteAuthenticationProtocol.h"
#include "link/CRemoteAuthenticationProtocolListener.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "platform/DebugOutput.h"
#include "LinkTestSupport.h"
#include "messages/RemoteTachoAuthenticationMessages.h"

using namespace linktest;

namespace
{
// Turns every callback into one string in a single log, so a test can check the order of status
// texts and outcomes together. The startPending flag survives as the suffix of the failed event.
class RecordingAuthenticationListener : public CRemoteAuthenticationProtocolListener, public EventLog
{
public:
    void OnAuthenticationClosed() override { Add("closed"); }
    void OnAuthenticationSucceeded() override { Add("succeeded"); }
    void OnAuthenticationFailed(bool startPending) override { Add(startPending ? "failed:true" : "failed:false"); }
    void OnAuthenticationStatusUpdate(std::string status) override { Add(status); }
    void OnRemoteDownloadAccessGranted() override { Add("granted"); }
};

// Common start of the requests the tests expect. The replies below differ in two bytes: 0x53 for
// 0x54, and 0x71 for 0x31, which is the request's value plus 0x40.
const std::string kHead = Bytes({0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80});
const std::string kReplyHead = Bytes({0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80});

// The code is the eighth byte, right after the seven-byte head: Reply(0x0A) ends in 80 0A.
std::string Reply(int code, const std::string& data = "")
{
    return kReplyHead + Bytes({code}) + data;
}

class RemoteAuthenticationProtocolTest : public ::testing::Test
{
public:
    RemoteAuthenticationProtocolTest() : mCard(mScript)
    {
        // The links run both ways: the channel passes received messages to the protocol, and the
        // protocol reports to the listener.
        mProtocol = std::make_unique<CRemoteAuthenticationProtocol>(&mChannel, &mCard, &mRunning);
        mProtocol->AddListener(&mListener);
        mChannel.AddListener(mProtocol.get());
    }
    ~RemoteAuthenticationProtocolTest() override
    {
        // Unhooked first, so the channel never holds a pointer to a destroyed protocol. The
        // protocol then goes while its card, channel and listener still exist.
        mChannel.RemoveListener(mProtocol.get());
        mProtocol.reset();
    }
    template <typename T>
    void Deliver(const std::string& payload)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so a refused payload
        // marks the test as failed and the test body runs on.
        T* message = Received<T>(payload);
        ASSERT_NE(message, nullptr);
        mChannel.Deliver(message);
    }
    // Start, close confirmed, VU ready: the relay is open.
    void OpenRelay()
    {
        // With a working card this records three messages: the close request, the ATR and the
        // empty card data that starts the mutual authentication.
        mProtocol->StartRemoteAuthentication(true);
        Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
        Deliver<CVUReady>(Reply(0x02));
    }

    // Must be declared before mCard, whose constructor already opens the card through functions
    // that refer to this script.
    FakeCardManager::Script mScript;
    FakeCardManager mCard;
    CRunningFlag mRunning{true};
    RecordingChannel mChannel;
    RecordingAuthenticationListener mListener;
    std::unique_ptr<CRemoteAuthenticationProtocol> mProtocol;
};
} // namespace

TEST_F(RemoteAuthenticationProtocolTest, RelaysTheCardUntilSuccessAndAsksForTheDownload)
{
    mScript.answers["00A4020C020002"] = "9000";
    mScript.answers["00B0000004"] = "A1B2C3D49000";

    mProtocol->StartRemoteAuthentication(true);
    // Only the close request goes out at the start; the ATR has to wait until the close is
    // confirmed.
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09}));
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x01, 0x3B, 0x02, 0x14, 0x50}));
    EXPECT_EQ(mProtocol->GetState(), 1);
    Deliver<CVUReady>(Reply(0x02));
    // Code 03 without data starts the mutual authentication. The same code followed by data
    // carries the card's answers, as the next steps show.
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x03}));
    Deliver<CVUtoCompanyCardData>(Reply(0x04, Bytes({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x00, 0x02})));
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x03, 0x90, 0x00}));
    Deliver<CVUtoCompanyCardData>(Reply(0x04, Bytes({0x00, 0xB0, 0x00, 0x00, 0x04})));
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x03, 0xA1, 0xB2, 0xC3, 0xD4, 0x90, 0x00}));
    Deliver<CRemoteAuthenticationSucceeded>(Reply(0x06));

    CRemoteDownloadDataConfiguration configuration("1|0|1|0|1|0|0");
    mProtocol->SendRemoteDownloadRequest(&configuration);
    // The flags set at positions 1, 3 and 5 of the configuration come out as 01, 03 and 05, each
    // followed by a zero byte.
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x07, 0x01, 0x00, 0x03, 0x00, 0x05, 0x00}));
    Deliver<CRemoteDownloadAccessGranted>(Reply(0x08));

    // The exact list also proves that the protocol sends the card no commands of its own.
    EXPECT_EQ(mScript.commands, (std::vector<std::string>{"00A4020C020002", "00B0000004"}));
    // Compared as a whole, so an extra, missing or reordered entry fails. The download request
    // adds no entry of its own: the grant follows "succeeded" directly.
    std::vector<std::string> expected = {
        "Close-session sent (->T)",
        "Remote authentication session closed successfully",
        "closed",
        "Authentication started",
        "Card's ATR sent (->T)",
        "VU Ready (<-T)",
        "Mutual authentication started",
        "VUtoCC (<-T): APDU = 00A4020C020002",
        "Response from SCard: 9000",
        "Response sent to VU: 9000",
        "VUtoCC (<-T): APDU = 00B0000004",
        "Response from SCard: A1B2C3D49000",
        "Response sent to VU: A1B2C3D49000",
        "CRemoteAuthenticationSucceeded received (<-T)",
        "succeeded",
        "Remote download access is granted",
        "granted",
    };
    EXPECT_EQ(mListener.Events(), expected);
}

TEST_F(RemoteAuthenticationProtocolTest, AFailureUnderT0IsRepeatedOnceWithT1)
{
    struct Case
    {
        const char* name;
        // Called twice in each case: the first failure must lead to a repeat, the second must be
        // final.
        std::function<void(RemoteAuthenticationProtocolTest&)> fail;
        const char* status;
    };
    // The first three cases send a valid message too early: the close is not confirmed yet, so the
    // state is still 0.
    const Case cases[] = {
        {"ready in state 0",
         [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CVUReady>(Reply(0x02)); },
         "VU Ready (<-T) but authentication in wrong state -> Stop"},
        {"card data in state 0",
         [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CVUtoCompanyCardData>(Reply(0x04, "\x01\x02")); },
         "VUToCompanyCardReceived (<-T) but authentication in wrong state -> Stop"},
        {"success in state 0",
         [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CRemoteAuthenticationSucceeded>(Reply(0x06)); },
         "CRemoteAuthenticationSucceeded (<-T) but authentication in wrong state -> Stop"},
        {"negative reply",
         [](RemoteAuthenticationProtocolTest& t) {
             // Does not use the common reply head: 7F stands where a positive reply has 71, then
             // come the refused request's 31 and the reason 22, which the status text spells out.
             t.Deliver<CNegativeAuthenticationResponseVUtoRC>(Bytes({0x24, 0x53, 0x2C, 0x7F, 0x31, 0x22}));
         },
         "NACK (<-T), error: conditions not correct"},
        {"authentication error",
         [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CAuthenticationError>(Reply(0x0E)); },
         "AuthenticationError"},
        {"APDU error", [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CAPDUError>(Reply(0x0C)); },
         "ApduError"},
        {"too many errors",
         [](RemoteAuthenticationProtocolTest& t) { t.Deliver<CTooManyAuthenticationErrors>(Reply(0x10)); },
         "TooManyAuthenticationErrors"},
    };
    for (const Case& c : cases)
    {
        // The listener and the channel are shared by all cases. The log is cleared so that its
        // counts start at zero, while messages are counted relative to a saved number.
        mListener.Clear();
        CDebugCapture debug;
        mProtocol->StartRemoteAuthentication(true);
        // Read after the start, so its close request is already included and sent + 1 means
        // exactly one more message, the repeat's own close request.
        std::size_t sent = mChannel.Count();
        c.fail(*this);
        // The repeat starts again with the close request, now under T=1.
        EXPECT_EQ(mListener.Count(c.status), 1) << c.name;
        // The first failure shows up as a status text only; listeners get no failed event while a
        // repeat is still to come.
        EXPECT_EQ(mListener.Count("failed:false"), 0) << c.name;
        EXPECT_EQ(mChannel.Count(), sent + 1) << c.name;
        EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09})) << c.name;
        EXPECT_EQ(mCard.GetWinTransmissionProtocol(), 2) << c.name;
        EXPECT_TRUE(debug.Contains(" " + std::string(27, '+') + " STARTING AUTHENTICATION ALL OVER AGAIN (2) " +
                                   std::string(21, '+')))
            << c.name;

        // A second failure reaches the listeners: no further repeat.
        c.fail(*this);
        EXPECT_EQ(mListener.Count("failed:false"), 1) << c.name;
        // The final failure sends nothing, so the count stays where the repeat left it.
        EXPECT_EQ(mChannel.Count(), sent + 1) << c.name;
    }
}

TEST_F(RemoteAuthenticationProtocolTest, AnApduThatChangesTheCardProtocolIsRepeatedOnlyOnce)
{
    // 00 88 with 22 bytes asks for T=1; the attempt began under T=0.
    std::string apdu = Bytes({0x00, 0x88, 0x00, 0x00, 0x10}) + std::string(17, '\x11');
    // The APDU has 5 + 17 = 22 bytes, or 44 hex digits, the length at which 0088 selects T=1. The
    // script has no answer for it, so the card returns 6D00.
    OpenRelay();
    Deliver<CVUtoCompanyCardData>(Reply(0x04, apdu));
    EXPECT_EQ(mCard.GetWinTransmissionProtocol(), 2);
    // Looks at the header of the actual transmit, so the change is proved at the card interface
    // and not just in the manager's setting.
    EXPECT_EQ(mScript.transmitProtocols.back(), static_cast<DWORD>(SCARD_PROTOCOL_T1));
    Deliver<CAuthenticationError>(Reply(0x0E));
    // The card already stands at T=1 when the error arrives, yet the attempt still gets its
    // repeat. The current card protocol alone therefore cannot decide whether one is left.
    EXPECT_EQ(mListener.Count("failed:false"), 0);
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09}));

    // The repeat changes the protocol again and fails again: that is final.
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    Deliver<CVUReady>(Reply(0x02));
    Deliver<CVUtoCompanyCardData>(Reply(0x04, apdu));
    Deliver<CAuthenticationError>(Reply(0x0E));
    EXPECT_EQ(mListener.Count("failed:false"), 1);

    // A fresh start allows one repeat again.
    mProtocol->StartRemoteAuthentication(true);
    // A new start also takes the card back from 2 to 1, undoing the change made by the earlier
    // attempt.
    EXPECT_EQ(mCard.GetWinTransmissionProtocol(), 1);
    Deliver<CAuthenticationError>(Reply(0x0E));
    // The log was not cleared, so the 1 is the earlier final failure; this error was answered with
    // a repeat instead.
    EXPECT_EQ(mListener.Count("failed:false"), 1);
}

TEST_F(RemoteAuthenticationProtocolTest, SelectsTheCardProtocolByCommandAndLength)
{
    struct Case
    {
        std::string head;
        // Counted in hex digits, not bytes: 44 stands for a command of 22 bytes.
        std::size_t length;
        CSCardMgr::TransmissionProtocol expected;
    };
    // Lengths have to match exactly. For 0088, 42 digits give T_0 and 44 give T_1, while 40 gives
    // T_DEFAULT, as do a command outside the rules and one that is too short.
    const Case cases[] = {
        {"0088", 42, CSCardMgr::T_0},   {"0088", 44, CSCardMgr::T_1},     {"0088", 40, CSCardMgr::T_DEFAULT},
        {"0CB0", 28, CSCardMgr::T_0},   {"0CB0", 30, CSCardMgr::T_1},     {"0CB0", 32, CSCardMgr::T_DEFAULT},
        {"0CD600001A", 78, CSCardMgr::T_0}, {"0CD600001A", 80, CSCardMgr::T_1}, {"0CD6", 12, CSCardMgr::T_DEFAULT},
        {"00A4", 14, CSCardMgr::T_DEFAULT}, {"00", 2, CSCardMgr::T_DEFAULT},
    };
    for (const Case& c : cases)
    {
        std::string apdu = c.head;
        apdu.resize(c.length, '0');
        // Applies to the two rows with a ten-digit head. Digits 12 and 13, the seventh byte, are
        // set to 1A like the fifth, so these rows differ in length alone.
        if (c.head.size() == 10)
            apdu.replace(12, 2, "1A");
        EXPECT_EQ(CRemoteAuthenticationProtocol::SelectTransmissionProtocol(apdu), c.expected) << apdu;
    }
}

TEST_F(RemoteAuthenticationProtocolTest, AFailedCardCommandEndsTheAttemptWithNothingSentInItsPlace)
{
    mScript.transmitFails = true;
    // A card answer without data would look exactly like this message, so a failed transmit must
    // not produce one.
    const std::string emptyCardData = kHead + Bytes({0x03}); // also the start of the mutual authentication
    const auto cardDataSent = [&] {
        // Sent returns a new copy on every call, so both iterators have to come from this one
        // vector.
        std::vector<std::string> sent = mChannel.Sent();
        return std::count(sent.begin(), sent.end(), emptyCardData);
    };
    OpenRelay();
    // The one match is the start of the mutual authentication sent by OpenRelay; the count must
    // stay at 1 after the failed command.
    ASSERT_EQ(cardDataSent(), 1);
    Deliver<CVUtoCompanyCardData>(Reply(0x04, Bytes({0x00, 0xB0, 0x00, 0x00, 0x04})));
    EXPECT_EQ(cardDataSent(), 1);
    EXPECT_EQ(mListener.Count("SCard transmit failed -> Stop"), 1);
    EXPECT_EQ(mListener.Count("Response sent to VU: "), 0);
    // The one repeat under T=1 starts again with the close request.
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09}));
    EXPECT_EQ(mListener.Count("failed:false"), 0);

    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    Deliver<CVUReady>(Reply(0x02));
    // The card still fails in the repeated attempt. Counting from here shows that the second
    // failure sends neither an answer nor another close request.
    std::size_t sent = mChannel.Count();
    Deliver<CVUtoCompanyCardData>(Reply(0x04, Bytes({0x00, 0xB0, 0x00, 0x00, 0x04})));
    EXPECT_EQ(mChannel.Count(), sent);
    EXPECT_EQ(mListener.Count("failed:false"), 1);
}

TEST_F(RemoteAuthenticationProtocolTest, ALostConnectionEndsAWaitingAttemptWithoutARepeat)
{
    // Not started: nothing waits, nothing ends.
    mChannel.NotifyListenersConnectionLost();
    EXPECT_EQ(mListener.Count("failed:false"), 0);

    OpenRelay();
    // The repeat is still unused at this point, so an unchanged count shows that a lost connection
    // does not trigger one.
    std::size_t sent = mChannel.Count();
    mChannel.NotifyListenersConnectionLost();
    EXPECT_EQ(mListener.Count("Connection lost -> Stop"), 1);
    EXPECT_EQ(mListener.Count("failed:false"), 1);
    EXPECT_EQ(mChannel.Count(), sent);

    // Once the download is granted the authentication waits no more.
    mListener.Clear();
    OpenRelay();
    Deliver<CRemoteAuthenticationSucceeded>(Reply(0x06));
    CRemoteDownloadDataConfiguration configuration("1|0|1|0|1|0|0");
    mProtocol->SendRemoteDownloadRequest(&configuration);
    Deliver<CRemoteDownloadAccessGranted>(Reply(0x08));
    // The same call that ended the open relay above must now leave no trace in the log.
    mChannel.NotifyListenersConnectionLost();
    EXPECT_EQ(mListener.Count("Connection lost -> Stop"), 0);
    EXPECT_EQ(mListener.Count("failed:false"), 0);
}

TEST_F(RemoteAuthenticationProtocolTest, AnEmptyOrUnreadableApduStopsTheAttempt)
{
    OpenRelay();
    // A reply that ends right after its code, so there is no command to pass to the card.
    Deliver<CVUtoCompanyCardData>(Reply(0x04));
    EXPECT_EQ(mListener.Count("VUtoCC (<-T) empty APDU -> Stop"), 1);
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09})); // the one repeat

    // Longer than a short APDU can be: refused, not relayed.
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    Deliver<CVUReady>(Reply(0x02));
    // A short command APDU has at most 5 + 255 + 1 = 261 bytes; 600 is well beyond that.
    Deliver<CVUtoCompanyCardData>(Reply(0x04, std::string(600, '\x42')));
    EXPECT_EQ(mListener.Count("VUtoCC (<-T) APDU too long -> Stop"), 1);
    EXPECT_EQ(mListener.Count("failed:false"), 1);
    // Covers both attempts: neither the empty nor the oversized command reached Transmit.
    EXPECT_TRUE(mScript.commands.empty());
}

TEST_F(RemoteAuthenticationProtocolTest, AMissingCardFailsAfterTheRepeat)
{
    // Set after the fixture has opened the card, so opening succeeded and only later resets fail.
    mScript.resetFails = true;
    mProtocol->StartRemoteAuthentication(true);
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    // The card is needed for the first time once the close is confirmed, so each attempt gets as
    // far as this confirmation before it fails.
    EXPECT_EQ(mListener.Count("Company Card present?"), 1);
    EXPECT_EQ(mChannel.Last(), kHead + Bytes({0x09}));
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    EXPECT_EQ(mListener.Count("Company Card present?"), 2);
    EXPECT_EQ(mListener.Count("failed:false"), 1);

    // A close confirmation without a pending start is only reported.
    std::size_t sent = mChannel.Count();
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    // Two confirmations belonged to the attempts and this is the third. It is logged, but without
    // a pending start it sends nothing.
    EXPECT_EQ(mListener.Count("closed"), 3);
    EXPECT_EQ(mChannel.Count(), sent);
}

TEST_F(RemoteAuthenticationProtocolTest, ATimeoutFailsWithoutARepeatAndTellsWhetherTheCloseWasPending)
{
    // Four ticks of 5 ms, so each case times out after about 20 ms. Declared first, so the old
    // timings return only after both protocols are gone.
    ScopedTimings timings(5, 4);
    struct Case
    {
        // Without the confirmation the close is still pending when time runs out and the event
        // carries true; with it the wait is for the VU and the event carries false.
        bool confirmClose;
        const char* event;
    };
    for (const Case& c : {Case{false, "failed:true"}, Case{true, "failed:false"}})
    {
        // New for each case and declared outside the inner block, so both outlive the protocol
        // that uses them and the log can still be read afterwards.
        RecordingChannel channel;
        RecordingAuthenticationListener listener;
        {
            CRemoteAuthenticationProtocol protocol(&channel, &mCard, &mRunning);
            protocol.AddListener(&listener);
            channel.AddListener(&protocol);
            protocol.StartRemoteAuthentication(true);
            if (c.confirmClose)
                channel.Deliver(Received<CRemoteAuthenticationClosed>(Reply(0x0A)));
            std::size_t sent = channel.Count();
            // The failure is reported later, when the wait runs out, and not during a Deliver
            // call, so the test has to wait. The 5000 ms are only an upper limit; the call returns
            // once the event is logged.
            ASSERT_TRUE(listener.WaitFor(c.event, 5000));
            channel.RemoveListener(&protocol);
            protocol.RemoveListener(&listener);
            EXPECT_EQ(channel.Count(), sent); // no repeat
        }
        EXPECT_GE(listener.Count("NACK (<-T), error: TIMEOUT REACHED"), 1);
    }
}

TEST_F(RemoteAuthenticationProtocolTest, PendingNoticesAreAnsweredFiftyTimesPerWait)
{
    mProtocol->StartRemoteAuthentication(true);
    // One more notice than is answered: 1 close request + 50 answers = 51 messages, so the last
    // notice gets no reply.
    for (int i = 0; i < 51; ++i)
        Deliver<CRequestPendingOnTacho>("$P");
    EXPECT_EQ(mChannel.Count(), 51u);
    EXPECT_EQ(mChannel.Last(), "$R,1");
    // The confirmation sends the ATR, message 52, and begins a new wait with a new allowance, so
    // the next notice is answered as message 53.
    Deliver<CRemoteAuthenticationClosed>(Reply(0x0A));
    Deliver<CRequestPendingOnTacho>("$P");
    EXPECT_EQ(mChannel.Count(), 53u);
    EXPECT_EQ(mChannel.Last(), "$R,1");
}

TEST_F(RemoteAuthenticationProtocolTest, WithoutCardOrChannelAStartReportsAndFails)
{
    struct Case
    {
        bool card;
        bool channel;
        // The first digit stands for the card and the second for the channel, the reverse of the
        // constructor's argument order: a card without a channel gives 10.
        const char* text;
    };
    for (const Case& c : {Case{true, false, "Application error (10): authentication stopped"},
                          Case{false, true, "Application error (01): authentication stopped"}})
    {
        RecordingAuthenticationListener listener;
        CRemoteAuthenticationProtocol protocol(c.channel ? &mChannel : nullptr, c.card ? &mCard : nullptr, &mRunning);
        protocol.AddListener(&listener);
        protocol.StartRemoteAuthentication(true);
        // The full list shows that no close request was reported before the failure.
        EXPECT_EQ(listener.Events(), (std::vector<std::string>{c.text, "failed:false"}));
    }
    // Covers the case that does have a channel: without a card not even the close request goes
    // out.
    EXPECT_EQ(mChannel.Count(), 0u);
}

namespace
{
// Holds the first resend notice inside Send_Message until released, as a
// slow socket would, and reads the message only after the hold.
class HoldingChannel : public RecordingChannel
{
public:
    void Send_Message(CMessage* message) override
    {
        if (message && PayloadOf(message) == "$R,1")
        {
            std::unique_lock<std::mutex> guard(mLock);
            // Only the first notice is held. The flag is never reset, so later ones pass straight
            // through, which the stream of notices in the test below relies on.
            if (!mHeld)
            {
                mHeld = true;
                mChanged.notify_all();
                // Waiting gives up the mutex; otherwise WaitUntilHeld and Release could never get
                // in to end the hold.
                mChanged.wait(guard, [&] { return mReleased; });
                // Read only now, so the message must have stayed alive through everything that
                // happened during the hold.
                mTypeAfterHold = message->GetType();
            }
        }
        // Reached after the hold and with mLock released, so a held notice is recorded behind
        // messages sent in the meantime.
        RecordingChannel::Send_Message(message);
    }
    void WaitUntilHeld()
    {
        std::unique_lock<std::mutex> guard(mLock);
        // The flag is checked before sleeping, so it does not matter if the sender was held before
        // this call.
        mChanged.wait(guard, [&] { return mHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mReleased = true;
        mChanged.notify_all();
    }
    std::string TypeAfterHold()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mTypeAfterHold;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mReleased = false;
    std::string mTypeAfterHold;
};
} // namespace

TEST(RemoteAuthenticationProtocolThreads, AResendStillBeingSentSurvivesANewStart)
{
    FakeCardManager::Script script;
    FakeCardManager card(script);
    CRunningFlag running{true};
    HoldingChannel channel;
    RecordingAuthenticationListener listener;
    auto protocol = std::make_unique<CRemoteAuthenticationProtocol>(&channel, &card, &running);
    protocol->AddListener(&listener);
    channel.AddListener(protocol.get());
    protocol->StartRemoteAuthentication(true);

    // The processing thread answers a pending notice; the download thread
    // starts again while that answer is still on its way out.
    std::thread processing([&] { channel.Deliver(Received<CRequestPendingOnTacho>("$P")); });
    // Makes sure the answer is inside Send_Message before the new starts run; without it they
    // could finish before the notice is even processed.
    channel.WaitUntilHeld();
    // Must return while the other thread is still held in its send. If a start waited for that
    // send, Release below would never be reached and the test would hang.
    protocol->StartRemoteAuthentication(true);
    protocol->StartRemoteAuthentication(false);
    channel.Release();
    // Joined before the results are read, so the held message has been fully recorded.
    processing.join();
    EXPECT_EQ(channel.TypeAfterHold(), "ResendPendingOnTacho");
    // Three starts give three close requests, the one with false included. The notice comes last
    // because it was recorded only after its release.
    EXPECT_EQ(channel.Sent(), (std::vector<std::string>{kHead + Bytes({0x09}), kHead + Bytes({0x09}),
                                                        kHead + Bytes({0x09}), "$R,1"}));

    // Starts against a stream of pending notices.
    std::atomic<bool> done{false};
    std::thread notices([&] {
        while (!done)
            channel.Deliver(Received<CRequestPendingOnTacho>("$P"));
    });
    // Alternates true and false so that both kinds of start run against the notices.
    for (int i = 0; i < 300; ++i)
        protocol->StartRemoteAuthentication(i % 2 == 0);
    // Set before the join, since the other thread delivers until it sees the flag.
    done = true;
    notices.join();
    // Every message went out whole: a close or a resend notice.
    for (const std::string& sent : channel.Sent())
        ASSERT_TRUE(sent == kHead + Bytes({0x09}) || sent == "$R,1") << sent;
    // The delivering thread has ended, so nothing can reach the protocol while it is unhooked and
    // destroyed.
    channel.RemoveListener(protocol.get());
    protocol.reset();
}
