#pragma once
// The channel of a remote download: connects to the fleet server, sends the
// session's connect line, then exchanges device frames. A receive thread
// decodes what arrives; a processing thread hands each message to the
// listeners.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "link/CCommunicator.h"
#include "link/CMessageQueue.h"
#include "link/CTCPSocket.h"
#include "platform/ZolvexExport.h"

// Runs step when the session may still go on, so that nothing can stop it
// meanwhile, and returns true; returns false without running it otherwise.
using CSessionGate = std::function<bool(const std::function<void()>& step)>;

class ZOLVEX_API CTCPSocketCommunicator : public CCommunicator
{
    ZOLVEX_DECLARE_ALLOC
public:
    // The gate, when given, is passed before the connection is made and
    // again before the connect line: a closed gate leaves the channel without
    // a connection, or closes it with nothing sent.
    CTCPSocketCommunicator(std::string server, int port, std::string user, std::string password, int unitId,
                           CCommunicator::CommunicationProtocol protocol, const CSessionGate& gate = {});
    ~CTCPSocketCommunicator() override;

    void Send_Message(CMessage* message) override;
    CMessage* Receive_Message() override;

private:
    static void ReceiveThreadFunction(CTCPSocketCommunicator* channel);
    static void ProcessingThreadFunction(CTCPSocketCommunicator* channel);
    void SetDone(std::atomic<bool>& flag);
    bool WaitOnWake(unsigned timeoutMs);
    // Logs why, and has the processing thread tell the listeners.
    void ConnectionLost(const std::string& why);

    CMessageQueue mQueue;
    std::atomic<bool> mStop{false};
    std::thread mReceiveThread;
    std::thread mProcessingThread;
    CTCPSocket mSocket;
    std::atomic<bool> mProcessingDone{false};
    std::atomic<bool> mReceiveDone{false};
    int mUnitId;
    // The peer closed the connection or a send failed: nothing more is sent.
    std::atomic<bool> mLost{false};
    std::atomic<bool> mLostToReport{false};
    // Wakes the receive thread when the channel stops.
    int mWakeFd = -1;
    // Keeps a frame's bytes together when several threads send at once.
    std::mutex mSendLock;
    std::mutex mDoneLock;
    std::condition_variable mDoneChanged;
};
