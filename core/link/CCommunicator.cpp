/*
 * Keeps the listeners of a channel and passes each event to them on the thread that raises it,
 * under one lock. Sending and receiving are left to derived classes, which get two helpers here
 * for making byte buffers.
 */
#include "link/CCommunicator.h"

#include <cstring>

#include "messages/FrameEncoding.h"

ZOLVEX_DEFINE_ALLOC(CCommunicator)

CCommunicator::CCommunicator() = default;

CCommunicator::~CCommunicator()
{
    // Waits for a notification running on another thread; the listeners themselves are not
    // deleted.
    CSingleLock lock(mLock);
    mListeners.clear();
}

void CCommunicator::TimeSync() {}

void CCommunicator::SetCommunicationProtocol(CommunicationProtocol protocol)
{
    mCommunicationProtocol = protocol;
}

CCommunicator::CommunicationProtocol CCommunicator::GetCommunicationProtocol()
{
    return mCommunicationProtocol;
}

void CCommunicator::AddListener(CCommunicatorListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

void CCommunicator::RemoveListener(CCommunicatorListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

// The lock is held by the caller. A copy, so a listener that changes the list
// from inside its callback cannot break the walk.
std::list<CCommunicatorListener*> CCommunicator::Snapshot()
{
    return mListeners;
}

void CCommunicator::NotifyListeners(CMessage* message)
{
    // Held through the callbacks, so mLock must be recursive for a listener to change the list
    // from inside one. Such a change counts from the next round: a listener removed now may still
    // be called in this one and must stay alive until then.
    CSingleLock lock(mLock);
    for (CCommunicatorListener* listener : Snapshot())
        listener->OnMessageReceived(message);
}

void CCommunicator::NotifyListenersRawBytesRead(char* bytes, int count)
{
    CSingleLock lock(mLock);
    for (CCommunicatorListener* listener : Snapshot())
        listener->OnRawBytesRead(bytes, count);
}

void CCommunicator::NotifyListenersRawBytesSent(char* bytes, int count)
{
    CSingleLock lock(mLock);
    for (CCommunicatorListener* listener : Snapshot())
        listener->OnRawBytesSent(bytes, count);
}

void CCommunicator::NotifyListenersConnectionLost()
{
    CSingleLock lock(mLock);
    for (CCommunicatorListener* listener : Snapshot())
        listener->OnConnectionLost();
}

void CCommunicator::GetBytesToSend(CMessage* message, unsigned char*& bytes, int& length)
{
    BuildBytesToSend(static_cast<int>(GetCommunicationProtocol()), message, bytes, length);
}

void CCommunicator::GetMessageBytes(unsigned char* source, int count, unsigned char*& copy, int& length)
{
    const int size = count > 0 ? count : 0;
    // At least one byte is allocated, so an empty block also yields a buffer to free.
    copy = new unsigned char[size > 0 ? size : 1];
    if (size > 0 && source)
        std::memcpy(copy, source, static_cast<std::size_t>(size));
    length = size;
}
