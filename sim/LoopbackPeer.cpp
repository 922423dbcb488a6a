/*
 * Plays the remote end of a TCP connection on loopback, with one current client at a time. A
 * single thread accepts clients, gathers what they send and notices when they close, while the
 * test's thread sends, pauses reading and waits for these events. They share the client
 * descriptor, the received bytes and the counters under one lock, and a condition variable reports
 * changes. The peer's thread ends when it is stopped or its lifetime is over.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

CLoopbackPeer::CLoopbackPeer(unsigned lifetimeMs) : mLifetimeMs(lifetimeMs)
{
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (mListen >= 0 && ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(mListen, 8) == 0 && ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        mPort = ntohs(address.sin_port);
    if (::pipe2(mWake, O_CLOEXEC) != 0)
        mWake[0] = mWake[1] = -1;
    mThread = std::thread([this] { Run(); });
}

CLoopbackPeer::~CLoopbackPeer()
{
    Stop();
    if (mThread.joinable())
        mThread.join();
    for (int fd : {mListen, mWake[0], mWake[1]})
        if (fd >= 0)
            ::close(fd);
}

void CLoopbackPeer::Wake()
{
    if (mWake[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(mWake[1], &byte, 1);
    }
}

void CLoopbackPeer::Stop()
{
    mStop = true;
    Wake();
}

void CLoopbackPeer::PauseReading(bool paused)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mPaused = paused;
    }
    // Makes a poll already under way return, so the thread picks up the new setting at once
    // instead of after up to 50 ms.
    Wake();
}

void CLoopbackPeer::Run()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mLifetimeMs);
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        int client;
        {
            std::lock_guard<std::mutex> guard(mLock);
            // A closed client is left out because its socket would stay readable and keep the loop
            // spinning. While paused, bytes wait in the system's buffers and a close goes
            // unnoticed. The copy stays valid without the lock, since only this thread replaces
            // the descriptor.
            client = mClientClosed || mPaused ? -1 : mClient;
        }
        pollfd watched[3] = {{mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(watched, client >= 0 ? 3 : 2, 50) <= 0)
            continue;
        if (watched[1].revents & POLLIN)
        {
            char drained[64];
            // Emptied because the pipe is used again for later wakes; a byte left in it would make
            // each following poll return at once.
            [[maybe_unused]] ssize_t ignored = ::read(mWake[0], drained, sizeof drained);
        }
        if (watched[0].revents & POLLIN)
        {
            const int accepted = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
            {
                std::lock_guard<std::mutex> guard(mLock);
                if (mClient >= 0)
                    ::close(mClient);
                // A new client takes the place of the former one, whose unread bytes are lost. The
                // received text is not cleared, so it runs on across connections.
                mClient = accepted;
                mClientClosed = false;
                ++mConnections;
                mChanged.notify_all();
            }
            // The copied descriptor may just have been closed, so the next turn takes a fresh one
            // before reading.
            continue;
        }
        if (client >= 0 && (watched[2].revents & (POLLIN | POLLHUP | POLLERR)))
        {
            char buffer[65536];
            const ssize_t count = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            std::lock_guard<std::mutex> guard(mLock);
            if (count > 0)
                mReceived.append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || (errno != EAGAIN && errno != EINTR))
                mClientClosed = true;
            mChanged.notify_all();
        }
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mClient >= 0)
        ::close(mClient);
    mClient = -1;
    mClientClosed = true;
    mChanged.notify_all();
}

int CLoopbackPeer::Connections() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mConnections;
}

bool CLoopbackPeer::WaitForClient(unsigned timeoutMs, int connections)
{
    std::unique_lock<std::mutex> lock(mLock);
    // Counts connections since the start, so passing 2 waits for a reconnect. The client may have
    // closed again by the time this returns.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mConnections >= connections; });
}

std::string CLoopbackPeer::Received() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mReceived;
}

bool CLoopbackPeer::WaitForReceived(std::size_t count, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mReceived.size() >= count; });
}

bool CLoopbackPeer::WaitForClientClosed(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mLock);
    // The count is needed because the thread also sets mClientClosed when it ends without having
    // had a client.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mConnections > 0 && mClientClosed; });
}

bool CLoopbackPeer::Send(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mClient < 0)
        return false;
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t count = ::send(mClient, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    // The system has taken all the bytes; the client need not have read them yet.
    return true;
}

bool CLoopbackPeer::SendSplit(const std::vector<std::string>& pieces, unsigned pauseMs)
{
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        // Pauses only between pieces: three pieces with 20 ms take about 40 ms. The lock is free
        // meanwhile, so receiving goes on.
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (!Send(pieces[i]))
            return false;
    }
    return true;
}

void CLoopbackPeer::CloseClient()
{
    // Only the peer's thread closes descriptors; this ends the connection.
    std::lock_guard<std::mutex> guard(mLock);
    // The shutdown makes the socket readable with nothing to read, so the thread's recv returns 0
    // and WaitForClientClosed can end, once reading is not paused.
    if (mClient >= 0)
        ::shutdown(mClient, SHUT_RDWR);
}
