#pragma once
// A TCP peer on 127.0.0.1 (port chosen by the system) that accepts
// connections, records every byte it gets and sends what a test tells it,
// whole, in pieces or with pauses. It stops by itself at its deadline.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLoopbackPeer
{
public:
    explicit CLoopbackPeer(unsigned lifetimeMs = 30000);
    ~CLoopbackPeer();
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    int Port() const { return mPort; }
    // Connections accepted so far; a new one replaces the previous.
    int Connections() const;
    bool WaitForClient(unsigned timeoutMs, int connections = 1);
    // Every byte of every connection, in arrival order.
    std::string Received() const;
    bool WaitForReceived(std::size_t count, unsigned timeoutMs);
    // Sends to the current connection; false when there is none or it fails.
    bool Send(const std::string& bytes);
    // Sends each piece in turn with a pause between them.
    bool SendSplit(const std::vector<std::string>& pieces, unsigned pauseMs);
    // True once the current connection's peer has closed its side.
    bool WaitForClientClosed(unsigned timeoutMs);
    void CloseClient();
    // While paused nothing is read, so the sender's buffers fill up.
    void PauseReading(bool paused);
    void Stop();

private:
    void Run();
    void Wake();

    int mListen = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    unsigned mLifetimeMs;
    std::thread mThread;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    int mClient = -1;
    int mConnections = 0;
    bool mClientClosed = false;
    bool mPaused = false;
    std::string mReceived;
    std::atomic<bool> mStop{false};
};
