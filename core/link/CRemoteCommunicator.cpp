/*
 * Moves messages over HTTP with two threads that share one queue. The receive thread reads raw
 * bytes from the poller, has them turned into messages and queues them, while the processing
 * thread works on that queue. Sending uses neither thread: it encodes the message and hands it to
 * the API on the caller's thread. Both threads watch one stop flag, and the destructor joins them
 * before it frees what they use.
 */
#include "link/CRemoteCommunicator.h"

#include "base/CLogger.h"
#include "link/CRAPI.h"
#include "link/CSerialDataHistory.h"
#include "link/CSerialDataPoller.h"
#include "link/ChannelSupport.h"
#include "link/LinkTimings.h"
#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CRemoteCommunicator)

namespace
{
const int kReadSize = 1024;
}

CRemoteCommunicator::CRemoteCommunicator(std::string server, std::string unit, std::string userId,
                                         std::string password, std::string comport, int window, int period,
                                         CCommunicator::CommunicationProtocol protocol)
    : mApi(new CRAPI(server.c_str()))
{
    mApi->SetUnit(unit);
    mApi->SetUserID(userId);
    mApi->SetPassword(password);
    mApi->SetComport(comport);
    // The password is kept out of the log line.
    CLogger::GetInstance()->Log("Constructing RemoteCommunicator: unit " + unit + ", user " + userId + ", comport " +
                                comport);
    mHistory = new CSerialDataHistory();
    mPoller = new CSerialDataPoller(mApi, mHistory, window, period);
    SetCommunicationProtocol(protocol);
    // Started last: the threads use this object at once, so the poller and the protocol must be in
    // place.
    mReceiveThread = StartThread(ReceiveThreadFunction, this);
    mProcessingThread = StartThread(ProcessingThreadFunction, this);
}

CRemoteCommunicator::~CRemoteCommunicator()
{
    // Set before the interrupts, so that a thread they wake finds the flag and leaves its loop.
    mStop = true;
    // A request to a server that does not answer must not hold the end up.
    mApi->CancelRequests();
    mPoller->Interrupt();
    mQueue.Interrupt();
    mReceiveThread.join();
    mProcessingThread.join();
    // Both threads have ended here. The poller was given the API and the history, so it goes
    // before them.
    delete mPoller;
    delete mApi;
    delete mHistory;
}

void CRemoteCommunicator::ReceiveThreadFunction(CRemoteCommunicator* channel)
{
    const unsigned step = GetLinkTimings().remoteReceivePollMs;
    // Thread ids are reused: whatever an earlier thread left is not ours.
    CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    while (!channel->mStop)
    {
        unsigned char buffer[kReadSize + 3];
        const int count = channel->mPoller->ReadData(buffer, kReadSize);
        // A count of 1024 puts the zero at index 1024, within the three spare bytes; an empty or
        // failed read puts it at index 0.
        buffer[count > 0 ? count : 0] = 0;
        buffer[kReadSize] = 0;
        if (count > 0)
        {
            unsigned char* copy = nullptr;
            int length = 0;
            channel->GetMessageBytes(buffer, count, copy, length);
            DecodeIntoQueue(channel->mQueue, copy, length);
            delete[] copy;
            // Reads again without waiting, so a backlog is drained before the thread pauses.
            continue;
        }
        channel->mPoller->WaitForData(step);
    }
    // For the sessions that come after: ten slots serve any number over time.
    CMessageFactory::GetInstance()->ReleaseCurrentThreadSlot();
    channel->mReceiveEnded = true;
}

void CRemoteCommunicator::ProcessingThreadFunction(CRemoteCommunicator* channel)
{
    RunProcessingLoop(*channel, channel->mQueue, channel->mStop);
}

void CRemoteCommunicator::Send_Message(CMessage* message)
{
    if (!message)
        return;
    unsigned char* bytes = nullptr;
    int length = 0;
    GetBytesToSend(message, bytes, length);
    CLogger::GetInstance()->Log("----->>> Message to send: " + message->GetType());
    if (bytes && length > 0)
        mApi->SendSerialData(reinterpret_cast<char*>(bytes), length);
    // The encoded bytes belong to this call; deleting null is harmless when there were none.
    delete[] bytes;
}

CMessage* CRemoteCommunicator::Receive_Message()
{
    return mQueue.PopMessage();
}

void CRemoteCommunicator::TimeSync()
{
    if (mPoller)
        mPoller->TimeSync();
}
