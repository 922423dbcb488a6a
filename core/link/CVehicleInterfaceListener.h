#pragma once
// Everything one vehicle session reports. Every slot does nothing by default,
// so a listener overrides only what it needs. Replies belong to the channel
// and are valid only during the call.
#include <string>

// The box reply classes the slots name.
#include "link/CGeneralTamberixProtocolListener.h"

class CVehicleInterfaceListener
{
public:
    virtual ~CVehicleInterfaceListener() {}
    virtual void OnComOk() {}
    virtual void OnVersion(CVersion*) {}
    virtual void OnExtendedVersion(CExtendedVersion*) {}
    virtual void OnFMSConfigResponse(CFMSConfigResponse*) {}
    virtual void OnFMSTriggersResponse(CFMSTriggersResponse*) {}
    virtual void OnFMS1Message(CFMS1Message*) {}
    virtual void OnFMS2Message(CFMS2Message*) {}
    virtual void OnFMS3Message(CFMS3Message*) {}
    virtual void OnFMS4Message(CFMS4Message*) {}
    virtual void OnFMS6Message(CFMS6Message*) {}
    virtual void OnFMS7Message(CFMS7Message*) {}
    virtual void OnFMS8Message(CFMS8Message*) {}
    virtual void OnFMS12Message(CFMS12Message*) {}
    virtual void OnTrailerID(CTrailerID*) {}
    virtual void OnCalibration(CCalibration*) {}
    virtual void OnDiagnostics(CDiagnostics*) {}
    virtual void OnTFU(CTFU*) {}
    virtual void OnThresholds(CThresholds*) {}
    virtual void OnGreenZone(CGreenZone*) {}
    virtual void OnAuthenticationStatusUpdate(std::string) {}
    virtual void OnAuthenticationClosed() {}
    virtual void OnAuthenticationSucceeded() {}
    virtual void OnAuthenticationFailed(bool) {}
    virtual void OnRemoteDownloadAccessGranted() {}
    virtual void OnDownloadStatusUpdate(std::string) {}
    virtual void OnDownloadFailed() {}
    virtual void OnDownloadCompleted() {}
};
