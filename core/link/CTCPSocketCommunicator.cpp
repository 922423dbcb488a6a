/*
 * Connects to a server, sends one connect line and then carries messages both ways over the
 * socket. The receive thread reads raw bytes, has the message factory decode them and queues the
 * result; the processing thread takes messages from mQueue, passes them to the listeners and
 * deletes them. Outgoing messages are written straight from the caller's thread. A loss, whether
 * found while reading or sending, is left in mLostToReport, which the processing thread turns into
 * a listener call once the queue is empty. The destructor stops both threads and closes the
 * descriptors only after joining them.
 */
#include "link/CTCPSocketCommunicator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <list>

#include "base/CLogger.h"
#include "link/ChannelSupport.h"
#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "link/LinkLog.h"
#include "link/LinkTimings.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CTCPSocketCommunicator)

namespace
{
// The receive buffer has one byte more than this, so even a full read of 1024 bytes leaves index
// 1024 free for the closing zero.
const unsigned kSocketReadSize = 1024;

} // namespace

CTCPSocketCommunicator::CTCPSocketCommunicator(std::string server, int port, std::string user, std::string password,
                                               int unitId, CCommunicator::CommunicationProtocol protocol,
                                               const CSessionGate& gate)
    : mUnitId(unitId)
{
    // Made before the threads start. If it fails, mWakeFd is negative and the waits run out their
    // step instead of ending early on a stop.
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Log(StringFormat("Constructing TCPSocketCommunicator: server %s, port %d", server.c_str(), port));
    SetCommunicationProtocol(protocol);
    // Holds gate by reference, so it is usable only inside the constructor. The result tells
    // whether the step was run, not whether it worked; a step's own outcome has to be carried out
    // separately, as sent is below.
    auto pass = [&gate](const std::function<void()>& step) {
        if (!gate)
        {
            step();
            return true;
        }
        return gate(step);
    };
    if (mSocket.InitializeClient(server, port))
    {
        if (!pass([this] { mSocket.Connect(); }))
        {
            Log(StringFormat("Not connected: the session may not start any more (unit %d)", unitId));
            // Only mLost is set, not mLostToReport, so a closed gate alone is not announced to the
            // listeners. A later Send_Message finds mLost and reports the loss then.
            mLost = true;
        }
        else
        {
            // Connect may return while the connection is still being set up, so it gets a moment
            // before the first send. The pause lies outside the gate, which can close meanwhile;
            // hence the second pass.
            SleepMs(GetLinkTimings().connectPauseMs);
            // User u, password p and unit 7 give ~u,p,connect,7~.
            std::string preamble = StringFormat("~%s,%s,connect,%d~", user.c_str(), password.c_str(), unitId);
            int sent = 0;
            if (!pass([&] {
                    sent = mSocket.SendData(reinterpret_cast<unsigned char*>(preamble.data()),
                                            static_cast<unsigned int>(preamble.size()));
                }))
            {
                Log(StringFormat("Connect line not sent: the session may not start any more (unit %d)", unitId));
                mSocket.Disconnect();
                mLost = true;
            }
            else if (sent < 0)
                ConnectionLost(StringFormat("Send failed, connection lost (unit %d)", unitId));
        }
    }
    // Always both threads: the destructor waits for them.
    mReceiveThread = StartThread(ReceiveThreadFunction, this);
    mProcessingThread = StartThread(ProcessingThreadFunction, this);
}

CTCPSocketCommunicator::~CTCPSocketCommunicator()
{
    DebugOutput("***** ~CTCPSocketCommunicator - 1\n");
    DebugOutput("***** ~CTCPSocketCommunicator - 2\n");
    // Set before the wake-ups: a thread woken earlier could find the flag clear and go back to
    // waiting.
    mStop = true;
    if (mWakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(mWakeFd, &one, sizeof one);
    }
    mQueue.Interrupt();
    const unsigned step = GetLinkTimings().stopWaitStepMs;
    while (!mProcessingDone || !mReceiveDone)
    {
        {
            // The step only paces the debug output; SetDone ends the wait as soon as a thread
            // finishes.
            std::unique_lock<std::mutex> lock(mDoneLock);
            mDoneChanged.wait_for(lock, std::chrono::milliseconds(step),
                                  [this] { return mProcessingDone && mReceiveDone; });
        }
        DebugOutput(std::string("***** ~CTCPSocketCommunicator - 3 ") +
                    (mProcessingDone ? "procThread = done " : "procThread != done ") +
                    (mReceiveDone ? "recThread = done " : "recThread != done ") + "\n");
    }
    mReceiveThread.join();
    mProcessingThread.join();
    // Closed only now, so no thread polls a descriptor that could be reused.
    mSocket.Disconnect();
    DebugOutput("***** ~CTCPSocketCommunicator - 4\n");
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

// The flag changes under mDoneLock, so the destructor cannot test it as false, miss the notify and
// then sleep out a whole step.
void CTCPSocketCommunicator::SetDone(std::atomic<bool>& flag)
{
    {
        std::lock_guard<std::mutex> guard(mDoneLock);
        flag = true;
    }
    mDoneChanged.notify_all();
}

// Called from the receive thread, from a sending thread, or from the constructor before the
// processing thread exists; the flag then waits for that thread. Listeners are not called from
// here. Each call raises the flag again, so sends after a reported loss lead to further reports.
void CTCPSocketCommunicator::ConnectionLost(const std::string& why)
{
    Log(why);
    mLost = true;
    mLostToReport = true;
    mQueue.Wake();
}

// True when the channel is stopping, false on a timeout or when poll fails. Nothing reads the
// eventfd, so once the destructor has written to it, it stays readable and later waits return at
// once.
bool CTCPSocketCommunicator::WaitOnWake(unsigned timeoutMs)
{
    if (mWakeFd < 0)
    {
        SleepMs(timeoutMs);
        return false;
    }
    pollfd wake{mWakeFd, POLLIN, 0};
    return ::poll(&wake, 1, static_cast<int>(timeoutMs)) > 0;
}

void CTCPSocketCommunicator::ReceiveThreadFunction(CTCPSocketCommunicator* channel)
{
    const unsigned step = GetLinkTimings().receivePollMs;
    const std::string unit = std::to_string(channel->mUnitId);
    CMessageFactory* factory = CMessageFactory::GetInstance();
    // Thread ids are reused: whatever an earlier thread left is not ours.
    factory->ResetCurrentThreadSlot();
    bool lastWaitReady = false;
    while (!channel->mStop)
    {
        unsigned char buffer[kSocketReadSize + 1];
        // If 2500 bytes are waiting, three passes can take 1024, 1024 and 452; the wait between
        // them returns at once because bytes are left.
        const int count = channel->mSocket.RecieveData(buffer, kSocketReadSize);
        if (count != -1)
        {
            buffer[count] = 0;
            buffer[kSocketReadSize] = 0;
        }
        if (count > 0)
        {
            // Raw bytes are announced on the receive thread but decoded messages on the processing
            // thread, so a listener that handles both must expect calls from two threads.
            channel->NotifyListenersRawBytesRead(reinterpret_cast<char*>(buffer), count);
            Log("Raw bytes read (unit " + unit + "): " + std::string(reinterpret_cast<char*>(buffer), count));
            Log("Raw HEX bytes read (unit " + unit + "): " + HexText(buffer, count));
            unsigned char* copy = nullptr;
            int length = 0;
            // The loop owns copy and the list the factory returns, and deletes both. The messages
            // inside the list pass to the queue and are deleted after delivery.
            channel->GetMessageBytes(buffer, count, copy, length);
            std::list<CMessage*>* messages = factory->CreateMessagesFromStream(copy, length);
            if (messages)
            {
                Log("messages != null\n");
                for (CMessage* message : *messages)
                {
                    Log("messagequeue.addmessage\n");
                    channel->mQueue.AddMessage(message);
                }
                Log("end while\n");
                delete messages;
            }
            else
                Log("messages are NULL\n");
            delete[] copy;
        }
        if (count == 0)
        {
            // Nothing can follow a close: the session ends now, not at its timeout.
            channel->ConnectionLost("Connection closed by the peer (unit " + unit + ")");
            // The thread stays here until the destructor signals mWakeFd; without that descriptor
            // it looks at mStop once per step.
            while (!channel->mStop)
                channel->WaitOnWake(step);
            break;
        }
        // Wakes as soon as bytes arrive. A socket that is ready yet yields
        // nothing (closed or failed) would wake at once for ever, so the next
        // wait then sleeps the whole step.
        if (count <= 0 && lastWaitReady)
        {
            channel->WaitOnWake(step);
            lastWaitReady = false;
        }
        else
            lastWaitReady = channel->mSocket.WaitForData(step, channel->mWakeFd);
    }
    factory->ReleaseCurrentThreadSlot();
    DebugOutput("TCPSocketCommunicator - before close handle\n");
    DebugOutput("TCPSocketCommunicator - after close handle\n");
    channel->SetDone(channel->mReceiveDone);
}

void CTCPSocketCommunicator::ProcessingThreadFunction(CTCPSocketCommunicator* channel)
{
    const unsigned step = GetLinkTimings().processingPollMs;
    Log("ProcessingThreadFunction - start");
    while (!channel->mStop)
    {
        CMessage* message = channel->Receive_Message();
        if (!message)
        {
            // The receive thread may have queued messages and then reported a loss just after the
            // queue was found empty, so once the flag is seen the queue is tried again before the
            // loss is announced.
            if (!channel->mLostToReport)
            {
                channel->mQueue.WaitForMessage(step);
                continue;
            }
            // What was received before the loss goes first.
            message = channel->Receive_Message();
            if (!message)
            {
                // Cleared before the callback, so a loss raised while the listeners run is kept
                // for another round instead of being wiped.
                if (channel->mLostToReport.exchange(false))
                {
                    Log("ProcessingThreadFunction - connection lost");
                    channel->NotifyListenersConnectionLost();
                }
                continue;
            }
        }
        Log("ProcessingThreadFunction - 1");
        channel->NotifyListeners(message);
        // The message ends here: a listener that needs its contents later must copy them during
        // the call.
        delete message;
        Log("ProcessingThreadFunction - 2");
    }
    channel->SetDone(channel->mProcessingDone);
    Log("ProcessingThreadFunction - stop");
}

// Runs on the caller's thread and leaves the message to the caller. A failure is not returned; it
// reaches the listeners through ConnectionLost.
void CTCPSocketCommunicator::Send_Message(CMessage* message)
{
    if (!message)
        return;
    unsigned char* bytes = nullptr;
    int length = 0;
    GetBytesToSend(message, bytes, length);
    const std::string unit = std::to_string(mUnitId);
    Log("----->>> Message to send (unit " + unit + "): " + message->GetType());
    Log("----->>> Message to send (HEX unit " + unit + "): " + HexText(bytes, bytes ? length : 0));
    if (bytes && length > 0)
    {
        if (mLost)
            ConnectionLost("Message not sent, connection lost (unit " + unit + ")");
        else
        {
            std::lock_guard<std::mutex> guard(mSendLock);
            if (mSocket.SendData(bytes, static_cast<unsigned int>(length)) < 0)
                ConnectionLost("Send failed, connection lost (unit " + unit + ")");
        }
    }
    NotifyListenersRawBytesSent(reinterpret_cast<char*>(bytes), bytes ? length : 0);
    delete[] bytes;
}

// Does not wait: the result is null when the queue is empty. The processing thread takes from the
// same queue, so a message popped by another caller never reaches the listeners, and that caller
// must delete it.
CMessage* CTCPSocketCommunicator::Receive_Message()
{
    return mQueue.PopMessage();
}
