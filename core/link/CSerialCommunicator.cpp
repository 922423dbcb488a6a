#include "link/CSerialCommunicator.h"

#include "base/CLogger.h"
#include "link/ChannelSupport.h"
#include "link/LinkTimings.h"
#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/StringFormat.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CSerialCommunicator)

namespace
{
const int kSerialReadSize = 1024;
}

CSerialCommunicator::CSerialCommunicator(int port, int baud, CCommunicator::CommunicationProtocol protocol)
{
    CLogger::GetInstance()->Log(StringFormat("Constructing SerialCommunicator: com %d, %d baud", port, baud));
    SetCommunicationProtocol(protocol);
    mPort.Open(port, baud);
    StartThreads();
}

CSerialCommunicator::CSerialCommunicator(const std::string& devicePath, int baud,
                                         CCommunicator::CommunicationProtocol protocol)
{
    CLogger::GetInstance()->Log(
        StringFormat("Constructing SerialCommunicator: %s, %d baud", devicePath.c_str(), baud));
    SetCommunicationProtocol(protocol);
    mPort.Open(devicePath, baud);
    StartThreads();
}

// Also when the port did not open: the destructor waits for both.
void CSerialCommunicator::StartThreads()
{
    mReceiveThread = StartThread(ReceiveThreadFunction, this);
    mProcessingThread = StartThread(ProcessingThreadFunction, this);
}

CSerialCommunicator::~CSerialCommunicator()
{
    mStop = true;
    mWake.Signal();
    mQueue.Interrupt();
    mReceiveThread.join();
    mProcessingThread.join();
    // Closed only now, so the receive thread never polls a reused descriptor.
    mPort.Close();
}

void CSerialCommunicator::ReceiveThreadFunction(CSerialCommunicator* channel)
{
    const unsigned step = GetLinkTimings().receivePollMs;
    // Thread ids are reused: whatever an earlier thread left is not ours.
    CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    bool lastWaitReady = false;
    while (!channel->mStop)
    {
        unsigned char buffer[kSerialReadSize + 1];
        const int count = channel->mPort.ReadData(buffer, kSerialReadSize);
        buffer[count > 0 ? count : 0] = 0;
        buffer[kSerialReadSize] = 0;
        if (count > 0)
        {
            channel->NotifyListenersRawBytesRead(reinterpret_cast<char*>(buffer), count);
            unsigned char* copy = nullptr;
            int length = 0;
            channel->GetMessageBytes(buffer, count, copy, length);
            DecodeIntoQueue(channel->mQueue, copy, length);
            delete[] copy;
        }
        // A device that reports ready yet yields nothing (its far end hung
        // up) would wake at once for ever, so the next wait sleeps the step.
        if (count <= 0 && lastWaitReady)
        {
            channel->mWake.Wait(step);
            lastWaitReady = false;
        }
        else
            lastWaitReady = channel->mPort.WaitForData(step, channel->mWake);
    }
    // For the sessions that come after: ten slots serve any number over time.
    CMessageFactory::GetInstance()->ReleaseCurrentThreadSlot();
}

void CSerialCommunicator::ProcessingThreadFunction(CSerialCommunicator* channel)
{
    RunProcessingLoop(*channel, channel->mQueue, channel->mStop);
}

void CSerialCommunicator::Send_Message(CMessage* message)
{
    if (!message)
        return;
    unsigned char* bytes = nullptr;
    int length = 0;
    GetBytesToSend(message, bytes, length);
    CLogger::GetInstance()->Log("----->>> Message to send: " + message->GetType());
    if (bytes && length > 0)
    {
        std::lock_guard<std::mutex> guard(mSendLock);
        const int written = mPort.SendData(reinterpret_cast<const char*>(bytes), length);
        if (mPort.IsOpen() && written < length)
            CLogger::GetInstance()->Log(StringFormat("Send failed: %d of %d bytes written", written, length));
    }
    NotifyListenersRawBytesSent(reinterpret_cast<char*>(bytes), bytes ? length : 0);
    delete[] bytes;
}

CMessage* CSerialCommunicator::Receive_Message()
{
    return mQueue.PopMessage();
}
