#pragma once
// Base of a session's protocols: a channel listener that keeps the channel it
// sends on. The session registers it; it does not register itself.
#include "link/CCommunicatorListener.h"
#include "platform/ZolvexExport.h"

class CCommunicator;

class CFeatureProtocol : public CCommunicatorListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CFeatureProtocol(CCommunicator* channel);
    ~CFeatureProtocol() override;
    void OnMessageReceived(CMessage* message) override = 0;
    void OnRawBytesRead(char* bytes, int count) override;
    void OnRawBytesSent(char* bytes, int count) override;

protected:
    // Not owned.
    CCommunicator* mCommunicator;
};
