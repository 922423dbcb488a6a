#pragma once
// The abstract channel: how messages go on the link, and the listeners that
// hear every received message and every raw block read or sent.
#include <atomic>
#include <cstdint>
#include <list>

#include "link/CCommunicatorListener.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CMessage;

class ZOLVEX_API CCommunicator
{
    ZOLVEX_DECLARE_ALLOC
public:
    enum CommunicationProtocol : std::int32_t { LINE_PROTOCOL = 0, FRAME_PROTOCOL = 1 };

    CCommunicator();
    virtual ~CCommunicator();
    CCommunicator(const CCommunicator&) = delete;
    CCommunicator& operator=(const CCommunicator&) = delete;

    // The caller keeps the message and deletes it.
    virtual void Send_Message(CMessage* message) = 0;
    // The oldest received message, now the caller's, or null.
    virtual CMessage* Receive_Message() = 0;
    virtual void TimeSync();

    void SetCommunicationProtocol(CommunicationProtocol protocol);
    CommunicationProtocol GetCommunicationProtocol();

    void AddListener(CCommunicatorListener* listener);
    // Removes every entry of the listener; waits while a notification runs.
    void RemoveListener(CCommunicatorListener* listener);

    // Each calls every listener in registration order with the lock held.
    void NotifyListeners(CMessage* message);
    void NotifyListenersRawBytesRead(char* bytes, int count);
    void NotifyListenersRawBytesSent(char* bytes, int count);
    void NotifyListenersConnectionLost();

protected:
    // The wire bytes of one message on this channel, in a new[] buffer the
    // caller frees; for a null message length is 0 and bytes untouched.
    void GetBytesToSend(CMessage* message, unsigned char*& bytes, int& length);
    // A new[] copy of received bytes, which the caller frees.
    void GetMessageBytes(unsigned char* source, int count, unsigned char*& copy, int& length);

private:
    std::list<CCommunicatorListener*> Snapshot();

    std::atomic<CommunicationProtocol> mCommunicationProtocol{LINE_PROTOCOL};
    std::list<CCommunicatorListener*> mListeners;
    CCriticalSection mLock;
};
