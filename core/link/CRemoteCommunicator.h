#pragma once
// The channel to a box through the telematics server's HTTP interface: sends
// go out as serial data to the box's port; received serial data is polled.
#include <atomic>
#include <string>
#include <thread>

#include "link/CCommunicator.h"
#include "link/CMessageQueue.h"
#include "platform/ZolvexExport.h"

class CRAPI;
class CSerialDataHistory;
class CSerialDataPoller;

class ZOLVEX_API CRemoteCommunicator : public CCommunicator
{
    ZOLVEX_DECLARE_ALLOC
public:
    // server: the host, optionally with ":port"; window and period in seconds.
    CRemoteCommunicator(std::string server, std::string unit, std::string userId, std::string password,
                        std::string comport, int window, int period, CCommunicator::CommunicationProtocol protocol);
    ~CRemoteCommunicator() override;

    void Send_Message(CMessage* message) override;
    CMessage* Receive_Message() override;
    void TimeSync() override;

private:
    static void ReceiveThreadFunction(CRemoteCommunicator* channel);
    static void ProcessingThreadFunction(CRemoteCommunicator* channel);

    CRAPI* mApi;
    CSerialDataHistory* mHistory;
    CSerialDataPoller* mPoller;
    CMessageQueue mQueue;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mReceiveEnded{false};
    std::thread mReceiveThread;
    std::thread mProcessingThread;
};
