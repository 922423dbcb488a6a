/*
 * Declares one sender per box command and one notifier per kind of box answer, joined only by the
 * channel between them. A command method hands back no result and no request number, so a caller
 * learns the outcome later, as a listener, when the answer comes in through OnMessageReceived. The
 * private Notify template is the common path by which an answer reaches the registered listeners,
 * and the listener list and its lock are the only state declared here.
 */
#pragma once
// The box's own text commands on a session's channel, and the dispatch of
// every received box reply to the listeners.
#include <list>

#include "messages/BoxCommands.h"
#include "link/CFeatureProtocol.h"
#include "link/CGeneralTamberixProtocolListener.h"
#include "model/ModelTypes.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CGeneralTamberixProtocol : public CFeatureProtocol
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CGeneralTamberixProtocol(CCommunicator* channel);
    ~CGeneralTamberixProtocol() override;
    CGeneralTamberixProtocol(const CGeneralTamberixProtocol&) = delete;
    CGeneralTamberixProtocol& operator=(const CGeneralTamberixProtocol&) = delete;

    void AddListener(CGeneralTamberixProtocolListener* listener);
    // The list holds plain pointers, so a listener has to be taken out before it is destroyed;
    // otherwise the next answer would call through a dangling pointer.
    void RemoveListener(CGeneralTamberixProtocolListener* listener);

    void OnMessageReceived(CMessage* message) override;

    // Each sends one command and waits for nothing; replies come through the dispatch.
    void SendCheckCom();
    void SendRequestFMSConfig();
    void SendCheckVersion();
    void SendCheckExtendedVersion();
    void SendResetSV();
    // The numbering has gaps, so position and number part company after the fourth argument: the
    // fifth is fms6 and the eighth is fms12. All are plain ints, so the compiler won't notice two
    // swapped values.
    void SetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    // Takes its arguments in the same order as SetFMS, with the same gaps.
    void SetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    void RequestFMS1Message();
    void RequestFMS2Message();
    void RequestFMS3Message();
    void RequestFMS4Message();
    void RequestFMS6Message();
    void RequestFMS7Message();
    void RequestFMS8Message();
    void RequestFMS12Message();
    void RequestTrailerID();
    void RequestCalibration();
    void RequestGreenZone();
    void RequestDiagnostics();
    void SetCalibration(int first, int second);
    void SetGreenZone(int first, int second);
    void RequestTFU();
    void RequestThresholds();
    void SetThresholds(int first, int second, int third, int fourth, int fifth, int sixth);
    // Fourteen ints told apart by position alone; check the order at each call.
    void ResetFMS4(int value1, int value2, int value3, int value4, int value5, int value6, int value7, int value8,
                   int value9, int value10, int value11, int value12, int value13, int value14);
    void SetOdometer(int odometer);
    void SetInitTacho(ETachoKind kind);
    void SetFuel(int fuel);
    void SetEngineHours(int engineHours);
    void SetTFUConfig(CTFUConfig::ETFUvalue value);
    void RequestOdometerAll();

private:
    // Sends a creator's message and deletes it; a null message is the channel's to ignore.
    void SendAndDelete(CMessage* message);
    // Calls one slot on every listener under the lock.
    template <typename Call>
    void Notify(Call call);
    // The one notifier without a reply object: the arrival itself is the whole news.
    void NotifyListeners_ComOk();
    void NotifyListeners_Version(CVersion* reply);
    void NotifyListeners_ExtendedVersion(CExtendedVersion* reply);
    void NotifyListeners_FMSConfigResponse(CFMSConfigResponse* reply);
    void NotifyListeners_FMSTriggersResponse(CFMSTriggersResponse* reply);
    void NotifyListeners_FMS1Message(CFMS1Message* reply);
    void NotifyListeners_FMS2Message(CFMS2Message* reply);
    void NotifyListeners_FMS3Message(CFMS3Message* reply);
    void NotifyListeners_FMS4Message(CFMS4Message* reply);
    void NotifyListeners_FMS6Message(CFMS6Message* reply);
    void NotifyListeners_FMS7Message(CFMS7Message* reply);
    void NotifyListeners_FMS8Message(CFMS8Message* reply);
    void NotifyListeners_FMS12Message(CFMS12Message* reply);
    void NotifyListeners_TrailerID(CTrailerID* reply);
    void NotifyListeners_Calibration(CCalibration* reply);
    void NotifyListeners_Diagnostics(CDiagnostics* reply);
    void NotifyListeners_TFU(CTFU* reply);
    void NotifyListeners_Thresholds(CThresholds* reply);
    void NotifyListeners_GreenZone(CGreenZone* reply);

    std::list<CGeneralTamberixProtocolListener*> mListeners;
    // Held while listeners run, so a slow listener holds up whoever else needs this lock.
    CCriticalSection mLock;
};
