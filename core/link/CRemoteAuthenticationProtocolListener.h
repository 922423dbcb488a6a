#pragma once
// What the authentication protocol tells its listener (the vehicle session).
#include <string>

class CRemoteAuthenticationProtocolListener
{
public:
    virtual ~CRemoteAuthenticationProtocolListener() {}
    // The vehicle unit confirmed that its authentication session is closed.
    virtual void OnAuthenticationClosed() = 0;
    virtual void OnAuthenticationSucceeded() = 0;
    // The attempt failed for good; the argument is the start-pending flag for
    // a timeout, false otherwise.
    virtual void OnAuthenticationFailed(bool startPending) = 0;
    virtual void OnAuthenticationStatusUpdate(std::string status) = 0;
    virtual void OnRemoteDownloadAccessGranted() = 0;
};
