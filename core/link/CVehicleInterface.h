/*
 * Declares the class through which a caller sends requests to one vehicle and hears back from it.
 * Requests enter by the public methods; results come in through the On... overrides, which the
 * three protocols can call because the class derives from their listener interfaces. Each of those
 * events has a private NotifyListeners_ method that leads to the slot of the same event in
 * CVehicleInterfaceListener. Registration and notification share the listener list, so a listener
 * should be registered before the request whose replies it wants.
 */
#pragma once
// One vehicle session: binds a channel to the box command, authentication
// and download protocols and relays every protocol event to its listeners.
#include <functional>
#include <list>
#include <string>

#include "messages/BoxCommands.h"
#include "link/CGeneralTamberixProtocolListener.h"
#include "link/CRemoteAuthenticationProtocolListener.h"
#include "link/CRemoteDownloadProtocolListener.h"
#include "link/LinkTimings.h"
#include "model/ModelTypes.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CCommunicator;
class CGeneralTamberixProtocol;
class CRemoteAuthenticationProtocol;
class CRemoteDownloadDataConfiguration;
class CRemoteDownloadProtocol;
class CSCardMgr;
class CSchedulable;
class CVehicleInterfaceListener;

class ZOLVEX_API CVehicleInterface : public CGeneralTamberixProtocolListener,
                                     public CRemoteAuthenticationProtocolListener,
                                     public CRemoteDownloadProtocolListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    // schedulable names the download file; keepRunning is the download
    // manager's running flag and must outlive the session. The channel is
    // not owned and must outlive the session. The card check, when given,
    // is asked right before each authentication attempt uses the card.
    CVehicleInterface(CSCardMgr* cardManager, CCommunicator* channel, CSchedulable* schedulable,
                      std::string userName, const CRunningFlag* keepRunning,
                      std::function<bool()> cardCheck = {});
    ~CVehicleInterface() override;
    // A copy would hold the same raw protocol pointers as the original. No move is declared
    // either, so moving falls back to these deleted members and a session stays at one address.
    CVehicleInterface(const CVehicleInterface&) = delete;
    CVehicleInterface& operator=(const CVehicleInterface&) = delete;

    void AddListener(CVehicleInterfaceListener* listener);
    // The list keeps bare pointers and NotifyListeners calls through all of them, so a listener
    // must be taken out before it is destroyed.
    void RemoveListener(CVehicleInterfaceListener* listener);

    // Gives no result itself; listeners learn the outcome from the authentication events.
    // SLinkTimings sets two default limits, 120 s for one answer and 180 s from the start to the
    // download's grant: two answers after 100 s each keep the first limit but exceed the second.
    void StartRemoteAuthentication();
    // The caller keeps the configuration while the session lives.
    void SendRemoteDownloadRequest(CRemoteDownloadDataConfiguration* configuration);
    void RequestUpload(CRemoteDownloadDataConfiguration* configuration);
    void CloseAuthenticationSession();
    // Why the download file could not be written, when that ended the download.
    bool GetWriteFailure(std::string* reason, int* error);

    void SendCheckCom();
    void SendRequestFMSConfig();
    void SendCheckVersion();
    void SendCheckExtendedVersion();
    void SendResetSV();
    // The parameter numbers have gaps: the fifth argument is for message 6 and the eighth for
    // message 12.
    void SetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    // Same argument order as SetFMS, but CSetFMSTriggers writes its numbers unscaled while CSetFMS
    // divides them by a factor.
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
    void RequestTFU();
    void RequestThresholds();
    void RequestOdometerAll();
    void SetCalibration(int first, int second);
    void SetGreenZone(int first, int second);
    void SetThresholds(int first, int second, int third, int fourth, int fifth, int sixth);
    // In CResetFMS4, whose constructor has the same order, the fourth and sixth values are the
    // fuel used during idle and PTO, and these two are divided by a factor before they are
    // written.
    void ResetFMS4(int value1, int value2, int value3, int value4, int value5, int value6, int value7, int value8,
                   int value9, int value10, int value11, int value12, int value13, int value14);
    void SetOdometer(int odometer);
    void SetFuel(int fuel);
    void SetEngineHours(int engineHours);
    void SetInitTacho(ETachoKind kind);
    // The enum is nested in CTFUConfig and cannot be declared ahead, so this header needs the full
    // BoxCommands.h.
    void SetTFUConfig(CTFUConfig::ETFUvalue value);

    // Box command protocol events.
    void OnComOk() override;
    // A reply must not be kept: RunProcessingLoop deletes each message as soon as the channel's
    // listeners have returned, so whoever needs the values later has to copy them during the call.
    void OnVersion(CVersion* reply) override;
    void OnExtendedVersion(CExtendedVersion* reply) override;
    void OnFMSConfigResponse(CFMSConfigResponse* reply) override;
    void OnFMSTriggersResponse(CFMSTriggersResponse* reply) override;
    void OnFMS1Message(CFMS1Message* reply) override;
    void OnFMS2Message(CFMS2Message* reply) override;
    void OnFMS3Message(CFMS3Message* reply) override;
    void OnFMS4Message(CFMS4Message* reply) override;
    void OnFMS6Message(CFMS6Message* reply) override;
    void OnFMS7Message(CFMS7Message* reply) override;
    void OnFMS8Message(CFMS8Message* reply) override;
    void OnFMS12Message(CFMS12Message* reply) override;
    void OnTrailerID(CTrailerID* reply) override;
    void OnCalibration(CCalibration* reply) override;
    void OnDiagnostics(CDiagnostics* reply) override;
    void OnTFU(CTFU* reply) override;
    void OnThresholds(CThresholds* reply) override;
    void OnGreenZone(CGreenZone* reply) override;

    // Authentication protocol events.
    void OnAuthenticationClosed() override;
    void OnAuthenticationSucceeded() override;
    void OnAuthenticationFailed(bool startPending) override;
    void OnAuthenticationStatusUpdate(std::string status) override;
    void OnRemoteDownloadAccessGranted() override;

    // Download protocol events.
    void OnDownloadCompleted() override;
    void OnDownloadStatusUpdate(std::string status) override;
    void OnDownloadFailed() override;

private:
    // Calls one slot on every listener in registration order under the lock.
    template <typename Call>
    void NotifyListeners(Call call);
    // One method for each On... override above, with the same argument. A new event therefore
    // needs three parts: the override, a method here and a slot in CVehicleInterfaceListener.
    void NotifyListeners_ComOK();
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
    void NotifyListeners_AuthenticationStatusUpdate(std::string status);
    void NotifyListeners_AuthenticationClosed();
    void NotifyListeners_AuthenticationSucceeded();
    void NotifyListeners_AuthenticationFailed(bool startPending);
    void NotifyListeners_RemoteDownloadAccessGranted();
    void NotifyListeners_DownloadStatusUpdate(std::string status);
    void NotifyListeners_DownloadFailed();
    void NotifyListeners_DownloadCompleted();

    CSCardMgr* mCardManager;
    CCommunicator* mCommunicator;
    CGeneralTamberixProtocol* mGeneralProtocol;
    CRemoteAuthenticationProtocol* mAuthenticationProtocol;
    CRemoteDownloadProtocol* mDownloadProtocol;
    std::list<CVehicleInterfaceListener*> mListeners;
    // Held while NotifyListeners walks mListeners, so a slot that takes long keeps other threads
    // that need the lock waiting.
    CCriticalSection mLock;
    std::string mUserName;
};
