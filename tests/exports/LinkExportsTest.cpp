// The vehicle link's exported classes, used through the shared library only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "link/CRAPI.h"
#include "link/CRemoteCommunicator.h"
#include "link/CSCardMgr.h"
#include "link/CSerialCommunicator.h"
#include "messages/CMessage.h"
#include "platform/SerialPort.h"
#include "link/CTCPSocket.h"
#include "link/CTCPSocketCommunicator.h"
#include "platform/DebugOutput.h"
#include "link/LinkTimings.h"

TEST(Exports, CardManagerAsTheProgramUsesIt)
{
    CDebugCapture quiet;
    CSCardMgr* manager = CSCardMgr::GetInstance();
    ASSERT_EQ(manager, CSCardMgr::GetInstance());
    // Holds only while nothing has used the manager earlier in this process, because the single
    // instance keeps its last error text.
    EXPECT_STREQ(manager->mErrorText, "No error.");
    // The reader count is one past the last valid index, so this is out of range on any machine;
    // with no reader attached it is index 0.
    EXPECT_EQ(manager->SCardOpen(static_cast<int>(manager->mReaderList.size())), 0);
    EXPECT_STREQ(manager->mErrorText, "Index out of bound.");
    // Closing without an open card counts as success: 1 here, against the 0 of the failed open.
    EXPECT_EQ(manager->SCardClose(), 1);
    manager->SetTransmissionProtocol(CSCardMgr::T_1);
    EXPECT_EQ(manager->GetWinTransmissionProtocol(), SCARD_PROTOCOL_T1);
    // The manager outlives this test, so the protocol is not left at T_1 for whoever uses it next.
    manager->SetTransmissionProtocol(CSCardMgr::T_0);
}

TEST(Exports, SocketAndChannel)
{
    CDebugCapture quiet;
    CTCPSocket* socket = new CTCPSocket();
    EXPECT_TRUE(socket->IsServerAddressAnIP("10.1.2.3"));
    EXPECT_FALSE(socket->InitializeClient("", 1));
    delete socket;

    SLinkTimings timings = GetLinkTimings();
    EXPECT_EQ(timings.protocolTimeoutS, 120);
    // Names under .invalid are reserved never to resolve, so no connection can come about and
    // there is no message to receive.
    CCommunicator* channel =
        new CTCPSocketCommunicator("no-such-host.invalid", 9876, "user", "digest", 1, CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel->GetCommunicationProtocol(), CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel->Receive_Message(), nullptr);
    delete channel;
}

namespace
{
// Lets the test thread wait for a message that the channel may report from another thread. The
// lock guards the count, which both sides use.
class Delivered : public CCommunicatorListener
{
public:
    void OnMessageReceived(CMessage*) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mCount;
        mChanged.notify_all();
    }
    bool Wait(unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mLock);
        // The condition is checked before waiting, so a message that came earlier still counts,
        // and a wake-up without a message does not end the wait. Returns false when the time runs
        // out.
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mCount > 0; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mCount = 0;
};
} // namespace

// A pseudo-terminal replaces the serial cable: the channel opens one end by its path, while the
// test plays the device on the other. The frame the channel writes is echoed to it, so one message
// exercises both sending and receiving.
TEST(Exports, SerialChannelOnAPseudoTerminal)
{
    CDebugCapture quiet;
    EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
    int far = -1;
    int near = -1;
    char name[256] = {};
    // The channel opens the near side again by name. The test's own near handle stays open
    // meanwhile, since on Linux reading the far side fails while nobody holds the near one.
    ASSERT_EQ(::openpty(&far, &near, name, nullptr, nullptr), 0);
    CCommunicator* channel = new CSerialCommunicator(std::string(name), 115200, CCommunicator::FRAME_PROTOCOL);
    Delivered delivered;
    // Registered before anything is sent, so the echo cannot arrive unheard.
    channel->AddListener(&delivered);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$P"), 2);
    channel->Send_Message(&message);
    // The box's side gets one frame and sends it straight back.
    std::string frame;
    char buffer[256];
    // Collects pieces for about two seconds at most, 100 polls of 20 ms. A frame starts and ends
    // with 0x7E, so the size test keeps a lone first byte from passing for the end.
    for (int i = 0; i < 100 && (frame.size() < 2 || frame.back() != 0x7E); ++i)
    {
        pollfd readable{far, POLLIN, 0};
        if (::poll(&readable, 1, 20) > 0)
        {
            const ssize_t count = ::read(far, buffer, sizeof buffer);
            if (count > 0)
                frame.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // The two bytes of the message and a 0x7E at each end make four, the least a whole frame can
    // have.
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(frame.front(), 0x7E);
    ASSERT_EQ(::write(far, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    EXPECT_TRUE(delivered.Wait(3000));
    // The listener is a local object, so the channel must let go of it before either of them
    // disappears.
    channel->RemoveListener(&delivered);
    delete channel;
    ::close(far);
    ::close(near);
}

TEST(Exports, HttpChannelWithoutAServer)
{
    CDebugCapture quiet;
    CRAPI* api = new CRAPI("");
    api->SetUnit("1");
    // Without a host there is nothing to read, and the result is an empty string rather than an
    // error.
    EXPECT_EQ(api->ReadSerialData(CTime(0), CTime(60)), "");
    const CTime now = CTime::GetCurrentTime();
    // With no server to ask, the last activity must come out as about the present. The two seconds
    // allow for the clock moving on between the calls.
    EXPECT_LE((api->GetDeviceLastActivity() - now).GetTimeSpan(), 2);
    // The element is found although it is nested two levels deep, and its time is returned instead
    // of the current time passed along.
    EXPECT_EQ(CRAPI::ParseLastActivity("<a><b><last-activity>2013-05-31T15:51:32</last-activity></b></a>", now),
              CTime(2013, 5, 31, 15, 51, 32));
    delete api;

    CCommunicator* channel =
        new CRemoteCommunicator("", "1", "user", "secret", "1", 60, 1, CCommunicator::FRAME_PROTOCOL);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    // With an empty host the send must simply return, and the receive after it finds no message.
    channel->Send_Message(&message);
    EXPECT_EQ(channel->Receive_Message(), nullptr);
    channel->TimeSync();
    delete channel;
}
