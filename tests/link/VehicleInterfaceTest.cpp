// The vehicle session's wiring: every protocol hears the channel, every
// protocol event reaches each session listener in order, box commands and
// remote-tachograph operations reach their protocol, and nothing is heard
// after the session is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "messages/BoxReplies.h"
#include "link/CGeneralTamberixProtocol.h"
#include "link/CGeneralTamberixProtocolListener.h"
#include "messages/CMessageFactory.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "model/CVehicle.h"
#include "link/CVehicleInterface.h"
#include "link/CVehicleInterfaceListener.h"
#include "messages/FmsReplies.h"
#include "LinkTestSupport.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "TempFolder.h"

using namespace linktest;

namespace
{
// Writes each event with the listener's name into a log owned by the test. Several listeners share
// one log, which makes the order between them visible and not just the order within each.
class RecordingSessionListener : public CVehicleInterfaceListener
{
public:
    RecordingSessionListener(const std::string& name, std::vector<std::string>& log) : mName(name), mLog(log) {}
    void OnComOk() override { Add("com-ok"); }
    void OnFMS12Message(CFMS12Message*) override { Add("fms12"); }
    void OnTrailerID(CTrailerID*) override { Add("trailer"); }
    void OnAuthenticationStatusUpdate(std::string status) override { Add("auth:" + status); }
    void OnAuthenticationClosed() override { Add("closed"); }
    // The flag becomes part of the text, so a comparison of logs also checks its value.
    void OnAuthenticationFailed(bool startPending) override { Add(startPending ? "auth-failed:1" : "auth-failed:0"); }
    void OnRemoteDownloadAccessGranted() override { Add("granted"); }
    void OnDownloadStatusUpdate(std::string status) override { Add("download:" + status); }
    void OnDownloadCompleted() override { Add("completed"); }

private:
    void Add(const std::string& event) { mLog.push_back(mName + " " + event); }
    std::string mName;
    std::vector<std::string>& mLog;
};

// Common start of the vehicle unit replies built in these tests. The one byte appended picks the
// reply: 0x02 for ready, 0x06 for authentication succeeded, 0x08 for download access granted and
// 0x0A for session closed.
const std::string kVuReplyHead = Bytes({0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80});

// How many messages the codec makes of one text line in its current mode.
std::size_t DecodedLines()
{
    // A local, writable string, because the codec takes a pointer to non-const bytes. The line end
    // is included so that the text is a complete line.
    std::string line = "$check,COM OK\r\n";
    std::list<CMessage*>* messages = CMessageFactory::GetInstance()->CreateMessagesFromStream(
        reinterpret_cast<unsigned char*>(line.data()), static_cast<int>(line.size()));
    // A null list counts as no messages, which gives callers one number to compare in either mode.
    std::size_t count = messages ? messages->size() : 0;
    if (messages)
        for (CMessage* message : *messages)
            delete message;
    delete messages;
    // Resets the codec's state for this thread after each probe, so that bytes a probe may have
    // left undecoded cannot count in the next one.
    CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    return count;
}

// Gives each test a fresh channel, card manager and vehicle, and points the data folder at a
// temporary directory for as long as the test runs.
class VehicleInterfaceTest : public ::testing::Test
{
protected:
    VehicleInterfaceTest()
        : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()), mCard(mScript), mVehicle(42, "T7", CTime::GetCurrentTime())
    {
    }

    // The order of these members matters: mEnv takes the path of mTemp, and mCard takes mScript.
    // Members are built from top to bottom and destroyed in reverse, so what is used outlives its
    // user.
    TempFolder mTemp;
    ScopedEnv mEnv;
    FakeCardManager::Script mScript;
    FakeCardManager mCard;
    CRunningFlag mRunning{true};
    RecordingChannel mChannel;
    CVehicle mVehicle;
};
} // namespace

TEST_F(VehicleInterfaceTest, EveryProtocolEventReachesEachListenerInOrder)
{
    std::vector<std::string> log;
    RecordingSessionListener first("first", log);
    RecordingSessionListener second("second", log);
    CVehicleInterfaceListener silent; // overrides nothing
    CVehicleInterface session(&mCard, &mChannel, &mVehicle, "u1", &mRunning);
    session.AddListener(&first);
    session.AddListener(&silent);
    // Added after the silent listener, so its entries in the log show that a listener without
    // overrides does not stop the events from going further.
    session.AddListener(&second);

    mChannel.Deliver(Received<CComOK>("$check,COM OK"));
    mChannel.Deliver(Received<CFMS12Message>("$FMS12,T1,1"));
    // One closing reply makes two events, the status text and then the closing itself. The access
    // reply below does the same with its text and the grant.
    mChannel.Deliver(Received<CRemoteAuthenticationClosed>(kVuReplyHead + Bytes({0x0A})));
    mChannel.Deliver(Received<CRemoteDownloadAccessGranted>(kVuReplyHead + Bytes({0x08})));
    // An event goes to the listeners in the order they were added before the next event starts.
    // That is why "second auth" stands before "first closed", although both come from the same
    // reply.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "first com-ok", "second com-ok", "first fms12", "second fms12",
                       "first auth:Remote authentication session closed successfully",
                       "second auth:Remote authentication session closed successfully", "first closed",
                       "second closed", "first auth:Remote download access is granted",
                       "second auth:Remote download access is granted", "first granted", "second granted"}));

    // The download protocol is wired too: a configuration that asks for
    // nothing completes at the upload response.
    log.clear();
    // With the second listener gone, the entries expected below bear one name.
    session.RemoveListener(&second);
    CRemoteDownloadDataConfiguration nothing("0|0|0|0|0|0|0");
    session.RequestUpload(&nothing);
    EXPECT_EQ(mChannel.Last().substr(0, 4), "$T,5");
    // The length is given explicitly, since the reply is binary: four characters and two more
    // bytes make 6.
    mChannel.Deliver(Received<CRequestUploadResponse>(std::string("$S,u\x10\xFF", 6)));
    EXPECT_EQ(log, (std::vector<std::string>{"first download:Request upload - positive answer received",
                                             "first completed"}));
}

TEST_F(VehicleInterfaceTest, OperationsReachTheirProtocol)
{
    CVehicleInterface session(&mCard, &mChannel, &mVehicle, "u1", &mRunning);
    // The expected payloads come from the same factory, so the first three comparisons check that
    // each operation sends the right message, not how that message is encoded.
    std::unique_ptr<CMessage> checkCom(CMessageFactory::GetInstance()->CreateCheckCom());
    std::unique_ptr<CMessage> trailer(CMessageFactory::GetInstance()->CreateRequestTrailerID());
    std::unique_ptr<CMessage> odometer(CMessageFactory::GetInstance()->CreateSetOdometer(1234));
    session.SendCheckCom();
    session.RequestTrailerID();
    session.SetOdometer(1234);
    session.StartRemoteAuthentication();
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    session.SendRemoteDownloadRequest(&configuration);
    session.CloseAuthenticationSession();
    std::vector<std::string> sent = mChannel.Sent();
    // Fatal on a wrong count, because the lines below index the list up to 5.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], PayloadOf(checkCom.get()));
    EXPECT_EQ(sent[1], PayloadOf(trailer.get()));
    EXPECT_EQ(sent[2], PayloadOf(odometer.get()));
    // Starting an authentication first sends the close request, the same bytes as the explicit
    // close in sent[5]. The rest of the authentication would wait for the unit's reply, which this
    // test does not deliver.
    EXPECT_EQ(sent[3], Bytes({0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80, 0x09}));
    // The leading 1 of the configuration becomes the pair 0x01 0x00 after the request byte 0x07.
    // The fields that are 0 add nothing.
    EXPECT_EQ(sent[4], Bytes({0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80, 0x07, 0x01, 0x00}));
    EXPECT_EQ(sent[5], Bytes({0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80, 0x09}));
}

TEST_F(VehicleInterfaceTest, TheSessionSetsTheCodecModeAndHearsNothingOnceGone)
{
    std::vector<std::string> log;
    RecordingSessionListener listener("l", log);
    mChannel.SetCommunicationProtocol(CCommunicator::LINE_PROTOCOL);
    {
        CVehicleInterface session(&mCard, &mChannel, &mVehicle, "u1", &mRunning);
        session.AddListener(&listener);
        // In line mode the text line makes one message. The probe runs after the session is built,
        // since building it is what passes the channel's protocol on to the codec.
        EXPECT_EQ(DecodedLines(), 1u);
        mChannel.SetCommunicationProtocol(CCommunicator::FRAME_PROTOCOL);
        CVehicleInterface other(&mCard, &mChannel, &mVehicle, "u1", &mRunning);
        // The same line makes no message in frame mode. The second session is built while the
        // first still lives, so the later one decides the mode.
        EXPECT_EQ(DecodedLines(), 0u);
    }
    // Both sessions have ended at the brace above, while the channel and the listener are still
    // there. A protocol that had stayed registered with the channel would be called here or write
    // into the log.
    mChannel.Deliver(Received<CComOK>("$check,COM OK"));
    mChannel.Deliver(Received<CRemoteAuthenticationClosed>(kVuReplyHead + Bytes({0x0A})));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(mChannel.Count(), 0u);
}

namespace
{
// Notes just the name of the callback and keeps no message pointer, so the calls can be compared
// without regard to how long a message lives.
class BoxListener : public CGeneralTamberixProtocolListener
{
public:
    std::vector<std::string> calls;
    void OnComOk() override { calls.push_back("OnComOk"); }
    void OnVersion(CVersion*) override { calls.push_back("OnVersion"); }
    void OnExtendedVersion(CExtendedVersion*) override { calls.push_back("OnExtendedVersion"); }
    void OnFMSConfigResponse(CFMSConfigResponse*) override { calls.push_back("OnFMSConfigResponse"); }
    void OnFMSTriggersResponse(CFMSTriggersResponse*) override { calls.push_back("OnFMSTriggersResponse"); }
    void OnFMS1Message(CFMS1Message*) override { calls.push_back("OnFMS1Message"); }
    void OnFMS2Message(CFMS2Message*) override { calls.push_back("OnFMS2Message"); }
    void OnFMS3Message(CFMS3Message*) override { calls.push_back("OnFMS3Message"); }
    void OnFMS4Message(CFMS4Message*) override { calls.push_back("OnFMS4Message"); }
    void OnFMS6Message(CFMS6Message*) override { calls.push_back("OnFMS6Message"); }
    void OnFMS7Message(CFMS7Message*) override { calls.push_back("OnFMS7Message"); }
    void OnFMS8Message(CFMS8Message*) override { calls.push_back("OnFMS8Message"); }
    void OnFMS12Message(CFMS12Message*) override { calls.push_back("OnFMS12Message"); }
    void OnTrailerID(CTrailerID*) override { calls.push_back("OnTrailerID"); }
    void OnCalibration(CCalibration*) override { calls.push_back("OnCalibration"); }
    void OnDiagnostics(CDiagnostics*) override { calls.push_back("OnDiagnostics"); }
    void OnTFU(CTFU*) override { calls.push_back("OnTFU"); }
    void OnThresholds(CThresholds*) override { calls.push_back("OnThresholds"); }
    void OnGreenZone(CGreenZone*) override { calls.push_back("OnGreenZone"); }
};
} // namespace

TEST(GeneralTamberixProtocolTest, EachReplyReachesItsOwnSlotAndOthersPassUnheard)
{
    RecordingChannel channel;
    CGeneralTamberixProtocol protocol(&channel);
    // Without a listener a reply goes to nobody.
    std::unique_ptr<CMessage> early(Received<CComOK>("$check,COM OK"));
    // The message stays with the test's unique_ptr: the protocol reads it and does not free it,
    // with or without a listener.
    protocol.OnMessageReceived(early.get());

    BoxListener listener;
    protocol.AddListener(&listener);
    struct Case
    {
        CMessage* message;
        std::vector<std::string> calls;
    };
    // The last two messages belong to other protocols on the same channel. Their empty call lists
    // state that this protocol passes them over without a callback.
    Case cases[] = {
        {Received<CFMS12Message>("$FMS12,T1,1"), {"OnFMS12Message"}},
        {Received<CComOK>("$check,COM OK"), {"OnComOk"}},
        {Received<CVUReady>(kVuReplyHead + Bytes({0x02})), {}},
        {Block(1, 1, "data"), {}},
    };
    for (Case& c : cases)
    {
        // Stops here if the message could not be made, since the call and the failure text below
        // dereference it.
        ASSERT_NE(c.message, nullptr);
        listener.calls.clear();
        protocol.OnMessageReceived(c.message);
        EXPECT_EQ(listener.calls, c.calls) << c.message->GetType();
        delete c.message;
    }
    protocol.AddListener(&listener); // added twice, called twice
    listener.calls.clear();
    std::unique_ptr<CMessage> com(Received<CComOK>("$check,COM OK"));
    protocol.OnMessageReceived(com.get());
    EXPECT_EQ(listener.calls.size(), 2u);
    // One removal takes out both registrations, as the empty list after the next message shows.
    protocol.RemoveListener(&listener);
    listener.calls.clear();
    protocol.OnMessageReceived(com.get());
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(VehicleInterfaceTest, SessionsComeAndGoWhileTheChannelDelivers)
{
    // Run under the sanitizers: a protocol deleted while a message is being
    // delivered to it shows up there.
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // Makes new messages on each round because Deliver takes them over. The messages are meant to
    // arrive while the main thread is building or destroying a session.
    std::thread deliverer([&] {
        while (!stop)
        {
            ++delivered;
            mChannel.Deliver(Received<CComOK>("$check,COM OK"));
            mChannel.Deliver(Received<CRemoteAuthenticationClosed>(kVuReplyHead + Bytes({0x0A})));
        }
    });
    std::vector<std::string> log;
    for (int i = 0; i < 50; ++i)
    {
        // The listener is declared before the session and so destroyed after it. The session's end
        // at the close of each round is the moment this test is about.
        RecordingSessionListener listener("l", log);
        CVehicleInterface session(&mCard, &mChannel, &mVehicle, "u1", &mRunning);
        session.AddListener(&listener);
        session.RemoveListener(&listener);
    }
    stop = true;
    // The join has to come before the locals captured by reference go out of scope, and it makes
    // the count below final.
    deliverer.join();
    // Without a delivery the loop above would have proved nothing.
    EXPECT_GT(delivered.load(), 0);
}

namespace
{
// Counts the ends of a session from the timer threads, and goes on as a
// download does: the download request once authenticated, the upload once
// granted.
class StageListener : public CVehicleInterfaceListener, public EventLog
{
public:
    // Set after construction, because the session is made after the listener. Both pointers must
    // be in place before StartRemoteAuthentication, since the callbacks below use them without a
    // check.
    CVehicleInterface* session = nullptr;
    CRemoteDownloadDataConfiguration* configuration = nullptr;
    void OnAuthenticationSucceeded() override { session->SendRemoteDownloadRequest(configuration); }
    void OnRemoteDownloadAccessGranted() override { session->RequestUpload(configuration); }
    void OnAuthenticationFailed(bool) override { Add("auth-failed"); }
    void OnDownloadFailed() override { Add("download-failed"); }
};
} // namespace

TEST_F(VehicleInterfaceTest, AShutDownEndsTheSessionWithOneFailureOfTheStageItWasIn)
{
    ScopedTimings timings(10, 100000);
    struct Case
    {
        const char* stage;
        // Number of entries taken from the replies list below. With 2 the session was closed and
        // the unit is ready; 3 adds the successful authentication; 5 goes through the grant to the
        // upload response.
        int replies; // how far the vehicle unit got
        const char* failure;
    };
    // The third case shows where the stages divide: authentication has succeeded and the download
    // request is out, but until access is granted a shutdown still counts as a failed
    // authentication.
    const Case cases[] = {
        {"closing the old session", 0, "auth-failed"},
        {"relaying the card", 2, "auth-failed"},
        {"asking for the download", 3, "auth-failed"},
        {"transferring", 5, "download-failed"},
    };
    for (const Case& c : cases)
    {
        CRunningFlag running{true};
        RecordingChannel channel;
        // Asks for data, unlike a configuration of zeros, which would complete at the upload
        // response and leave no transfer to interrupt.
        CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
        StageListener listener;
        CVehicleInterface session(&mCard, &channel, &mVehicle, "u1", &running);
        listener.session = &session;
        listener.configuration = &configuration;
        session.AddListener(&listener);
        session.StartRemoteAuthentication();
        const std::vector<CMessage*> replies = {
            Received<CRemoteAuthenticationClosed>(kVuReplyHead + Bytes({0x0A})),
            Received<CVUReady>(kVuReplyHead + Bytes({0x02})),
            Received<CRemoteAuthenticationSucceeded>(kVuReplyHead + Bytes({0x06})),
            Received<CRemoteDownloadAccessGranted>(kVuReplyHead + Bytes({0x08})),
            Received<CRequestUploadResponse>(std::string("$S,u\x10\xFF", 6)),
        };
        for (std::size_t i = 0; i < replies.size(); ++i)
        {
            // Deliver takes over the message it is given. Replies past the stage under test are
            // never delivered, so they are deleted here.
            if (static_cast<int>(i) < c.replies)
                channel.Deliver(replies[i]);
            else
                delete replies[i];
        }

        // Clearing the flag is the whole shutdown; the session learns of it from its timers, hence
        // the wait that follows.
        running = false;
        ASSERT_TRUE(listener.WaitFor(c.failure, 10000)) << c.stage;
        // The timers go on calling back every tick until the session ends.
        SleepMs(200);
        session.RemoveListener(&listener);
        // The list must hold exactly one entry: a second failure from later ticks, or one of the
        // other stage, makes the comparison fail.
        EXPECT_EQ(listener.Events(), std::vector<std::string>{c.failure}) << c.stage;
    }
}
