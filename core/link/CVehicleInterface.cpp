/*
 * Ties one channel to three protocol objects and gives callers a single place for requests and
 * callbacks. A request is handed to the protocol that builds it. In the other direction the
 * channel delivers messages to the protocols, they call the On... methods here, and each of those
 * passes the event through its NotifyListeners_ method to the registered listeners. The listener
 * list is the only state guarded by mLock; the protocol pointers are set in the constructor and
 * stay fixed until the destructor.
 */
#include "link/CVehicleInterface.h"

#include "link/CCommunicator.h"
#include "link/CGeneralTamberixProtocol.h"
#include "base/CLogger.h"
#include "messages/CMessageFactory.h"
#include "link/CRemoteAuthenticationProtocol.h"
#include "link/CRemoteDownloadProtocol.h"
#include "link/CVehicleInterfaceListener.h"

ZOLVEX_DEFINE_ALLOC(CVehicleInterface)

CVehicleInterface::CVehicleInterface(CSCardMgr* cardManager, CCommunicator* channel, CSchedulable* schedulable,
                                     std::string userName, const CRunningFlag* keepRunning,
                                     std::function<bool()> cardCheck)
    : mCardManager(cardManager), mCommunicator(channel), mGeneralProtocol(nullptr), mAuthenticationProtocol(nullptr),
      mDownloadProtocol(nullptr), mUserName(std::move(userName))
{
    CLogger::GetInstance()->Log("Creating vehicle interface");
    // The three protocols are owned here and deleted in the destructor. The channel, card manager
    // and schedulable are only borrowed. The protocols are created even when the channel is null;
    // they are then just not registered with one.
    mGeneralProtocol = new CGeneralTamberixProtocol(mCommunicator);
    mAuthenticationProtocol = new CRemoteAuthenticationProtocol(mCommunicator, mCardManager, keepRunning, std::move(cardCheck));
    // Uses the member mUserName because the userName parameter was already moved from in the
    // initializer list.
    mDownloadProtocol = new CRemoteDownloadProtocol(mCommunicator, schedulable, mUserName, keepRunning);
    if (mCommunicator)
    {
        // One framing mode for the whole codec: the session made last decides it.
        CMessageFactory::GetInstance()->SetCommunicationProtocol(mCommunicator->GetCommunicationProtocol());
        // The channel stores plain pointers to the protocols, so each registration needs its
        // matching removal in the destructor before the protocol is deleted.
        mCommunicator->AddListener(mGeneralProtocol);
        mCommunicator->AddListener(mAuthenticationProtocol);
        mCommunicator->AddListener(mDownloadProtocol);
    }
    // From here on the protocols can call back into this object. The listener list is still empty,
    // so an event that arrives before the owner has called AddListener is passed to nobody and is
    // not kept.
    mGeneralProtocol->AddListener(this);
    mAuthenticationProtocol->AddListener(this);
    mDownloadProtocol->AddListener(this);
}

// Takes the links apart before deleting anything: first this object leaves the protocols, then the
// protocols leave the channel, and only then are they freed. The channel is still used here, so it
// must outlive this object.
CVehicleInterface::~CVehicleInterface()
{
    mGeneralProtocol->RemoveListener(this);
    mAuthenticationProtocol->RemoveListener(this);
    mDownloadProtocol->RemoveListener(this);
    if (mCommunicator)
    {
        // Each removal waits for a delivery in progress; afterwards no
        // message reaches the protocols.
        mCommunicator->RemoveListener(mGeneralProtocol);
        mCommunicator->RemoveListener(mAuthenticationProtocol);
        mCommunicator->RemoveListener(mDownloadProtocol);
    }
    // Safe only after the removals above, since until then the channel could still deliver a
    // message into a protocol.
    delete mGeneralProtocol;
    delete mAuthenticationProtocol;
    delete mDownloadProtocol;
}

// The listener stays the caller's property and must not be null, because delivery calls it without
// a check. Duplicates are not filtered: a listener added twice is called twice for each event.
void CVehicleInterface::AddListener(CVehicleInterfaceListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.push_back(listener);
}

// Removes every entry for this listener, so one call undoes repeated adds. Delivery holds the same
// lock, so a call from another thread returns only after a running delivery has ended; after that
// the listener gets no more events from here and may be destroyed.
void CVehicleInterface::RemoveListener(CVehicleInterfaceListener* listener)
{
    CSingleLock lock(mLock);
    mListeners.remove(listener);
}

// The null checks here and in the requests below hold once construction is complete, since the
// constructor creates all three protocols. This call only starts the work; progress and outcome
// come back through the OnAuthentication... methods.
void CVehicleInterface::StartRemoteAuthentication()
{
    if (mAuthenticationProtocol)
        mAuthenticationProtocol->StartRemoteAuthentication(true);
}

// Goes to the authentication protocol although it concerns a download; the transfer itself is
// asked for with RequestUpload, which goes to the download protocol. No order between these calls
// is checked here, so the caller has to keep it, with OnRemoteDownloadAccessGranted as the signal
// in between.
void CVehicleInterface::SendRemoteDownloadRequest(CRemoteDownloadDataConfiguration* configuration)
{
    if (mAuthenticationProtocol)
        mAuthenticationProtocol->SendRemoteDownloadRequest(configuration);
}

// The configuration pointer is passed on as it is; this class neither copies nor deletes it.
void CVehicleInterface::RequestUpload(CRemoteDownloadDataConfiguration* configuration)
{
    if (mDownloadProtocol)
        mDownloadProtocol->RequestUpload(configuration);
}

// Unlike the other requests this one answers directly. Without a download protocol it returns
// false and leaves reason and error untouched; otherwise the protocol decides both the result and
// what is filled in.
bool CVehicleInterface::GetWriteFailure(std::string* reason, int* error)
{
    return mDownloadProtocol && mDownloadProtocol->GetWriteFailure(reason, error);
}

void CVehicleInterface::CloseAuthenticationSession()
{
    if (mAuthenticationProtocol)
        mAuthenticationProtocol->CloseAuthenticationSession();
}

// This and the requests that follow go to the general protocol and return nothing. An answer
// arrives later as a callback, here OnComOk, so a caller must be registered as a listener before
// it asks.
void CVehicleInterface::SendCheckCom()
{
    if (mGeneralProtocol)
        mGeneralProtocol->SendCheckCom();
}

void CVehicleInterface::SendRequestFMSConfig()
{
    if (mGeneralProtocol)
        mGeneralProtocol->SendRequestFMSConfig();
}

void CVehicleInterface::SendCheckVersion()
{
    if (mGeneralProtocol)
        mGeneralProtocol->SendCheckVersion();
}

void CVehicleInterface::SendCheckExtendedVersion()
{
    if (mGeneralProtocol)
        mGeneralProtocol->SendCheckExtendedVersion();
}

void CVehicleInterface::SendResetSV()
{
    if (mGeneralProtocol)
        mGeneralProtocol->SendResetSV();
}

// The numbering has gaps: the fifth argument is fms6, not fms5, and the eighth is fms12. All are
// plain ints passed on by position, so two swapped values compile without a warning.
void CVehicleInterface::SetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetFMS(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12);
}

// Takes its arguments in the same order as SetFMS, with the same gaps in the numbering.
void CVehicleInterface::SetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetFMSTriggers(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12);
}

// The FMS requests are separate calls, one per message number, and each has its own callback: this
// one pairs with OnFMS1Message. Asking for several numbers therefore gives separate events, and
// nothing here collects them or keeps them in order.
void CVehicleInterface::RequestFMS1Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS1Message();
}

void CVehicleInterface::RequestFMS2Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS2Message();
}

void CVehicleInterface::RequestFMS3Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS3Message();
}

void CVehicleInterface::RequestFMS4Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS4Message();
}

void CVehicleInterface::RequestFMS6Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS6Message();
}

void CVehicleInterface::RequestFMS7Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS7Message();
}

void CVehicleInterface::RequestFMS8Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS8Message();
}

// The last of the numbered requests; a further number would need a request, an On... handler and a
// NotifyListeners_ method, plus the matching listener method.
void CVehicleInterface::RequestFMS12Message()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestFMS12Message();
}

void CVehicleInterface::RequestTrailerID()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestTrailerID();
}

// The current values come back through OnCalibration; SetCalibration below is the writing side of
// the pair.
void CVehicleInterface::RequestCalibration()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestCalibration();
}

void CVehicleInterface::RequestGreenZone()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestGreenZone();
}

void CVehicleInterface::RequestDiagnostics()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestDiagnostics();
}

void CVehicleInterface::RequestTFU()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestTFU();
}

void CVehicleInterface::RequestThresholds()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestThresholds();
}

void CVehicleInterface::RequestOdometerAll()
{
    if (mGeneralProtocol)
        mGeneralProtocol->RequestOdometerAll();
}

// The values are not checked or limited here; whatever the caller gives goes straight to the
// protocol. The same holds for the other setters.
void CVehicleInterface::SetCalibration(int first, int second)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetCalibration(first, second);
}

void CVehicleInterface::SetGreenZone(int first, int second)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetGreenZone(first, second);
}

// Six ints forwarded strictly by position; the names carry no meaning here, so the order has to be
// taken from the protocol's own method.
void CVehicleInterface::SetThresholds(int first, int second, int third, int fourth, int fifth, int sixth)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetThresholds(first, second, third, fourth, fifth, sixth);
}

// Fourteen values go through in unchanged order. As with SetThresholds, the compiler cannot notice
// a swapped pair, so a change to the parameter list must be made in step with the protocol's
// method.
void CVehicleInterface::ResetFMS4(int value1, int value2, int value3, int value4, int value5, int value6, int value7, int value8, int value9, int value10, int value11, int value12, int value13, int value14)
{
    if (mGeneralProtocol)
        mGeneralProtocol->ResetFMS4(value1, value2, value3, value4, value5, value6, value7, value8, value9, value10, value11, value12, value13, value14);
}

void CVehicleInterface::SetOdometer(int odometer)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetOdometer(odometer);
}

void CVehicleInterface::SetFuel(int fuel)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetFuel(fuel);
}

void CVehicleInterface::SetEngineHours(int engineHours)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetEngineHours(engineHours);
}

// The kind is an enumeration rather than an int, so unlike the numeric setters a plain number does
// not compile here without a cast.
void CVehicleInterface::SetInitTacho(ETachoKind kind)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetInitTacho(kind);
}

void CVehicleInterface::SetTFUConfig(CTFUConfig::ETFUvalue value)
{
    if (mGeneralProtocol)
        mGeneralProtocol->SetTFUConfig(value);
}

// The one loop behind all NotifyListeners_ methods: call is run once per list entry, in the order
// of registration. As the template is defined in this source file, other source files cannot
// instantiate it from the class declaration alone.
template <typename Call>
void CVehicleInterface::NotifyListeners(Call call)
{
    // Held for the whole loop, so a slow listener delays the ones after it as well as AddListener
    // and RemoveListener on other threads. A listener must not remove itself from inside its
    // callback: the loop still needs the list node that would be erased.
    CSingleLock lock(mLock);
    for (CVehicleInterfaceListener* listener : mListeners)
        call(listener);
}

// Called by the general protocol, on whichever thread that protocol runs; the listeners are called
// on the same thread before this returns. The handlers below follow the same path.
void CVehicleInterface::OnComOk()
{
    NotifyListeners_ComOK();
}

// The reply is only lent: it is passed on without a copy and not deleted here. A listener that
// needs the data after its callback should copy it before returning.
void CVehicleInterface::OnVersion(CVersion* reply)
{
    NotifyListeners_Version(reply);
}

void CVehicleInterface::OnExtendedVersion(CExtendedVersion* reply)
{
    NotifyListeners_ExtendedVersion(reply);
}

void CVehicleInterface::OnFMSConfigResponse(CFMSConfigResponse* reply)
{
    NotifyListeners_FMSConfigResponse(reply);
}

void CVehicleInterface::OnFMSTriggersResponse(CFMSTriggersResponse* reply)
{
    NotifyListeners_FMSTriggersResponse(reply);
}

void CVehicleInterface::OnFMS1Message(CFMS1Message* reply)
{
    NotifyListeners_FMS1Message(reply);
}

void CVehicleInterface::OnFMS2Message(CFMS2Message* reply)
{
    NotifyListeners_FMS2Message(reply);
}

void CVehicleInterface::OnFMS3Message(CFMS3Message* reply)
{
    NotifyListeners_FMS3Message(reply);
}

void CVehicleInterface::OnFMS4Message(CFMS4Message* reply)
{
    NotifyListeners_FMS4Message(reply);
}

void CVehicleInterface::OnFMS6Message(CFMS6Message* reply)
{
    NotifyListeners_FMS6Message(reply);
}

void CVehicleInterface::OnFMS7Message(CFMS7Message* reply)
{
    NotifyListeners_FMS7Message(reply);
}

void CVehicleInterface::OnFMS8Message(CFMS8Message* reply)
{
    NotifyListeners_FMS8Message(reply);
}

void CVehicleInterface::OnFMS12Message(CFMS12Message* reply)
{
    NotifyListeners_FMS12Message(reply);
}

void CVehicleInterface::OnTrailerID(CTrailerID* reply)
{
    NotifyListeners_TrailerID(reply);
}

void CVehicleInterface::OnCalibration(CCalibration* reply)
{
    NotifyListeners_Calibration(reply);
}

void CVehicleInterface::OnDiagnostics(CDiagnostics* reply)
{
    NotifyListeners_Diagnostics(reply);
}

void CVehicleInterface::OnTFU(CTFU* reply)
{
    NotifyListeners_TFU(reply);
}

void CVehicleInterface::OnThresholds(CThresholds* reply)
{
    NotifyListeners_Thresholds(reply);
}

void CVehicleInterface::OnGreenZone(CGreenZone* reply)
{
    NotifyListeners_GreenZone(reply);
}

// Comes from the authentication protocol. The text is taken by value, so the listeners work from
// this object's own copy and not from the protocol's string.
void CVehicleInterface::OnAuthenticationStatusUpdate(std::string status)
{
    NotifyListeners_AuthenticationStatusUpdate(status);
}

void CVehicleInterface::OnAuthenticationClosed()
{
    NotifyListeners_AuthenticationClosed();
}

void CVehicleInterface::OnAuthenticationSucceeded()
{
    NotifyListeners_AuthenticationSucceeded();
}

// startPending is passed through unchanged and nothing is decided from it here; reacting to it is
// left to the listeners.
void CVehicleInterface::OnAuthenticationFailed(bool startPending)
{
    NotifyListeners_AuthenticationFailed(startPending);
}

void CVehicleInterface::OnRemoteDownloadAccessGranted()
{
    NotifyListeners_RemoteDownloadAccessGranted();
}

void CVehicleInterface::OnDownloadStatusUpdate(std::string status)
{
    NotifyListeners_DownloadStatusUpdate(status);
}

// This class does not retry or clean up after a failure. A listener that wants the reason can ask
// GetWriteFailure, which reads it from the download protocol.
void CVehicleInterface::OnDownloadFailed()
{
    NotifyListeners_DownloadFailed();
}

void CVehicleInterface::OnDownloadCompleted()
{
    NotifyListeners_DownloadCompleted();
}

// The lambda captures nothing because the event carries no data; the methods with a reply capture
// it by reference.
void CVehicleInterface::NotifyListeners_ComOK()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnComOk(); });
}

// Capturing by reference is sound because NotifyListeners runs the lambda before it returns and
// does not store it, so the parameter is still alive at each call.
void CVehicleInterface::NotifyListeners_Version(CVersion* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnVersion(reply); });
}

void CVehicleInterface::NotifyListeners_ExtendedVersion(CExtendedVersion* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnExtendedVersion(reply); });
}

void CVehicleInterface::NotifyListeners_FMSConfigResponse(CFMSConfigResponse* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMSConfigResponse(reply); });
}

void CVehicleInterface::NotifyListeners_FMSTriggersResponse(CFMSTriggersResponse* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMSTriggersResponse(reply); });
}

void CVehicleInterface::NotifyListeners_FMS1Message(CFMS1Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS1Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS2Message(CFMS2Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS2Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS3Message(CFMS3Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS3Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS4Message(CFMS4Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS4Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS6Message(CFMS6Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS6Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS7Message(CFMS7Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS7Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS8Message(CFMS8Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS8Message(reply); });
}

void CVehicleInterface::NotifyListeners_FMS12Message(CFMS12Message* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnFMS12Message(reply); });
}

void CVehicleInterface::NotifyListeners_TrailerID(CTrailerID* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnTrailerID(reply); });
}

void CVehicleInterface::NotifyListeners_Calibration(CCalibration* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnCalibration(reply); });
}

void CVehicleInterface::NotifyListeners_Diagnostics(CDiagnostics* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnDiagnostics(reply); });
}

void CVehicleInterface::NotifyListeners_TFU(CTFU* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnTFU(reply); });
}

void CVehicleInterface::NotifyListeners_Thresholds(CThresholds* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnThresholds(reply); });
}

void CVehicleInterface::NotifyListeners_GreenZone(CGreenZone* reply)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnGreenZone(reply); });
}

// The listeners are called one after another with this same local string, which stays unchanged as
// long as they take it by value.
void CVehicleInterface::NotifyListeners_AuthenticationStatusUpdate(std::string status)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnAuthenticationStatusUpdate(status); });
}

void CVehicleInterface::NotifyListeners_AuthenticationClosed()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnAuthenticationClosed(); });
}

void CVehicleInterface::NotifyListeners_AuthenticationSucceeded()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnAuthenticationSucceeded(); });
}

void CVehicleInterface::NotifyListeners_AuthenticationFailed(bool startPending)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnAuthenticationFailed(startPending); });
}

void CVehicleInterface::NotifyListeners_RemoteDownloadAccessGranted()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnRemoteDownloadAccessGranted(); });
}

void CVehicleInterface::NotifyListeners_DownloadStatusUpdate(std::string status)
{
    NotifyListeners([&](CVehicleInterfaceListener* listener) { listener->OnDownloadStatusUpdate(status); });
}

void CVehicleInterface::NotifyListeners_DownloadFailed()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnDownloadFailed(); });
}

// The completion event has no arguments and leaves the object as it was: the protocols stay
// registered, and further requests can still be made until the destructor runs.
void CVehicleInterface::NotifyListeners_DownloadCompleted()
{
    NotifyListeners([](CVehicleInterfaceListener* listener) { listener->OnDownloadCompleted(); });
}
