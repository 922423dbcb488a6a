/*
 * Hands messages from a receiving thread to a processing thread in order of arrival. AddMessage
 * takes ownership and signals, WaitForMessage sleeps until there is something to do, and
 * PopMessage passes ownership on. One mutex guards the deque and both flags.
 */
#include "link/CMessageQueue.h"

#include <chrono>

#include "base/CLogger.h"
#include "messages/CMessage.h"
#include "link/LinkLog.h"

ZOLVEX_DEFINE_ALLOC(CMessageQueue)

CMessageQueue::CMessageQueue() = default;

CMessageQueue::~CMessageQueue()
{
    Log("***** ~CMessageQueue");
    // Nothing reads them any more.
    for (CMessage* message : mMessages)
        delete message;
}

void CMessageQueue::AddMessage(CMessage* message)
{
    Log("CMessageQueue::AddMessage - 1\n");
    Log("CMessageQueue::AddMessage - 2\n");
    if (!message)
    {
        Log("CMessageQueue::AddMessage - message is null\n");
        return;
    }
    Log("CMessageQueue::AddMessage - 3\n");
    {
        std::lock_guard<std::mutex> guard(mLock);
        Log("CMessageQueue::AddMessage - 4\n");
        mMessages.push_back(message);
        Log("CMessageQueue::AddMessage - 5\n");
        // Still under the lock: once it is released, a consumer could pop and delete the message
        // before its type is read.
        Log("<<<----- Message received: " + message->GetType());
    }
    mArrived.notify_all();
}

CMessage* CMessageQueue::PopMessage()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mMessages.empty())
        return nullptr;
    CMessage* message = mMessages.front();
    mMessages.pop_front();
    return message;
}

bool CMessageQueue::WaitForMessage(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate covers spurious wake-ups and a Wake or Interrupt that came before the wait
    // began.
    mArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !mMessages.empty() || mInterrupted || mWoken; });
    // Cleared so one Wake ends one wait; mInterrupted stays set.
    mWoken = false;
    return !mMessages.empty();
}

void CMessageQueue::Wake()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mWoken = true;
    }
    mArrived.notify_all();
}

void CMessageQueue::Interrupt()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mInterrupted = true;
    }
    mArrived.notify_all();
}
