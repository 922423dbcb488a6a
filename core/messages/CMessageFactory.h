#pragma once
// The device-message codec: turns received chunks into messages (frames
// joined across chunks per receiving thread, un-escaped and CRC-checked, or
// CR LF lines), and creates every outgoing message.
#include <atomic>
#include <list>
#include <string>

#include "messages/BoxCommands.h"
#include "messages/CMessage.h"
#include "model/ModelTypes.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CRemoteDownloadDataConfiguration;

class CMessageFactory
{
    ZOLVEX_DECLARE_ALLOC
public:
    static const int SLOT_COUNT = 10;
    // No frame or line longer than this is held; a well-formed frame needs 516 bytes.
    static const int SLOT_SIZE = 1024;

    static CMessageFactory* GetInstance();
    static void Destroy();

    // 1 selects frames, any other value text lines; one mode for every thread.
    void SetCommunicationProtocol(int mode);

    // Decodes one received chunk; a new list (the caller owns it and the
    // messages) of what the chunk completed, in order. Null only when memory
    // runs out.
    std::list<CMessage*>* CreateMessagesFromStream(unsigned char* bytes, int count);

    // Forgets whatever the calling thread's slot holds. A receive thread calls
    // it when it starts, since thread ids are reused.
    void ResetCurrentThreadSlot();
    // Gives the calling thread's slot back; a receive thread calls it when it
    // ends, so the slots serve any number of sessions over time.
    void ReleaseCurrentThreadSlot();

    // Creators: a new message owned by the caller, or null when memory runs out.
    CMessage* CreateCheckCom();
    CMessage* CreateFMSConfig();
    CMessage* CreateGetVersion();
    CMessage* CreateGetExtendedVersion();
    CMessage* CreateResetSV();
    CMessage* CreateSetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    CMessage* CreateSetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    CMessage* CreateRequestFMS1Message();
    CMessage* CreateRequestFMS2Message();
    CMessage* CreateRequestFMS3Message();
    CMessage* CreateRequestFMS4Message();
    CMessage* CreateRequestFMS6Message();
    CMessage* CreateRequestFMS7Message();
    CMessage* CreateRequestFMS8Message();
    CMessage* CreateRequestFMS12Message();
    CMessage* CreateRequestTrailerID();
    CMessage* CreateRequestCalibration();
    CMessage* CreateRequestDiagnostics();
    CMessage* CreateRequestGreenZone();
    CMessage* CreateSetCalibration(int first, int second);
    CMessage* CreateSetGreenZone(int first, int second);
    CMessage* CreateRequestTFU();
    CMessage* CreateRequestThresholds();
    CMessage* CreateSetThresholds(int first, int second, int third, int fourth, int fifth, int sixth);
    CMessage* CreateResetFMS4(int value1, int value2, int value3, int fuelUsedDuringIdle, int value5,
        int fuelUsedDuringPto, int value7, int value8, int value9, int value10, int value11, int value12, int value13,
        int value14);
    CMessage* CreateSetOdometer(int odometer);
    CMessage* CreateSetTachoKind(ETachoKind kind);
    CMessage* CreateSetFuel(int fuel);
    CMessage* CreateSetEngineHours(int engineHours);
    CMessage* CreateTFUConfig(CTFUConfig::ETFUvalue value);
    CMessage* CreateOdometerAll();
    CMessage* CreateResendPendingOnTacho();
    CMessage* CreateRemoteCompanyCardReady(char* atr, int count);
    CMessage* CreateCompanyCardToVUData(char* data, int count);
    CMessage* CreateRemoteDownloadDataRequest(CRemoteDownloadDataConfiguration* configuration);
    CMessage* CreateCloseRemoteAuthentication();
    CMessage* CreateRequestUpload();
    CMessage* CreateTransferDataOverview(int counter);
    CMessage* CreateTransferDataDay(int counter, CRemoteDownloadDataConfiguration* configuration);
    CMessage* CreateTransferDataPeriod(int counter, CRemoteDownloadDataConfiguration* configuration);
    CMessage* CreateTransferDataEvents(int counter);
    CMessage* CreateTransferDataSpeed(int counter);
    CMessage* CreateTransferDataTechnical(int counter);
    CMessage* CreateTransferDataCardDriverSlot(int counter);
    CMessage* CreateTransferDataCardCoDriverSlot(int counter);

private:
    using ParseFunction = CMessage* (*)(unsigned char* data, int count);
    // Makes a T and lets it parse the payload; null when it refuses.
    template <class T>
    static CMessage* Parse(unsigned char* data, int count);

    CMessageFactory();
    ~CMessageFactory();
    CMessageFactory(const CMessageFactory&) = delete;
    CMessageFactory& operator=(const CMessageFactory&) = delete;

    int ClaimSlot();
    void ClearSlot(int slot);
    void ProcessFrames(int slot, const unsigned char* bytes, int count, std::list<CMessage*>& messages);
    void ProcessLines(int slot, const unsigned char* bytes, int count, std::list<CMessage*>& messages);
    void CloseHeldFrame(int slot, int heldAtChunkStart, const unsigned char* chunk, int flagIndex,
        std::list<CMessage*>& messages);
    void Append(std::list<CMessage*>& messages, CMessage* message, const char* trace);

    // Decodes the content of one frame (frameMode) or one line.
    CMessage* CreateMessage(const unsigned char* bytes, int count, bool frameMode);
    CMessage* Recognise(unsigned char* payload, int count);
    CMessage* CreateFromCallback(unsigned char* data, int count, ParseFunction parse, const char* label);
    CMessage* LogUnparsableMessage(const unsigned char* data, int count, const char* label);

    unsigned int mThreadIds[SLOT_COUNT];
    int mNextSlot;
    unsigned char mPartial[SLOT_COUNT][SLOT_SIZE];
    int mPartialLength[SLOT_COUNT];
    bool mPending[SLOT_COUNT];
    // A frame or line outgrew its slot: bytes are skipped until the next
    // flag (frames) or CR LF (lines).
    bool mDropping[SLOT_COUNT];
    bool mDroppingAfterCR[SLOT_COUNT];
    // The mode the slot's held bytes were read in.
    int mSlotMode[SLOT_COUNT];
    std::atomic<int> mCommunicationProtocol;
    CCriticalSection mLock;

    static std::atomic<CMessageFactory*> mInstance;
};
