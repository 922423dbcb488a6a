#pragma once
// The channel to a box on a local serial port: the same receive thread,
// processing thread and message queue as the TCP channel, without a
// connect line.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "link/CCommunicator.h"
#include "link/CMessageQueue.h"
#include "link/CSerial.h"
#include "platform/WakeEvent.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CSerialCommunicator : public CCommunicator
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSerialCommunicator(int port, int baud, CCommunicator::CommunicationProtocol protocol);
    // The same on a device given by its path, such as a pseudo-terminal.
    CSerialCommunicator(const std::string& devicePath, int baud, CCommunicator::CommunicationProtocol protocol);
    ~CSerialCommunicator() override;

    void Send_Message(CMessage* message) override;
    CMessage* Receive_Message() override;

private:
    void StartThreads();
    static void ReceiveThreadFunction(CSerialCommunicator* channel);
    static void ProcessingThreadFunction(CSerialCommunicator* channel);

    CSerial mPort;
    CMessageQueue mQueue;
    std::atomic<bool> mStop{false};
    std::thread mReceiveThread;
    std::thread mProcessingThread;
    CWakeEvent mWake;
    // Keeps a frame's bytes together when several threads send at once.
    std::mutex mSendLock;
};
