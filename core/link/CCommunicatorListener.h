#pragma once
// Hears every message a channel receives and every block of raw bytes it
// reads or sends. Called with the channel's listener lock held.
class CMessage;

class CCommunicatorListener
{
public:
    virtual ~CCommunicatorListener() {}
    // The message stays the channel's and is valid only during the call.
    virtual void OnMessageReceived(CMessage* message) = 0;
    virtual void OnRawBytesRead(char* bytes, int count) { (void)bytes, (void)count; }
    virtual void OnRawBytesSent(char* bytes, int count) { (void)bytes, (void)count; }
    // The channel can carry nothing more: the peer closed the connection or
    // a send failed. Raised after every message received before it.
    virtual void OnConnectionLost() {}
};
