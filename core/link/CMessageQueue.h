#pragma once
// First-in first-out queue of received messages between a channel's receive
// and processing threads. Queued messages belong to the queue.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ZolvexExport.h"

class CMessage;

class CMessageQueue
{
    ZOLVEX_DECLARE_ALLOC
public:
    CMessageQueue();
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // A null message is not queued.
    void AddMessage(CMessage* message);
    // The oldest message, now the caller's, or null at once when empty.
    CMessage* PopMessage();
    // Waits up to timeoutMs for a message or a Wake; true when a message is waiting.
    bool WaitForMessage(unsigned timeoutMs);
    // Ends the current or next wait once.
    void Wake();
    // Ends every wait, now and later.
    void Interrupt();

private:
    std::deque<CMessage*> mMessages;
    std::mutex mLock;
    std::condition_variable mArrived;
    bool mInterrupted = false;
    bool mWoken = false;
};
