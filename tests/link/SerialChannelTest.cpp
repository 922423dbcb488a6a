// The serial channel on a pseudo-terminal: the test holds the far end and
// plays the box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ChannelTestSupport.h"
#include "ScopedLinkTimings.h"
#include "link/CSerial.h"
#include "link/CSerialCommunicator.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "platform/SerialPort.h"

using namespace channeltest;

namespace
{
// A pseudo-terminal pair; the far end is the box's side.
class PtyPair
{
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&mFar, &mNear, name, nullptr, nullptr) == 0)
        {
            mPath = name;
            ::fcntl(mFar, F_SETFL, ::fcntl(mFar, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        CloseFar();
        if (mNear >= 0)
            ::close(mNear);
    }
    const std::string& Path() const { return mPath; }
    bool Write(const std::string& bytes) { return ::write(mFar, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
    // What the far end got, waiting until count bytes are there or the time is up.
    std::string Read(std::size_t count, unsigned timeoutMs)
    {
        std::string got;
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && Clock::now() < until)
        {
            pollfd readable{mFar, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(mFar, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void CloseFar()
    {
        if (mFar >= 0)
            ::close(mFar);
        mFar = -1;
    }

private:
    int mFar = -1;
    int mNear = -1;
    std::string mPath;
};

// Bytes that a terminal left cooked would change: CR, LF, XON, XOFF,
// interrupt, end of file, the frame flag and escape, and 0xFF.
const std::string kBinary("\r\n\x11\x13\x03\x04\x7E\x7D\xFF\x00Z", 11);
} // namespace

class SerialChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageFactory::GetInstance()->SetCommunicationProtocol(1);
        ASSERT_FALSE(mPty.Path().empty());
    }
    CDebugCapture mLog;
    PtyPair mPty;
};

TEST(SerialDeviceName, ComNumbersMapOntoTtyDevices)
{
    const std::pair<int, const char*> cases[] = {
        {1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, "/dev/ttyS2"}, {10, "/dev/ttyS9"}, {12, "/dev/ttyS11"}, {0, ""}, {-4, ""},
    };
    for (const auto& [port, path] : cases)
        EXPECT_EQ(SerialDevicePath(port), path) << port;
}

TEST_F(SerialChannelTest, ClosedPortSendsAndReadsNothingAndLogsNothing)
{
    CSerial port;
    EXPECT_FALSE(port.IsOpen());
    mLog.Clear();
    EXPECT_EQ(port.SendData("abc", 3), 0);
    unsigned char buffer[8];
    EXPECT_EQ(port.ReadData(buffer, sizeof buffer), 0);
    EXPECT_EQ(port.ReadDataWaiting(), 0);
    EXPECT_EQ(mLog.Text(), "");
    EXPECT_TRUE(port.Close());

    // Not a terminal, not there, no COM number: each refused.
    EXPECT_FALSE(port.Open(std::string("/dev/null"), 9600));
    EXPECT_FALSE(port.Open(std::string("/no/such/tty"), 9600));
    EXPECT_FALSE(port.Open(0, 9600));
    EXPECT_FALSE(port.Open(mPty.Path(), 12345)); // no such baud rate
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(mLog.Contains("CSerial::Open - begin - 1"));
    EXPECT_FALSE(mLog.Contains("CSerial::Open - end"));
}

TEST_F(SerialChannelTest, PortCarriesEveryByteUnchangedBothWays)
{
    CSerial port;
    ASSERT_TRUE(port.Open(mPty.Path(), 115200));
    EXPECT_TRUE(mLog.Contains("CSerial::Open - end"));
    // Open already: true at once after the first line.
    mLog.Clear();
    EXPECT_TRUE(port.Open(mPty.Path(), 9600));
    EXPECT_EQ(mLog.Text().find("CSerial::Open - begin - 1"), std::string::npos);
    // Held alone.
    CSerial second;
    EXPECT_FALSE(second.Open(mPty.Path(), 115200));

    unsigned char buffer[64] = {};
    EXPECT_EQ(port.ReadData(buffer, sizeof buffer), 0);
    ASSERT_TRUE(mPty.Write(kBinary));
    std::string got;
    for (int i = 0; i < 100 && got.size() < kBinary.size(); ++i)
    {
        const int count = port.ReadData(buffer, 4); // at most the limit per read
        EXPECT_LE(count, 4);
        got.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(count));
        if (count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, kBinary);

    mLog.Clear();
    EXPECT_EQ(port.SendData(kBinary.data(), static_cast<int>(kBinary.size())), static_cast<int>(kBinary.size()));
    EXPECT_EQ(mPty.Read(kBinary.size(), 2000), kBinary);
    EXPECT_TRUE(mLog.Contains("Data (HEX) to send: 0D0A1113030" "47E7DFF005A"));
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
    // Free again for the next opener.
    EXPECT_TRUE(second.Open(mPty.Path(), 115200));
}

TEST_F(SerialChannelTest, AByteThatFindsNoRoomEndsTheSendWithTheCountWritten)
{
    SLinkTimings shortWait;
    shortWait.serialByteWriteMs = 2;
    ScopedLinkTimings timings(shortWait);
    CSerial port;
    ASSERT_TRUE(port.Open(mPty.Path(), 115200));
    // The far end reads nothing, so the terminal's buffers fill up.
    std::string block(128 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i % 251);
    const int written = port.SendData(block.data(), static_cast<int>(block.size()));
    ASSERT_GT(written, 0);
    ASSERT_LT(written, static_cast<int>(block.size()));
    // Exactly the bytes counted, with no gap and nothing after the failure.
    EXPECT_EQ(mPty.Read(static_cast<std::size_t>(written) + 1, 1000), block.substr(0, static_cast<std::size_t>(written)));

    // Room again: the whole of the next send goes out.
    EXPECT_EQ(port.SendData("abc", 3), 3);
    EXPECT_EQ(mPty.Read(4, 500), "abc");
    port.Close();

    // The channel logs a send that did not go out whole.
    CSerialCommunicator channel(mPty.Path(), 115200, CCommunicator::FRAME_PROTOCOL);
    CMessage message;
    ASSERT_TRUE(message.AddBytes(reinterpret_cast<const unsigned char*>(block.data()), CMessage::BUFFER_SIZE));
    mLog.Clear();
    for (int i = 0; i < 500 && !mLog.Contains("Send failed: "); ++i)
        channel.Send_Message(&message);
    EXPECT_TRUE(mLog.Contains("Send failed: "));
}

TEST_F(SerialChannelTest, FramesRoundTripThroughTheChannel)
{
    ScopedLinkTimings timings(ScopedLinkTimings::Fast());
    CSerialCommunicator channel(mPty.Path(), 115200, CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel.GetCommunicationProtocol(), CCommunicator::FRAME_PROTOCOL);
    EXPECT_TRUE(mLog.Contains("Constructing SerialCommunicator: " + mPty.Path() + ", 115200 baud"));
    Recorder recorder;
    channel.AddListener(&recorder);

    // Box to channel: two frames in one write, then one split in two.
    const std::string split = Frame("$check,COM OK");
    ASSERT_TRUE(mPty.Write(Frame("$P") + Frame("$check,COM OK")));
    ASSERT_TRUE(recorder.WaitFor(2, 2000));
    ASSERT_TRUE(mPty.Write(split.substr(0, 4)));
    EXPECT_FALSE(recorder.WaitFor(3, 150));
    ASSERT_TRUE(mPty.Write(split.substr(4)));
    ASSERT_TRUE(recorder.WaitFor(3, 2000));
    EXPECT_EQ(recorder.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "Com-OK", "Com-OK"}));
    EXPECT_EQ(recorder.Read(), static_cast<int>(Frame("$P").size() + 2 * split.size()));
    EXPECT_TRUE(mLog.Contains("Raw HEX bytes read: 7E2450"));

    // Channel to box: the frame, escaped bytes and all, exactly once.
    const std::string payload("$R,1\x7E\x7D", 6);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
    channel.Send_Message(nullptr);
    channel.Send_Message(&message);
    const std::string frame = Frame(payload);
    EXPECT_EQ(mPty.Read(frame.size() + 1, 500), frame);
    EXPECT_EQ(recorder.Sent(), static_cast<int>(frame.size()));
    EXPECT_TRUE(mLog.Contains("----->>> Message to send: Message"));
    channel.RemoveListener(&recorder);
}

TEST_F(SerialChannelTest, ChannelEndsPromptlyWhetherThePortOpenedOrNot)
{
    // The real polling steps: the end must not wait them out.
    for (const bool opens : {false, true})
    {
        auto* channel = opens ? new CSerialCommunicator(mPty.Path(), 9600, CCommunicator::FRAME_PROTOCOL)
                              : new CSerialCommunicator(99, 9600, CCommunicator::FRAME_PROTOCOL);
        EXPECT_TRUE(mLog.Contains(opens ? "baud" : "Constructing SerialCommunicator: com 99, 9600 baud"));
        Recorder recorder;
        channel->AddListener(&recorder);
        CMessage message;
        message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
        channel->Send_Message(&message);
        // Raised also when nothing could be written.
        EXPECT_GT(recorder.Sent(), 0);
        EXPECT_EQ(mLog.Contains("Data to send: "), opens);
        channel->RemoveListener(&recorder);
        if (opens)
            mPty.CloseFar(); // the box hangs up: the channel goes on quietly
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto started = Clock::now();
        delete channel;
        EXPECT_LT(Elapsed(started).count(), 200) << opens;
        mLog.Clear();
    }
}

TEST_F(SerialChannelTest, EndedChannelsGiveTheirCodecSlotsBackToLiveOnes)
{
    ScopedLinkTimings timings(ScopedLinkTimings::Fast());
    auto* live = new CSerialCommunicator(mPty.Path(), 115200, CCommunicator::FRAME_PROTOCOL);
    Recorder liveRecorder;
    live->AddListener(&liveRecorder);
    const std::string frame = Frame("$check,COM OK");
    ASSERT_TRUE(mPty.Write(frame.substr(0, 5)));
    EXPECT_FALSE(liveRecorder.WaitFor(1, 150));

    // More channels than the codec has slots come and go meanwhile.
    for (int i = 0; i < 12; ++i)
    {
        PtyPair pty;
        Recorder recorder;
        auto* channel = new CSerialCommunicator(pty.Path(), 115200, CCommunicator::FRAME_PROTOCOL);
        channel->AddListener(&recorder);
        ASSERT_TRUE(pty.Write(Frame("$P")));
        EXPECT_TRUE(recorder.WaitFor(1, 2000)) << i;
        channel->RemoveListener(&recorder);
        delete channel;
    }

    // The live channel's half frame is still there for its second half.
    ASSERT_TRUE(mPty.Write(frame.substr(5)));
    EXPECT_TRUE(liveRecorder.WaitFor(1, 2000));
    EXPECT_EQ(liveRecorder.Types(), std::vector<std::string>{"Com-OK"});
    live->RemoveListener(&liveRecorder);
    delete live;
}
