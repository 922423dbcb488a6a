#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "link/CTCPSocketCommunicator.h"
#include "platform/DebugOutput.h"
#include "messages/FrameEncoding.h"
#include "ChannelTestSupport.h"
#include "LoopbackPeer.h"
#include "ScopedLinkTimings.h"

using namespace channeltest;

namespace
{
// The real polling steps, with a short connect pause.
SLinkTimings RealPolls()
{
    SLinkTimings timings;
    // Only the connect pause is shortened. The polling steps keep their defaults, so a bound such
    // as 300 ms still tells a prompt wake-up from a poll that ran its full time.
    timings.connectPauseMs = 20;
    return timings;
}
} // namespace

// Gives each test its own log capture and puts the message factory on protocol 1 first. The
// factory is a singleton, so a protocol set by an earlier test would otherwise carry over.
class TCPSocketCommunicatorTest : public ::testing::Test
{
protected:
    void SetUp() override { CMessageFactory::GetInstance()->SetCommunicationProtocol(1); }
    CDebugCapture mLog;
};

// Uses the shipped timings on purpose: the constructor itself must hold the caller for the
// one-second connect pause.
TEST_F(TCPSocketCommunicatorTest, ConnectLineComesAloneAfterThePause)
{
    CLoopbackPeer peer;
    const std::string preamble = "~driver7,0123456789ABCDEF0123456789ABCDEF,connect,4711~";
    const auto started = Clock::now();
    auto* channel = new CTCPSocketCommunicator("127.0.0.1", peer.Port(), "driver7",
                                               "0123456789ABCDEF0123456789ABCDEF", 4711,
                                               CCommunicator::FRAME_PROTOCOL);
    // The pause is one second; 950 leaves 50 ms of slack for clock and timer rounding.
    EXPECT_GE(Elapsed(started).count(), 950);
    EXPECT_EQ(channel->GetCommunicationProtocol(), CCommunicator::FRAME_PROTOCOL);
    ASSERT_TRUE(peer.WaitForReceived(preamble.size(), 2000));
    // Equality, not a prefix test: by the time the connect line is complete, no frame or other
    // byte may have followed it.
    EXPECT_EQ(peer.Received(), preamble);
    EXPECT_TRUE(mLog.Contains("Constructing TCPSocketCommunicator: server 127.0.0.1, port " + std::to_string(peer.Port())));
    // The third constructor text goes out in the connect line but must not appear in the log.
    EXPECT_FALSE(mLog.Contains("0123456789ABCDEF0123456789ABCDEF"));

    Recorder recorder;
    channel->AddListener(&recorder);
    channel->Send_Message(nullptr); // nothing happens
    CMessage reply;
    reply.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    channel->Send_Message(&reply);
    const std::string frame = Frame("$R,1");
    ASSERT_TRUE(peer.WaitForReceived(preamble.size() + frame.size(), 2000));
    // The exact match also covers the null send above, which must add no bytes between the connect
    // line and the frame.
    EXPECT_EQ(peer.Received(), preamble + frame);
    // Listeners are told the size of the encoded frame, not the four payload bytes.
    EXPECT_EQ(recorder.Sent(), static_cast<int>(frame.size()));
    EXPECT_TRUE(mLog.Contains("----->>> Message to send (unit 4711): Message"));
    channel->RemoveListener(&recorder);
    delete channel;
}

// The gate is a callback that receives a step and decides whether to run it. The constructor
// passes through it once to connect and once to send the connect line, and a refusal at either
// point must leave the channel unable to send.
TEST_F(TCPSocketCommunicatorTest, AClosedGateLeavesNoConnectionOrSendsNothing)
{
    ScopedLinkTimings timings(RealPolls());
    struct Case
    {
        const char* name;
        int opens; // passes of the gate that go through
        int connections;
        const char* logged;
    } cases[] = {
        {"closed before the connection", 0, 0, "Not connected: the session may not start any more (unit 9)"},
        {"closed before the connect line", 1, 1, "Connect line not sent: the session may not start any more (unit 9)"},
        {"open", 2, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        CLoopbackPeer peer;
        int passes = 0;
        auto* channel = new CTCPSocketCommunicator("127.0.0.1", peer.Port(), "u", "p", 9, CCommunicator::FRAME_PROTOCOL,
                                                   [&](const std::function<void()>& step) {
                                                       // With opens = 1 the first pass compares 0 >= 1 and
                                                       // runs the step, the second compares 1 >= 1 and
                                                       // refuses. The counter goes up on refused passes
                                                       // too.
                                                       if (passes++ >= c.opens)
                                                           return false;
                                                       step();
                                                       return true;
                                                   });
        // A refused connection ends the sequence, so opens = 0 gives one pass. For opens = 1 and 2
        // the gate is asked twice.
        EXPECT_EQ(passes, 2 - (c.opens == 0 ? 1 : 0)) << c.name;
        if (c.connections)
        {
            EXPECT_TRUE(peer.WaitForClient(2000)) << c.name;
        }
        if (c.logged)
        {
            // The log is not cleared between cases; this works because the two refusal texts
            // differ.
            EXPECT_TRUE(mLog.Contains(c.logged)) << c.name;
            // Nothing goes out later either.
            CMessage message;
            message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
            channel->Send_Message(&message);
            if (c.connections)
            {
                // The channel object still exists here, so the connection has to be closed by the
                // refusal itself and not by the destructor.
                EXPECT_TRUE(peer.WaitForClientClosed(2000)) << c.name;
            }
        }
        else
        {
            EXPECT_TRUE(peer.WaitForReceived(std::string("~u,p,connect,9~").size(), 2000)) << c.name;
        }
        delete channel;
        // Checked after the delete, so a connection or bytes produced during destruction would be
        // counted as well.
        EXPECT_EQ(peer.Connections(), c.connections) << c.name;
        EXPECT_EQ(peer.Received(), c.logged ? "" : "~u,p,connect,9~") << c.name;
    }
}

// Covers both ways a stream can cut frames: several in one read, and one spread over two reads.
TEST_F(TCPSocketCommunicatorTest, FramesTogetherAndSplitAreDeliveredPromptlyInOrder)
{
    ScopedLinkTimings timings(RealPolls());
    CLoopbackPeer peer;
    CTCPSocketCommunicator channel("127.0.0.1", peer.Port(), "u", "p", 9, CCommunicator::FRAME_PROTOCOL);
    Recorder recorder;
    channel.AddListener(&recorder);
    ASSERT_TRUE(peer.WaitForReceived(std::string("~u,p,connect,9~").size(), 2000));

    // Two frames in one read: both, in order, well within one polling step.
    auto sent = Clock::now();
    ASSERT_TRUE(peer.Send(Frame("$P") + Frame("$check,COM OK")));
    ASSERT_TRUE(recorder.WaitFor(2, 2000));
    EXPECT_LT(Elapsed(sent).count(), 300);
    EXPECT_EQ(recorder.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "Com-OK"}));

    // One frame split across two reads: queued once, after its second part.
    const std::string frame = Frame("$check,COM OK");
    ASSERT_TRUE(peer.Send(frame.substr(0, 5)));
    // Five bytes are only the start of the frame, so the count must stay at two for the whole 150
    // ms.
    EXPECT_FALSE(recorder.WaitFor(3, 150));
    sent = Clock::now();
    ASSERT_TRUE(peer.Send(frame.substr(5)));
    ASSERT_TRUE(recorder.WaitFor(3, 2000));
    // Timed from the second part, since the frame cannot be complete before it arrives.
    EXPECT_LT(Elapsed(sent).count(), 300);
    EXPECT_EQ(recorder.Types().size(), 3u);
    // The read count is in raw encoded bytes, and both parts of the split frame are included.
    EXPECT_EQ(recorder.Read(), static_cast<int>(Frame("$P").size() + 2 * frame.size()));
    // 7E is the frame flag, 24 and 50 are the characters $ and P of the first frame.
    EXPECT_TRUE(mLog.Contains("Raw HEX bytes read (unit 9): 7E2450"));
    // Locals are destroyed in reverse order, so the recorder goes before the channel and must be
    // detached while it still exists.
    channel.RemoveListener(&recorder);
}

// Follows a session through loss: data first, then the loss report, then a refused send, then a
// quick destruction with its log lines.
TEST_F(TCPSocketCommunicatorTest, AClosedPeerIsReportedAfterWhatItSentAndNothingMoreGoesOut)
{
    ScopedLinkTimings timings(RealPolls());
    CLoopbackPeer peer;
    auto* channel = new CTCPSocketCommunicator("127.0.0.1", peer.Port(), "u", "p", 3, CCommunicator::FRAME_PROTOCOL);
    Recorder recorder;
    channel->AddListener(&recorder);
    ASSERT_TRUE(peer.WaitForReceived(std::string("~u,p,connect,3~").size(), 2000));
    // A last frame, then the close: the frame is delivered before the loss.
    ASSERT_TRUE(peer.Send(Frame("$P")));
    peer.CloseClient();
    ASSERT_TRUE(recorder.WaitForLost(1, 5000));
    // Read right after the loss was reported, so the frame sent before the close must already have
    // been delivered.
    EXPECT_EQ(recorder.Types(), std::vector<std::string>{"RequestPendingOnTacho"});
    EXPECT_TRUE(mLog.Contains("Connection closed by the peer (unit 3)"));

    // A send on the closed connection goes nowhere and is reported as well.
    const std::size_t received = peer.Received().size();
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    channel->Send_Message(&message);
    // The count goes from one to two: the failed send raises its own loss report besides the one
    // for the close.
    ASSERT_TRUE(recorder.WaitForLost(2, 5000));
    EXPECT_TRUE(mLog.Contains("Message not sent, connection lost (unit 3)"));
    EXPECT_EQ(peer.Received().size(), received);
    channel->RemoveListener(&recorder);

    const auto started = Clock::now();
    delete channel;
    // Less than one 500 ms poll, so the destructor must wake its threads and not wait for a poll
    // to run out.
    EXPECT_LT(Elapsed(started).count(), 300);
    const std::string text = mLog.Text();
    const std::size_t last = text.rfind("***** ~CTCPSocketCommunicator - 3 ");
    if (last != std::string::npos)
    {
        // Cuts the line out up to its newline. When it is present, it must show both threads as
        // done.
        EXPECT_EQ(text.substr(last, text.find('\n', last) - last),
                  "***** ~CTCPSocketCommunicator - 3 procThread = done recThread = done ");
    }
    EXPECT_TRUE(mLog.Contains("***** ~CTCPSocketCommunicator - 4\n"));
    EXPECT_TRUE(mLog.Contains("ProcessingThreadFunction - stop"));
    EXPECT_TRUE(mLog.Contains("TCPSocketCommunicator - after close handle\n"));
}

// Silence from a connected peer must not be taken for a closed connection.
TEST_F(TCPSocketCommunicatorTest, PeerThatNeverAnswersIsNoLossAndStillEndsPromptly)
{
    // The real one-second connect pause and 500 ms polls.
    CLoopbackPeer peer;
    auto* channel = new CTCPSocketCommunicator("127.0.0.1", peer.Port(), "u", "p", 5, CCommunicator::FRAME_PROTOCOL);
    Recorder recorder;
    channel->AddListener(&recorder);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    channel->Send_Message(&message);
    ASSERT_TRUE(peer.WaitForReceived(std::string("~u,p,connect,5~").size() + Frame("$R,1").size(), 2000));
    // Connected but silent: the protocols' timeouts decide, not the channel.
    EXPECT_FALSE(recorder.WaitForLost(1, 1200));
    channel->RemoveListener(&recorder);
    const auto started = Clock::now();
    delete channel;
    EXPECT_LT(Elapsed(started).count(), 300);
}

// The .invalid top-level domain is reserved and does not resolve, so the set-up fails at the name
// lookup.
TEST_F(TCPSocketCommunicatorTest, UnresolvableHostSkipsThePauseAndSendsNothing)
{
    const auto started = Clock::now();
    auto* channel = new CTCPSocketCommunicator("no-such-host.invalid", 9876, "u", "p", 8,
                                               CCommunicator::FRAME_PROTOCOL);
    // Well below the one-second pause, with room left for a slow lookup.
    EXPECT_LT(Elapsed(started).count(), 700);
    Recorder recorder;
    channel->AddListener(&recorder);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    channel->Send_Message(&message);
    EXPECT_TRUE(mLog.Contains("----->>> Message to send (HEX unit 8): 7E"));
    // Raised even though nothing could be sent.
    EXPECT_GT(recorder.Sent(), 0);
    EXPECT_FALSE(mLog.Contains("SOCKET ERROR"));
    // The failed send ends the session at once.
    EXPECT_TRUE(recorder.WaitForLost(1, 5000));
    EXPECT_TRUE(mLog.Contains("Send failed, connection lost (unit 8)"));
    channel->RemoveListener(&recorder);
    const auto destroying = Clock::now();
    delete channel;
    EXPECT_LT(Elapsed(destroying).count(), 300);
}

// A frame half received by one session must survive other sessions starting and ending, and each
// new session must get a working decoder.
TEST_F(TCPSocketCommunicatorTest, EndedSessionsGiveTheirCodecSlotsBackToLiveOnes)
{
    ScopedLinkTimings timings(RealPolls());
    CLoopbackPeer livePeer;
    CTCPSocketCommunicator live("127.0.0.1", livePeer.Port(), "u", "p", 1, CCommunicator::FRAME_PROTOCOL);
    Recorder liveRecorder;
    live.AddListener(&liveRecorder);
    ASSERT_TRUE(livePeer.WaitForClient(2000));
    const std::string frame = Frame("$check,COM OK");
    ASSERT_TRUE(livePeer.Send(frame.substr(0, 5)));
    // Makes sure the half frame has been left waiting before the other sessions start.
    EXPECT_FALSE(liveRecorder.WaitFor(1, 150));

    // More sessions than the codec has slots come and go meanwhile.
    for (int i = 0; i < 12; ++i)
    {
        CLoopbackPeer peer;
        Recorder recorder;
        // Lives for one pass of the loop, so its destructor has to free its slot before the next
        // session is built.
        CTCPSocketCommunicator session("127.0.0.1", peer.Port(), "u", "p", 100 + i, CCommunicator::FRAME_PROTOCOL);
        session.AddListener(&recorder);
        ASSERT_TRUE(peer.WaitForClient(2000));
        ASSERT_TRUE(peer.Send(Frame("$P")));
        ASSERT_TRUE(recorder.WaitFor(1, 2000)) << i;
        session.RemoveListener(&recorder);
    }

    // The live session's half frame is still there for its second half.
    ASSERT_TRUE(livePeer.Send(frame.substr(5)));
    EXPECT_TRUE(liveRecorder.WaitFor(1, 2000));
    // Exactly one message: no frame of the twelve other sessions may reach this listener.
    EXPECT_EQ(liveRecorder.Types(), std::vector<std::string>{"Com-OK"});
    live.RemoveListener(&liveRecorder);
}
