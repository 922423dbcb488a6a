/*
 * Gives a receiver one callback per kind of box answer, so it gets each answer already typed and
 * needs no casts. The answer classes are only forward declared, which keeps the message headers
 * out of this one; an implementation that reads an answer must include its header itself.
 */
#pragma once
// What the box command protocol tells its listener (the vehicle session).
// Every reply belongs to the channel and is valid only during the call.
class CVersion;
class CExtendedVersion;
class CFMSConfigResponse;
class CFMSTriggersResponse;
class CFMS1Message;
class CFMS2Message;
class CFMS3Message;
class CFMS4Message;
class CFMS6Message;
class CFMS7Message;
class CFMS8Message;
class CFMS12Message;
class CTrailerID;
class CCalibration;
class CDiagnostics;
class CTFU;
class CThresholds;
class CGreenZone;

// Every callback is pure, so an implementer must define them all, even those it ignores, and a new
// one stops each implementer from compiling until it is added there.
class CGeneralTamberixProtocolListener
{
public:
    virtual ~CGeneralTamberixProtocolListener() {}
    virtual void OnComOk() = 0;
    virtual void OnVersion(CVersion* reply) = 0;
    virtual void OnExtendedVersion(CExtendedVersion* reply) = 0;
    virtual void OnFMSConfigResponse(CFMSConfigResponse* reply) = 0;
    virtual void OnFMSTriggersResponse(CFMSTriggersResponse* reply) = 0;
    virtual void OnFMS1Message(CFMS1Message* reply) = 0;
    virtual void OnFMS2Message(CFMS2Message* reply) = 0;
    virtual void OnFMS3Message(CFMS3Message* reply) = 0;
    virtual void OnFMS4Message(CFMS4Message* reply) = 0;
    virtual void OnFMS6Message(CFMS6Message* reply) = 0;
    virtual void OnFMS7Message(CFMS7Message* reply) = 0;
    virtual void OnFMS8Message(CFMS8Message* reply) = 0;
    virtual void OnFMS12Message(CFMS12Message* reply) = 0;
    virtual void OnTrailerID(CTrailerID* reply) = 0;
    virtual void OnCalibration(CCalibration* reply) = 0;
    virtual void OnDiagnostics(CDiagnostics* reply) = 0;
    virtual void OnTFU(CTFU* reply) = 0;
    virtual void OnThresholds(CThresholds* reply) = 0;
    virtual void OnGreenZone(CGreenZone* reply) = 0;
};
