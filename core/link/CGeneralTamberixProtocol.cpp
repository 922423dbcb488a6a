/*
 * Translates between channel messages and typed calls, in both directions. Inbound,
 * OnMessageReceived finds the class of the reply, and the matching NotifyListeners method hands it
 * to the registered listeners through Notify, on the caller's thread and under mLock. Outbound, a
 * request method has CMessageFactory build a message and gives it to SendAndDelete, which sends
 * and frees it. The request methods return nothing, so an answer can reach its asker only through
 * a listener, which should be registered before the request goes out.
 */
#include "link/CGeneralTamberixProtocol.h"

#include "messages/BoxReplies.h"
#include "link/CCommunicator.h"
#include "link/CGeneralTamberixProtocolListener.h"
#include "messages/CMessageFactory.h"
#include "messages/FmsReplies.h"

ZOLVEX_DEFINE_ALLOC(CGeneralTamberixProtocol)

CGeneralTamberixProtocol::CGeneralTamberixProtocol(CCommunicator* channel) : CFeatureProtocol(channel)
{
}

// Listeners are not deleted, and the object does not take itself off the channel's list. That must
// be done before it is destroyed, or the channel would call a dead object.
CGeneralTamberixProtocol::~CGeneralTamberixProtocol()
{
}

// A listener added twice is called twice for each reply, since the list is not searched for it
// first.
void CGeneralTamberixProtocol::AddListener(CGeneralTamberixProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

// Takes out every entry of the listener. It waits while another thread is notifying, so once it
// returns no callback from that thread is still under way.
void CGeneralTamberixProtocol::RemoveListener(CGeneralTamberixProtocolListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

// Runs one call on every listener in the order of registration. The list itself is walked, not a
// copy as in CCommunicator, so a callback must not remove a listener. When the channel delivers a
// message, its own lock is already held and mLock is taken second; code holding mLock alone must
// not reach for the channel's lock, or two threads could block each other.
template <typename Call>
void CGeneralTamberixProtocol::Notify(Call call)
{
    CSingleLock lock(mLock);
    for (CGeneralTamberixProtocolListener* listener : mListeners)
        call(listener);
}

// Sorts by the object's real class and calls at most one notifier. A message of a class not
// listed, or a null one, matches no cast and is dropped silently. A new kind of reply needs a
// branch here, a NotifyListeners method and a slot in the listener. The reply stays the channel's,
// so a listener that wants its contents later must copy them during the callback.
void CGeneralTamberixProtocol::OnMessageReceived(CMessage* message)
{
    // No listed reply class derives from another, so the order only follows the slots.
    if (dynamic_cast<CComOK*>(message))
        NotifyListeners_ComOk();
    else if (CVersion* reply1 = dynamic_cast<CVersion*>(message))
        NotifyListeners_Version(reply1);
    else if (CExtendedVersion* reply2 = dynamic_cast<CExtendedVersion*>(message))
        NotifyListeners_ExtendedVersion(reply2);
    else if (CFMSConfigResponse* reply3 = dynamic_cast<CFMSConfigResponse*>(message))
        NotifyListeners_FMSConfigResponse(reply3);
    else if (CFMSTriggersResponse* reply4 = dynamic_cast<CFMSTriggersResponse*>(message))
        NotifyListeners_FMSTriggersResponse(reply4);
    else if (CFMS1Message* reply5 = dynamic_cast<CFMS1Message*>(message))
        NotifyListeners_FMS1Message(reply5);
    else if (CFMS2Message* reply6 = dynamic_cast<CFMS2Message*>(message))
        NotifyListeners_FMS2Message(reply6);
    else if (CFMS3Message* reply7 = dynamic_cast<CFMS3Message*>(message))
        NotifyListeners_FMS3Message(reply7);
    else if (CFMS4Message* reply8 = dynamic_cast<CFMS4Message*>(message))
        NotifyListeners_FMS4Message(reply8);
    else if (CFMS6Message* reply9 = dynamic_cast<CFMS6Message*>(message))
        NotifyListeners_FMS6Message(reply9);
    else if (CFMS7Message* reply10 = dynamic_cast<CFMS7Message*>(message))
        NotifyListeners_FMS7Message(reply10);
    else if (CFMS8Message* reply11 = dynamic_cast<CFMS8Message*>(message))
        NotifyListeners_FMS8Message(reply11);
    else if (CFMS12Message* reply12 = dynamic_cast<CFMS12Message*>(message))
        NotifyListeners_FMS12Message(reply12);
    else if (CTrailerID* reply13 = dynamic_cast<CTrailerID*>(message))
        NotifyListeners_TrailerID(reply13);
    else if (CCalibration* reply14 = dynamic_cast<CCalibration*>(message))
        NotifyListeners_Calibration(reply14);
    else if (CDiagnostics* reply15 = dynamic_cast<CDiagnostics*>(message))
        NotifyListeners_Diagnostics(reply15);
    else if (CTFU* reply16 = dynamic_cast<CTFU*>(message))
        NotifyListeners_TFU(reply16);
    else if (CThresholds* reply17 = dynamic_cast<CThresholds*>(message))
        NotifyListeners_Thresholds(reply17);
    else if (CGreenZone* reply18 = dynamic_cast<CGreenZone*>(message))
        NotifyListeners_GreenZone(reply18);
}

// The one notifier without an argument: listeners learn that the message came but do not get the
// object.
void CGeneralTamberixProtocol::NotifyListeners_ComOk()
{
    Notify([](CGeneralTamberixProtocolListener* listener) { listener->OnComOk(); });
}

// The lambda captures only the pointer. That is enough because it runs before Notify returns,
// while the reply is still valid.
void CGeneralTamberixProtocol::NotifyListeners_Version(CVersion* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnVersion(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_ExtendedVersion(CExtendedVersion* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnExtendedVersion(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMSConfigResponse(CFMSConfigResponse* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMSConfigResponse(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMSTriggersResponse(CFMSTriggersResponse* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMSTriggersResponse(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS1Message(CFMS1Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS1Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS2Message(CFMS2Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS2Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS3Message(CFMS3Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS3Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS4Message(CFMS4Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS4Message(reply); });
}

// The numbering skips 5 here and 9 to 11 below, as do the arguments of SetFMS.
void CGeneralTamberixProtocol::NotifyListeners_FMS6Message(CFMS6Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS6Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS7Message(CFMS7Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS7Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS8Message(CFMS8Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS8Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_FMS12Message(CFMS12Message* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnFMS12Message(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_TrailerID(CTrailerID* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnTrailerID(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_Calibration(CCalibration* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnCalibration(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_Diagnostics(CDiagnostics* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnDiagnostics(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_TFU(CTFU* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnTFU(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_Thresholds(CThresholds* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnThresholds(reply); });
}

void CGeneralTamberixProtocol::NotifyListeners_GreenZone(CGreenZone* reply)
{
    Notify([reply](CGeneralTamberixProtocolListener* listener) { listener->OnGreenZone(reply); });
}


// Takes ownership of the message, so callers must not touch it afterwards. Send_Message leaves the
// message with its caller, which is why the delete belongs here, after the send. Without a channel
// the message is freed unsent and the caller is not told.
void CGeneralTamberixProtocol::SendAndDelete(CMessage* message)
{
    if (mCommunicator)
        mCommunicator->Send_Message(message);
    delete message;
}

// Like the other request methods it does not take mLock, so a send on one thread is not held up
// here by a notification on another.
void CGeneralTamberixProtocol::SendCheckCom()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateCheckCom());
}

void CGeneralTamberixProtocol::SendRequestFMSConfig()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateFMSConfig());
}

void CGeneralTamberixProtocol::SendCheckVersion()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateGetVersion());
}

void CGeneralTamberixProtocol::SendCheckExtendedVersion()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateGetExtendedVersion());
}

void CGeneralTamberixProtocol::SendResetSV()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateResetSV());
}

// Position decides which value goes where: the fifth argument is for fms6, the eighth for fms12.
// All are int, so a swap compiles unnoticed.
void CGeneralTamberixProtocol::SetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetFMS(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12));
}

void CGeneralTamberixProtocol::SetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8,
                                              int fms12)
{
    SendAndDelete(
        CMessageFactory::GetInstance()->CreateSetFMSTriggers(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12));
}

// Each FMS request has its own factory call and message, so asking for several means several
// sends, in the order of the calls.
void CGeneralTamberixProtocol::RequestFMS1Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS1Message());
}

void CGeneralTamberixProtocol::RequestFMS2Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS2Message());
}

void CGeneralTamberixProtocol::RequestFMS3Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS3Message());
}

void CGeneralTamberixProtocol::RequestFMS4Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS4Message());
}

void CGeneralTamberixProtocol::RequestFMS6Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS6Message());
}

void CGeneralTamberixProtocol::RequestFMS7Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS7Message());
}

void CGeneralTamberixProtocol::RequestFMS8Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS8Message());
}

void CGeneralTamberixProtocol::RequestFMS12Message()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestFMS12Message());
}

void CGeneralTamberixProtocol::RequestTrailerID()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestTrailerID());
}

void CGeneralTamberixProtocol::RequestCalibration()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestCalibration());
}

void CGeneralTamberixProtocol::RequestGreenZone()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestGreenZone());
}

void CGeneralTamberixProtocol::RequestDiagnostics()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestDiagnostics());
}

// The pair goes out in one message, in the order given. No range is applied at this level, nor in
// the other setters below.
void CGeneralTamberixProtocol::SetCalibration(int first, int second)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetCalibration(first, second));
}

void CGeneralTamberixProtocol::SetGreenZone(int first, int second)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetGreenZone(first, second));
}

void CGeneralTamberixProtocol::RequestTFU()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestTFU());
}

void CGeneralTamberixProtocol::RequestThresholds()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateRequestThresholds());
}

// All six values share one message, so a caller who wants to change one must supply the other five
// as well.
void CGeneralTamberixProtocol::SetThresholds(int first, int second, int third, int fourth, int fifth, int sixth)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetThresholds(first, second, third, fourth, fifth, sixth));
}

// Fourteen arguments are handed on in unchanged order. All are int, so a mismatch with the
// factory's order would compile; change both together.
void CGeneralTamberixProtocol::ResetFMS4(int value1, int value2, int value3, int value4, int value5, int value6,
                                         int value7, int value8, int value9, int value10, int value11, int value12,
                                         int value13, int value14)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateResetFMS4(value1, value2, value3, value4, value5, value6,
                                                                  value7, value8, value9, value10, value11, value12,
                                                                  value13, value14));
}

// Returning does not tell that the value was taken over; a send that fails is reported by the
// channel through OnConnectionLost.
void CGeneralTamberixProtocol::SetOdometer(int odometer)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetOdometer(odometer));
}

// An int does not convert to ETachoKind without a cast, so a plain number cannot slip in as it can
// with the int setters around it.
void CGeneralTamberixProtocol::SetInitTacho(ETachoKind kind)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetTachoKind(kind));
}

void CGeneralTamberixProtocol::SetFuel(int fuel)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetFuel(fuel));
}

void CGeneralTamberixProtocol::SetEngineHours(int engineHours)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateSetEngineHours(engineHours));
}

void CGeneralTamberixProtocol::SetTFUConfig(CTFUConfig::ETFUvalue value)
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateTFUConfig(value));
}

void CGeneralTamberixProtocol::RequestOdometerAll()
{
    SendAndDelete(CMessageFactory::GetInstance()->CreateOdometerAll());
}
