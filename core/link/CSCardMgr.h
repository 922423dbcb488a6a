#pragma once
// The library's one access point to the company card in a PC/SC reader:
// lists readers, connects, cold-resets and exchanges APDUs as hex text.
#include <winscard.h>

#include <list>
#include <string>

#include "link/PcscFunctions.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

struct SReaderName
{
    enum { MAX_LENGTH = 259 };
    char name[MAX_LENGTH + 1];
};

class ZOLVEX_API CSCardMgr
{
    ZOLVEX_DECLARE_ALLOC
public:
    enum TransmissionProtocol { T_DEFAULT = 0, T_0 = 1, T_1 = 2 };
    enum { ATR_TEXT_SIZE = 67, MAX_RESPONSE_BYTES = 258 };

    static CSCardMgr* GetInstance();
    static void Destroy();

    CSCardMgr(const CSCardMgr& other);
    CSCardMgr& operator=(const CSCardMgr& other);

    // All return 1 on success, 0 on failure.
    int SCardGetPcscList(int showMessage);
    int SCardOpen(int index);
    int SCardClose();
    int SCardReOpen();
    // atrHex: at least 67 bytes.
    int SCardReset(char* atrHex);
    // response: room for twice the response length plus one (513 bytes at most).
    int SCardTransmit(char* apdu, char* response, unsigned int* statusWord);
    // As SCardTransmit, with SW1 SW2 kept at the end of the response text.
    int SCardTransmit_Constru(char* apdu, char* response, unsigned int* statusWord);
    void SetTransmissionProtocol(TransmissionProtocol protocol);
    int GetWinTransmissionProtocol();
    // A copy of the last error text, taken under the card lock.
    std::string GetErrorText();

    std::list<SReaderName> mReaderList;
    char mErrorText[1024];

protected:
    CSCardMgr();
    explicit CSCardMgr(const SPcscFunctions& functions);
    virtual ~CSCardMgr();

    int SCardReOpenWithReset();
    void LogCurrentTransmissionProtocol(std::string operation);

    static CSCardMgr* mInstance;

    LONG mLastResult = 0;
    int mReaderIndex = 0;
    char mReaderBuffer[1024];
    DWORD mReaderBufferLength = sizeof mReaderBuffer;
    DWORD mActiveProtocol = 0;
    SCARDCONTEXT mContext = 0;
    SCARDHANDLE mCard = 0;
    TransmissionProtocol mTransmissionProtocol = T_DEFAULT;

private:
    void SetErrorText(const std::string& text);
    // The listing under the card lock; message, when given, receives the text
    // of a box to show.
    int ListReaders(std::string* message);
    int Transmit(char* apdu, char* response, unsigned int* statusWord, bool keepStatusWord);
    LONG ConnectReader(const char* name, DWORD protocols);

    SPcscFunctions mPcsc;
    // Serialises every card operation: the GUI's reader choice and an
    // authentication's exchange never interleave.
    CCriticalSection mLock;
};
