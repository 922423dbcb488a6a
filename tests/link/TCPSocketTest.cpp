/*
 * Tests CTCPSocket on its own, mostly over the loopback interface: address checks, client set-up,
 * sending, receiving, refused connections and the accepting side. A client is initialized, then
 * connected, then used; a server is initialized, told to listen, then asked for a waiting client.
 * The result of RecieveData carries the state: a positive count is data, 0 means that the peer
 * closed, and -1 means that nothing could be read. SendData returns the number of bytes sent or
 * -1.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ClosedPort.h"
#include "link/CTCPSocket.h"
#include "platform/DebugOutput.h"
#include "LoopbackPeer.h"
#include "ScopedLinkTimings.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Exposes the protected helpers.
class TestSocket : public CTCPSocket
{
public:
    using CTCPSocket::HostnameToIP;
    using CTCPSocket::IPToHostname;
};

// Collects data until out holds want bytes, the peer closes or the time is up, and returns the
// last read result. A -1 does not stop the loop, since it may only mean that nothing has arrived
// yet. Text already in out counts towards want, and a read of up to 256 bytes may go past it.
int ReadWithin(CTCPSocket& socket, std::string& out, std::size_t want, unsigned timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int last = -1;
    while (out.size() < want && Clock::now() < deadline)
    {
        unsigned char buffer[256];
        // Waits in short steps so that the deadline is looked at again between reads.
        socket.WaitForData(50);
        last = socket.RecieveData(buffer, sizeof buffer);
        if (last > 0)
            out.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(last));
        if (last == 0)
            break;
    }
    return last;
}
bool LocalhostIsLoopback()
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0)
        return false;
    bool loopback = false;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next)
        loopback = loopback || reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(found);
    return loopback;
}
} // namespace

TEST(TCPSocket, DottedAddressTest)
{
    TestSocket socket;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"192.168.1.20", true}, {"999.0.0.1", true}, {"127.0.0.1", true},
        {"1.2.3", false}, {"1.2.3.4.5", false}, {"1..3.4", false}, {"1.2.3.1234", false},
        {"1.2.3.a", false}, {"", false}, {"localhost", false}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(socket.IsServerAddressAnIP(text), expected) << text;
    EXPECT_EQ(socket.IPToHostname("127.0.0.1"), "");
}

// Each block uses a fresh socket, because a successful set-up blocks a second one. GTEST_SKIP
// leaves the test body, so the block that needs localhost has to stay at the end.
TEST(TCPSocket, ClientSetUpErrors)
{
    CDebugCapture log;
    {
        CTCPSocket socket;
        EXPECT_FALSE(socket.InitializeClient("", 80));
        EXPECT_FALSE(socket.InitializeClient("127.0.0.1", 0));
        EXPECT_FALSE(socket.InitializeClient("127.0.0.1", -5));
        EXPECT_FALSE(socket.IsServerInitialized());
        // Nothing to connect to, nothing to send on, and no pause for it.
        EXPECT_FALSE(socket.Connect());
        unsigned char byte = 1;
        const auto started = Clock::now();
        EXPECT_EQ(socket.SendData(&byte, 1), -1);
        // The failure must come at once and not after a wait for room to send.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(40));
        EXPECT_EQ(socket.RecieveData(&byte, 1), -1);
    }
    {
        CTCPSocket socket;
        EXPECT_FALSE(socket.InitializeClient("no-such-host.invalid", 80));
        EXPECT_FALSE(socket.IsServerInitialized());
        // A failed lookup is logged with nothing after the result label.
        EXPECT_TRUE(log.Contains("DNS request no-such-host.invalid result: \n"));
    }
    {
        // Passes the dotted test but is no address: connect refuses it.
        CTCPSocket socket;
        EXPECT_TRUE(socket.InitializeClient("999.1.1.1", 80));
        EXPECT_FALSE(socket.Connect());
    }
    // Last: a bare root (no /etc/hosts) has no name for the loopback.
    if (!LocalhostIsLoopback())
        GTEST_SKIP() << "\"localhost\" does not resolve to 127.0.0.1 on this machine (no /etc/hosts?)";
    {
        TestSocket socket;
        EXPECT_EQ(socket.HostnameToIP("localhost"), "127.0.0.1");
        EXPECT_TRUE(socket.InitializeClient("localhost", 1234));
        // A second set-up is refused and keeps the first.
        EXPECT_FALSE(socket.InitializeClient("10.0.0.1", 99));
        // Still initialized from the localhost call; the refused second call must not reset it.
        EXPECT_TRUE(socket.IsServerInitialized());
    }
}

// Takes one connection through its states in order: idle, data both ways, closed by the peer, and
// sending after the close.
TEST(TCPSocket, LoopbackRoundTripIdleAndClosedPeer)
{
    ScopedLinkTimings fast(ScopedLinkTimings::Fast());
    CDebugCapture log;
    CLoopbackPeer peer;
    CTCPSocket socket;
    ASSERT_TRUE(socket.InitializeClient("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(peer.WaitForClient(2000));

    unsigned char buffer[16];
    // Idle: nothing waiting, and the call does not block.
    const auto started = Clock::now();
    // Idle gives -1, which must stay distinct from the 0 that reports a closed peer.
    EXPECT_EQ(socket.RecieveData(buffer, sizeof buffer), -1);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(40));

    std::string hello = "hello";
    EXPECT_EQ(socket.SendData(reinterpret_cast<unsigned char*>(hello.data()), 5), 5);
    ASSERT_TRUE(peer.WaitForReceived(5, 2000));
    EXPECT_EQ(peer.Received(), "hello");

    ASSERT_TRUE(peer.Send("answer"));
    std::string got;
    ReadWithin(socket, got, 6, 2000);
    EXPECT_EQ(got, "answer");

    peer.CloseClient();
    // ReadWithin counts what is already in the string. With the six bytes of the answer left in
    // it, a want of 1 would be met at once and the close never read.
    got.clear();
    EXPECT_EQ(ReadWithin(socket, got, 1, 2000), 0);

    // Sending to a closed peer fails without SIGPIPE ending the process.
    int result = 0;
    // The first send after the close may still succeed, because the kernel accepts the bytes
    // before the peer's reset arrives. So up to five sends are tried until one fails.
    for (int i = 0; i < 5 && result != -1; ++i)
        result = socket.SendData(reinterpret_cast<unsigned char*>(hello.data()), 5);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.Contains("SOCKET ERROR in SendData: "));
}

// A send larger than the socket buffers must wait for room and carry on from where it stopped,
// with no byte lost or repeated.
TEST(TCPSocket, LargeSendCompletesOnceThePeerReadsAgain)
{
    // A slow machine may leave the reading peer without a core for longer
    // than the shipped wait for room; this test is about completing.
    SLinkTimings patient = GetLinkTimings();
    patient.sendWaitMs = 20000;
    ScopedLinkTimings timings(patient);
    CLoopbackPeer peer;
    CTCPSocket socket;
    ASSERT_TRUE(socket.InitializeClient("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(peer.WaitForClient(2000));
    // Far beyond what the socket buffers hold while the peer does not read.
    std::vector<unsigned char> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    peer.PauseReading(true);
    int result = 0;
    // Runs on its own thread because SendData is held up while the peer is not reading, and this
    // thread has to resume the peer. The result is read only after the join.
    std::thread sender([&] { result = socket.SendData(data.data(), static_cast<unsigned int>(data.size())); });
    // Gives the sender time to fill the buffers before reading resumes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.PauseReading(false);
    sender.join();
    EXPECT_EQ(result, static_cast<int>(data.size()));
    ASSERT_TRUE(peer.WaitForReceived(data.size(), 20000));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(peer.Received() == std::string(data.begin(), data.end()));
}

// Connect reports true although the port refuses; the failure shows in the log and in the calls
// that follow.
TEST(TCPSocket, RefusedConnectionStillReportsPending)
{
    ScopedLinkTimings fast(ScopedLinkTimings::Fast());
    CDebugCapture log;
    CTCPSocket socket;
    ASSERT_TRUE(socket.InitializeClient("127.0.0.1", ClosedPort()));
    EXPECT_TRUE(socket.Connect());
    EXPECT_TRUE(log.Contains("String to address succeeded"));
    EXPECT_TRUE(log.Contains("Connect failed, error "));
    unsigned char byte = 0;
    socket.WaitForData(100);
    // Either failure result, 0 or -1, is accepted; only a byte of data would be wrong.
    EXPECT_NE(socket.RecieveData(&byte, 1), 1);
    EXPECT_EQ(socket.SendData(&byte, 1), -1);
    // Three attempts, three error lines.
    const std::string text = log.Text();
    std::size_t lines = 0;
    for (std::size_t at = text.find("SOCKET ERROR"); at != std::string::npos; at = text.find("SOCKET ERROR", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
}

// Covers listening, accepting and the release of a blocked accept, with a second CTCPSocket as the
// client.
TEST(TCPSocket, ServerHalfAcceptsOnItsAddress)
{
    const int port = ClosedPort();
    CTCPSocket server;
    ASSERT_TRUE(server.InitializeServer("127.0.0.1", port, 4));
    ASSERT_TRUE(server.StartListenForClients());
    EXPECT_FALSE(server.StartListenForClients());

    CTCPSocket client;
    ASSERT_TRUE(client.InitializeClient("127.0.0.1", port));
    // Succeeds before anyone accepts, since the system completes connections for a listening
    // socket by itself.
    ASSERT_TRUE(client.Connect());
    CTCPSocket* accepted = server.GetWaitingClient();
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->IsServerInitialized());
    std::string text = "ping";
    EXPECT_EQ(client.SendData(reinterpret_cast<unsigned char*>(text.data()), 4), 4);
    std::string got;
    ReadWithin(*accepted, got, 4, 2000);
    EXPECT_EQ(got, "ping");
    // The caller owns the accepted socket and has to delete it.
    delete accepted;

    // A thread waiting in accept is released when listening stops.
    std::thread waiter([&] { EXPECT_EQ(server.GetWaitingClient(), nullptr); });
    // Gives the thread time to enter the accept call, so that the stop meets a waiting call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Has to come before the join: with no further client, the waiting thread returns only because
    // listening stops.
    server.StopListenForClients();
    waiter.join();
}
