/*
 * Gives the program access to smart cards through PC/SC, with commands and answers passed as hex
 * text. SCardGetPcscList fills the reader list, SCardOpen connects to one entry by its index, and
 * the transmit methods then use the stored card handle and active protocol. Methods return 1 for
 * success and 0 for failure. The handles, the list and the error text are shared state under
 * mLock, which must be recursive because methods call each other while holding it.
 */
#include "link/CSCardMgr.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "base/CLogger.h"
#include "platform/DebugOutput.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"
#include "link/LinkLog.h"

ZOLVEX_DEFINE_ALLOC(CSCardMgr)

CSCardMgr* CSCardMgr::mInstance = nullptr;

namespace
{
// A local static is built on first use, so the lock is ready even if GetInstance is called while
// other globals are still being initialised.
std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}

// PC/SC results are 32-bit codes, whatever the width of LONG.
unsigned int Code(LONG result)
{
    // Where LONG is 64 bits wide, a negative code may arrive as 0xFFFFFFFF8010000C; the mask
    // leaves 0x8010000C, which fits the 8 hex digits of the error texts.
    return static_cast<unsigned int>(static_cast<unsigned long>(result) & 0xFFFFFFFFul);
}
} // namespace

CSCardMgr* CSCardMgr::GetInstance()
{
    std::lock_guard<std::mutex> guard(InstanceLock());
    if (!mInstance)
        mInstance = new CSCardMgr();
    return mInstance;
}

// Pointers handed out earlier are invalid afterwards. The next GetInstance builds a new object
// whose reader list has to be filled again.
void CSCardMgr::Destroy()
{
    std::lock_guard<std::mutex> guard(InstanceLock());
    delete mInstance;
    mInstance = nullptr;
}

CSCardMgr::CSCardMgr() : CSCardMgr(SystemPcscFunctions()) {}

// Takes the PC/SC calls as a table, so the class can run on other functions than the system's.
CSCardMgr::CSCardMgr(const SPcscFunctions& functions) : mPcsc(functions)
{
    std::memset(mErrorText, 0, sizeof mErrorText);
    std::memset(mReaderBuffer, 0, sizeof mReaderBuffer);
    SetErrorText("No error.");
}

CSCardMgr::~CSCardMgr()
{
    mReaderList.clear();
}

CSCardMgr::CSCardMgr(const CSCardMgr& other)
{
    *this = other;
}

CSCardMgr& CSCardMgr::operator=(const CSCardMgr& other)
{
    // Besides saving work, this keeps memcpy from being given the same buffer as source and
    // target.
    if (this == &other)
        return *this;
    CSingleLock lockOther(const_cast<CCriticalSection&>(other.mLock));
    CSingleLock lock(mLock);
    mReaderList = other.mReaderList;
    std::memcpy(mErrorText, other.mErrorText, sizeof mErrorText);
    mLastResult = other.mLastResult;
    mReaderIndex = other.mReaderIndex;
    std::memcpy(mReaderBuffer, other.mReaderBuffer, sizeof mReaderBuffer);
    mReaderBufferLength = other.mReaderBufferLength;
    mActiveProtocol = other.mActiveProtocol;
    // The handles are copied as plain values: both objects then refer to the same PC/SC context
    // and card, and a disconnect through one ends the connection for the other.
    mContext = other.mContext;
    mCard = other.mCard;
    mTransmissionProtocol = other.mTransmissionProtocol;
    mPcsc = other.mPcsc;
    return *this;
}

void CSCardMgr::SetErrorText(const std::string& text)
{
    // Longer texts are cut so that the terminating zero still fits.
    const std::size_t count = std::min(text.size(), sizeof mErrorText - 1);
    std::memcpy(mErrorText, text.data(), count);
    mErrorText[count] = '\0';
}

// Returns a copy taken under the lock. Success does not reset the text, so it describes the last
// failure that set one, which may be older than the last call.
std::string CSCardMgr::GetErrorText()
{
    CSingleLock lock(mLock);
    return std::string(mErrorText);
}

int CSCardMgr::SCardGetPcscList(int showMessage)
{
    // Filled when listing the readers fails and showMessage is 1. A context that cannot be
    // established returns 0 without a message box.
    std::string message;
    const int result = ListReaders(showMessage == 1 ? &message : nullptr);
    // Shown after the lock is released: an open box must not hold up an
    // authentication on another thread.
    if (!message.empty())
        ShowMessageBox(message);
    return result;
}

// If no context can be established, the old context and list stay in use. If listing fails, the
// new context is kept and the old list remains, since it is cleared only after a successful read.
int CSCardMgr::ListReaders(std::string* message)
{
    CSingleLock lock(mLock);
    SCARDCONTEXT context = 0;
    mLastResult = mPcsc.EstablishContext(SCARD_SCOPE_USER, &context);
    if (mLastResult != SCARD_S_SUCCESS)
    {
        SetErrorText(StringFormat("Function SCardEstablishContext returned 0x%08X error code.", Code(mLastResult)));
        return 0;
    }
    // The previous context is kept while a card handle may still use it.
    if (mContext != 0 && mCard == 0)
        mPcsc.ReleaseContext(mContext);
    mContext = context;

    // In and out value: the buffer size goes in and the used length comes back. It must be set
    // before each call, or the length of the last result would limit this one.
    mReaderBufferLength = sizeof mReaderBuffer;
    mLastResult = mPcsc.ListReaders(mContext, mReaderBuffer, &mReaderBufferLength);
    if (mLastResult != SCARD_S_SUCCESS)
    {
        SetErrorText(StringFormat("No SCard reader available. (%x)", Code(mLastResult)));
        if (message)
            *message = mErrorText;
        return 0;
    }

    mReaderList.clear();
    // The buffer holds names that each end in a zero, with one more zero at the end. For "A", 0,
    // "BC", 0, 0 the length is 6: names are read at positions 0 and 2, and position 5 ends the
    // loop.
    const std::size_t length = std::min<std::size_t>(mReaderBufferLength, sizeof mReaderBuffer);
    std::size_t position = 0;
    while (position + 1 < length)
    {
        const char* name = mReaderBuffer + position;
        const std::size_t nameLength = strnlen(name, length - position);
        // A name too long for an entry could never be connected to: skipped.
        if (nameLength > 0 && nameLength <= SReaderName::MAX_LENGTH)
        {
            // The entry starts zeroed, which supplies the terminator that memcpy does not copy.
            // Skipped names get no entry, so an index counts the kept names and not those PC/SC
            // reported.
            SReaderName entry{};
            std::memcpy(entry.name, name, nameLength);
            mReaderList.push_back(entry);
        }
        position += nameLength + 1;
    }
    return 1;
}

// Stores the handle and protocol only on success, so a failed try leaves the former values for the
// caller's next attempt. Shared mode lets other programs connect to the card too.
LONG CSCardMgr::ConnectReader(const char* name, DWORD protocols)
{
    SCARDHANDLE card = 0;
    DWORD active = 0;
    const LONG result = mPcsc.Connect(mContext, name, SCARD_SHARE_SHARED, protocols, &card, &active);
    if (result == SCARD_S_SUCCESS)
    {
        mCard = card;
        mActiveProtocol = active;
    }
    return result;
}

// Tries the wanted protocol first, then either protocol on a mismatch. If the service or context
// was lost, it makes a new context and connects once more. The index counts from 0 in the list
// last read.
int CSCardMgr::SCardOpen(int index)
{
    DebugOutput("CSCardMgr::SCardOpen - 1\n");
    CSingleLock lock(mLock);
    if (index < 0 || static_cast<std::size_t>(index) >= mReaderList.size())
    {
        SetErrorText("Index out of bound.");
        return 0;
    }
    // Kept even if connecting fails, so that SCardReOpen can try the same reader again.
    mReaderIndex = index;
    auto entry = mReaderList.begin();
    std::advance(entry, index);
    const std::string name(entry->name);

    LogCurrentTransmissionProtocol("Open SCARD");
    // A context lost with the service while it was down is made again first.
    if (mContext == 0)
    {
        SCARDCONTEXT context = 0;
        if (mPcsc.EstablishContext(SCARD_SCOPE_USER, &context) == SCARD_S_SUCCESS)
            mContext = context;
    }
    Log("CSCardMgr::SCardOpen - 1.1\n");
    LONG result = ConnectReader(name.c_str(), static_cast<DWORD>(GetWinTransmissionProtocol()));
    Log("CSCardMgr::SCardOpen - 1.2\n");
    mLastResult = result;
    if (result == SCARD_E_PROTO_MISMATCH)
    {
        Log("***** CSCardMgr::SCardOpen - Protocol mismatch --> opening with T=0 | T=1 *****\n");
        result = ConnectReader(name.c_str(), SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
        mLastResult = result;
    }
    Log("CSCardMgr::SCardOpen - 1.3\n");
    if (result == SCARD_S_SUCCESS)
    {
        Log("CSCardMgr::SCardOpen - 2\n");
        return 1;
    }
    // pcsc-lite reports a daemon that went away as "no service", and a
    // context that did not outlive a restarted daemon as an invalid handle.
    if (result == SCARD_E_SERVICE_STOPPED || result == SCARD_E_NO_SERVICE || result == SCARD_E_INVALID_HANDLE)
    {
        Log("CSCardMgr::SCardOpen - 3\n");
        if (mContext != 0)
            mPcsc.ReleaseContext(mContext);
        // Cleared before the new attempt: if that fails, the released context is not used again
        // and the next SCardOpen establishes one first.
        mContext = 0;
        SCARDCONTEXT context = 0;
        const LONG established = mPcsc.EstablishContext(SCARD_SCOPE_USER, &context);
        if (established == SCARD_S_SUCCESS)
            mContext = context;
        else
        {
            Log("CSCardMgr::SCardOpen - 4\n");
            SetErrorText(StringFormat("Cannot establish context to this reader(Err: 0x%08x)\n", Code(established)));
            Log(mErrorText);
        }
        Log("CSCardMgr::SCardOpen - 5\n");
        result = ConnectReader(name.c_str(), static_cast<DWORD>(GetWinTransmissionProtocol()));
        mLastResult = result;
        Log("CSCardMgr::SCardOpen - 6\n");
        if (result == SCARD_S_SUCCESS)
        {
            Log("CSCardMgr::SCardOpen - 7\n");
            return 1;
        }
    }
    Log("CSCardMgr::SCardOpen - 8\n");
    SetErrorText(StringFormat("Cannot connect to this reader(Err: 0x%08x)\n", Code(result)));
    DebugOutput(mErrorText);
    Log(mErrorText);
    Log("CSCardMgr::SCardOpen - 9\n");
    return 0;
}

int CSCardMgr::SCardClose()
{
    CSingleLock lock(mLock);
    if (mCard != 0)
    {
        mPcsc.Disconnect(mCard, SCARD_EJECT_CARD);
        // With the handle at 0, the next ListReaders may release the old context. mReaderIndex
        // stays, as SCardReOpen needs it.
        mCard = 0;
    }
    return 1;
}

int CSCardMgr::SCardReOpen()
{
    // Held across both calls, so no other thread can use the card between closing and opening.
    CSingleLock lock(mLock);
    SCardClose();
    return SCardOpen(mReaderIndex);
}

int CSCardMgr::SCardReOpenWithReset()
{
    CSingleLock lock(mLock);
    SCardClose();
    char atr[ATR_TEXT_SIZE] = {};
    return SCardReset(atr);
}

// Powers the card down and up on the existing handle, then reads its ATR as hex text into atrHex.
// The result is 1 only if the ATR was read as well, so 0 can also follow a reset that took place.
int CSCardMgr::SCardReset(char* atrHex)
{
    CSingleLock lock(mLock);
    Log("CSCardMgr::SCardReset - 1\n");
    LogCurrentTransmissionProtocol("Reset SCARD");
    DWORD active = 0;
    LONG result = mPcsc.Reconnect(mCard, SCARD_SHARE_SHARED, static_cast<DWORD>(GetWinTransmissionProtocol()),
                                  SCARD_UNPOWER_CARD, &active);
    mLastResult = result;
    if (result == SCARD_E_PROTO_MISMATCH)
    {
        Log("***** CSCardMgr::SCardReset - Protocol mismatch --> resetting with T=0 | T=1 *****\n");
        result = mPcsc.Reconnect(mCard, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_UNPOWER_CARD,
                                 &active);
        mLastResult = result;
    }
    if (result != SCARD_S_SUCCESS)
    {
        Log("CSCardMgr::SCardReset - 2\n");
        return 0;
    }
    // The next transmit's header must name the protocol the card now speaks.
    mActiveProtocol = active;

    Log("CSCardMgr::SCardReset - 3\n");
    if (mReaderIndex < 0 || static_cast<std::size_t>(mReaderIndex) >= mReaderList.size())
        return 0;

    Log("CSCardMgr::SCardReset - 4\n");
    char readerName[SReaderName::MAX_LENGTH + 1] = {};
    DWORD readerLength = sizeof readerName;
    DWORD state = 0;
    DWORD protocol = 0;
    BYTE atr[40] = {};
    DWORD atrLength = sizeof atr;
    result = mPcsc.Status(mCard, readerName, &readerLength, &state, &protocol, atr, &atrLength);
    Log("CSCardMgr::SCardReset - 5\n");
    Log("CSCardMgr::SCardReset - 6\n");
    // The length is checked before the dump, which bounds the text written into the caller's
    // buffer.
    if (result != SCARD_S_SUCCESS || !atrHex || atrLength > MAX_ATR_SIZE)
    {
        Log("CSCardMgr::SCardReset - 7\n");
        return 0;
    }
    Log("CSCardMgr::SCardReset - 8\n");
    HexDump(atrHex, atr, static_cast<int>(atrLength));
    Log("CSCardMgr::SCardReset - 9\n");
    return 1;
}

int CSCardMgr::SCardTransmit(char* apdu, char* response, unsigned int* statusWord)
{
    return Transmit(apdu, response, statusWord, false);
}

int CSCardMgr::SCardTransmit_Constru(char* apdu, char* response, unsigned int* statusWord)
{
    return Transmit(apdu, response, statusWord, true);
}

// Sends one command given as hex text. The response and status word are written only when the
// result is 1.
int CSCardMgr::Transmit(char* apdu, char* response, unsigned int* statusWord, bool keepStatusWord)
{
    if (!apdu || !response || !statusWord)
        return 0;
    CSingleLock lock(mLock);
    const int textLength = static_cast<int>(std::strlen(apdu));
    // Two digits make a byte, so "00A40400" sends 4 bytes, and an odd last digit is not sent. The
    // spare byte keeps the buffer from being empty for an empty text.
    std::vector<unsigned char> command(static_cast<std::size_t>(textLength / 2) + 1);
    HexToBytes(command.data(), apdu, textLength);

    // Applies a protocol chosen since the card was opened: with T_1 set and T=0 active, the card
    // is reopened first. The header below then names the protocol the connection really got.
    if (static_cast<DWORD>(GetWinTransmissionProtocol()) != mActiveProtocol)
        SCardReOpen();

    SCARD_IO_REQUEST header{};
    header.dwProtocol = mActiveProtocol;
    header.cbPciLength = sizeof header;
    unsigned char received[MAX_RESPONSE_BYTES];
    DWORD receivedLength = sizeof received;
    const LONG result = mPcsc.Transmit(mCard, &header, command.data(), static_cast<DWORD>(textLength / 2), received,
                                       &receivedLength);
    if (result != SCARD_S_SUCCESS)
    {
        SetErrorText(StringFormat("SCardTransmit.Error(0x%08X): %s", Code(result), apdu));
        return 0;
    }
    // Fewer than 2 bytes hold no status word, and the unsigned subtraction below would wrap to a
    // huge length.
    if (receivedLength < 2 || receivedLength > sizeof received)
        return 0;
    // For the bytes 12 34 90 00, SCardTransmit returns the text of 12 34 and SCardTransmit_Constru
    // that of all four. Both set the status word to 0x90 * 256 + 0x00 = 0x9000.
    const int shown = static_cast<int>(keepStatusWord ? receivedLength : receivedLength - 2);
    HexDump(response, received, shown);
    *statusWord = received[receivedLength - 2] * 256u + received[receivedLength - 1];
    return 1;
}

// Just stores the choice, and T_DEFAULT leaves the current one. It takes effect at the next open,
// reset or transmit.
void CSCardMgr::SetTransmissionProtocol(TransmissionProtocol protocol)
{
    CSingleLock lock(mLock);
    if (protocol != T_DEFAULT)
        mTransmissionProtocol = protocol;
}

int CSCardMgr::GetWinTransmissionProtocol()
{
    CSingleLock lock(mLock);
    return mTransmissionProtocol == T_1 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
}

// Shows the wanted protocol, which can differ from mActiveProtocol after a fallback.
void CSCardMgr::LogCurrentTransmissionProtocol(std::string operation)
{
    const std::string banner = "\n\n*********************************    " + operation + ": " +
                               (GetWinTransmissionProtocol() == SCARD_PROTOCOL_T1 ? "PROTOCOL T1" : "PROOCOL T0") +
                               "       *********************************\n\n";
    DebugOutput(banner);
    Log(banner);
}
