/*
 * Turns the byte chunks received from the box into message objects and also builds the messages to
 * be sent. CreateMessagesFromStream gives each receiving thread a slot that holds its unfinished
 * message between calls, since a chunk may end anywhere. ProcessFrames or ProcessLines cuts the
 * bytes into messages, CreateMessage undoes the framing, and Recognise picks the class whose Feed
 * parses the payload. The slots are shared state and are touched only under mLock, whereas the
 * Create methods for outgoing messages use neither slots nor lock. The caller owns the objects it
 * receives.
 */
#include "messages/CMessageFactory.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "messages/BoxReplies.h"
#include "base/CCRCnew.h"
#include "base/CLogger.h"
#include "platform/DebugOutput.h"
#include "messages/FmsReplies.h"
#include "messages/FrameEncoding.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "messages/RemoteTachoTransferMessages.h"
#include "base/SingletonInstance.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"

using FrameEncoding::ESCAPE;
using FrameEncoding::ESCAPED_ESCAPE;
using FrameEncoding::ESCAPED_FLAG;
using FrameEncoding::FLAG;

ZOLVEX_DEFINE_ALLOC(CMessageFactory)

std::atomic<CMessageFactory*> CMessageFactory::mInstance{nullptr};

namespace
{
const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;

std::string AsText(const unsigned char* data, int count)
{
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(count > 0 ? count : 0));
}

// Two digits per byte plus a terminator, so 3 bytes need 7 characters. The vector starts zeroed,
// and the result runs up to the first NUL.
std::string AsHex(const unsigned char* data, int count)
{
    std::vector<char> hex(static_cast<size_t>(count) * 2 + 1);
    HexDump(hex.data(), data, count);
    return hex.data();
}

void Log(const std::string& text)
{
    CLogger::GetInstance()->Log(text);
}

// Turns a failed allocation into a null pointer, so callers of the Create methods below must check
// the result. Other exceptions pass through.
template <class T, class... Arguments>
CMessage* Make(Arguments... arguments)
{
    try
    {
        return new T(arguments...);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace

// A thread id of 0 marks a free slot, so all slots start free. The braces only zero mSlotMode,
// hence the loop that sets the real starting mode.
CMessageFactory::CMessageFactory()
    : mThreadIds{}, mNextSlot(0), mPartial{}, mPartialLength{}, mPending{}, mDropping{}, mDroppingAfterCR{},
      mSlotMode{}, mCommunicationProtocol(FrameEncoding::FRAME_MODE)
{
    for (int& mode : mSlotMode)
        mode = FrameEncoding::FRAME_MODE;
}

// The CRC singleton fetched in CreateMessage ends together with the factory.
CMessageFactory::~CMessageFactory()
{
    CCRCnew::Destroy();
}

CMessageFactory* CMessageFactory::GetInstance()
{
    // The release store publishes the pointer after construction, so a thread that loads it with
    // acquire sees a finished factory.
    return GetOrCreateInstance(mInstance, [] {
        CMessageFactory* created = new CMessageFactory();
        mInstance.store(created, std::memory_order_release);
        return created;
    });
}

// No thread may still be using a pointer from GetInstance when this runs.
void CMessageFactory::Destroy()
{
    DestroyInstance(mInstance, [](CMessageFactory* instance) { delete instance; });
}

// Takes no lock. A call already decoding finishes in the mode it loaded, and each slot changes
// over on its next use. Any value other than FRAME_MODE selects lines.
void CMessageFactory::SetCommunicationProtocol(int mode)
{
    mCommunicationProtocol.store(mode);
}

// The caller owns both the list and the messages in it. Null or empty input gives an empty list.
// The result is null only when an exception strikes before the list exists, so callers must test
// for that.
std::list<CMessage*>* CMessageFactory::CreateMessagesFromStream(unsigned char* bytes, int count)
{
    std::list<CMessage*>* messages = nullptr;
    try
    {
        Log("CMessageFactory::CreateMessagesFromStream\n");
        Log(StringFormat("length = %d\n", count));
        messages = new std::list<CMessage*>();

        // Held until the chunk is fully decoded, because ClaimSlot on another thread could
        // otherwise take over the slot in the middle of it.
        CSingleLock lock(mLock);
        int slot = ClaimSlot();
        if (!bytes || count <= 0)
            return messages;
        int mode = mCommunicationProtocol.load();
        // Bytes held under the other framing would be misread, so a mode change discards the
        // unfinished message.
        if (mSlotMode[slot] != mode)
        {
            ClearSlot(slot);
            mSlotMode[slot] = mode;
        }
        if (mode == FrameEncoding::FRAME_MODE)
            ProcessFrames(slot, bytes, count, *messages);
        else
            ProcessLines(slot, bytes, count, *messages);
    }
    catch (const std::exception&)
    {
        // Out of memory while decoding: hand on what was complete.
    }
    return messages;
}

// Drops the unfinished message but leaves the slot with the thread, so the next chunk starts
// afresh. ReleaseCurrentThreadSlot also gives the slot up.
void CMessageFactory::ResetCurrentThreadSlot()
{
    unsigned int id = static_cast<unsigned int>(GetCurrentThreadIdValue());
    CSingleLock lock(mLock);
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (mThreadIds[slot] == id)
            ClearSlot(slot);
    }
}

// Meant for a thread that has finished receiving. Without it the slot stays assigned to that id
// until ClaimSlot has no free one left and reuses it.
void CMessageFactory::ReleaseCurrentThreadSlot()
{
    unsigned int id = static_cast<unsigned int>(GetCurrentThreadIdValue());
    CSingleLock lock(mLock);
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (mThreadIds[slot] == id)
        {
            mThreadIds[slot] = 0;
            ClearSlot(slot);
        }
    }
}

// Returns the slot of the calling thread, assigning one on first use. The caller must hold mLock.
int CMessageFactory::ClaimSlot()
{
    unsigned int id = static_cast<unsigned int>(GetCurrentThreadIdValue());
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (mThreadIds[slot] == id)
            return slot;
    }
    // A new thread takes the next free slot; only when more threads than
    // slots receive at once does it take the slot assigned longest ago.
    int slot = mNextSlot;
    // Searches from mNextSlot and wraps around: if that is 2, slot 2 is taken and slot 3 is free,
    // the thread gets 3. If no slot is free, slot keeps its starting value and the thread that
    // owned it loses its unfinished message.
    for (int step = 0; step < SLOT_COUNT; ++step)
    {
        int candidate = (mNextSlot + step) % SLOT_COUNT;
        if (mThreadIds[candidate] == 0)
        {
            slot = candidate;
            break;
        }
    }
    mNextSlot = (slot + 1) % SLOT_COUNT;
    mThreadIds[slot] = id;
    // The new owner must not inherit the partial message of the former one. The mode is left alone
    // because CreateMessagesFromStream compares it next.
    ClearSlot(slot);
    return slot;
}

// Setting the length to 0 is enough to forget the held bytes. The thread id and mode stay, so this
// alone does not free the slot.
void CMessageFactory::ClearSlot(int slot)
{
    mPartialLength[slot] = 0;
    mPending[slot] = false;
    mDropping[slot] = false;
    mDroppingAfterCR[slot] = false;
}

// A frame runs from one FLAG to the next and may span several calls. If one chunk is FLAG A B and
// the next is C FLAG, the slot holds FLAG A B in between, and the second call closes the frame
// with A B C.
void CMessageFactory::ProcessFrames(int slot, const unsigned char* bytes, int count, std::list<CMessage*>& messages)
{
    // The slot holds nothing, or an open frame from its opening flag on.
    unsigned char* held = mPartial[slot];
    int& length = mPartialLength[slot];
    // Kept for the merge log, which shows the part held before this chunk separately. mPending is
    // true only while the open frame began in an earlier chunk.
    const int heldAtChunkStart = length;
    mPending[slot] = length > 0;

    int i = 0;
    while (i < count)
    {
        const unsigned char* flag = static_cast<const unsigned char*>(std::memchr(bytes + i, FLAG, count - i));
        if (mDropping[slot] || length == 0)
        {
            // Outside a frame, bytes up to the next flag belong to no frame.
            if (!flag)
                return;
            i = static_cast<int>(flag - bytes);
            mDropping[slot] = false;
            mPending[slot] = false;
            held[0] = FLAG;
            length = 1;
            ++i;
            continue;
        }

        int end = flag ? static_cast<int>(flag - bytes) : count;
        // run counts the bytes up to the next flag or the end of the chunk. The opening flag
        // already in the slot counts towards SLOT_SIZE too.
        int run = end - i;
        // Tested before the copy so that the slot cannot overflow. An oversized frame is dropped
        // whole, and i stops on the flag, if there is one, so that the next pass opens a new frame
        // there.
        if (length + run > SLOT_SIZE)
        {
            length = 0;
            mPending[slot] = false;
            mDropping[slot] = true;
            i = end;
            continue;
        }
        std::memcpy(held + length, bytes + i, static_cast<size_t>(run));
        length += run;
        i = end;
        if (!flag)
            return;

        if (length == 1)
        {
            // A flag right after the opening flag: the first one closed
            // something else, this one opens the frame.
            mPending[slot] = false;
            // held[0] is already a flag and length stays 1, so only the input moves on.
            ++i;
            continue;
        }
        CloseHeldFrame(slot, heldAtChunkStart, bytes, i, messages);
        // Steps over the closing flag, which is not reused: the next frame needs an opening flag
        // of its own.
        ++i;
    }
}

// Passes the frame on without its opening flag; the closing one was never stored. Both branches
// decode the same bytes and differ only in what they log. flagIndex is the position of the closing
// flag in the chunk.
void CMessageFactory::CloseHeldFrame(int slot, int heldAtChunkStart, const unsigned char* chunk, int flagIndex,
    std::list<CMessage*>& messages)
{
    unsigned char* held = mPartial[slot];
    int length = mPartialLength[slot];
    // Cleared before anything that may throw, so a failure does not leave a closed frame in the
    // slot. The bytes themselves remain readable through held.
    mPartialLength[slot] = 0;
    if (mPending[slot])
    {
        mPending[slot] = false;
        Log("MERGE HAPPENED: " + AsText(held, heldAtChunkStart) + " and " + AsText(chunk, flagIndex + 1) + " become " +
            AsText(held, length) + static_cast<char>(FLAG) + "\n");
        Log("Raw HEX bytes merged: " + AsHex(held + 1, length - 1));
        Append(messages, CreateMessage(held + 1, length - 1, true), "push back message - 1");
    }
    else
    {
        Append(messages, CreateMessage(held + 1, length - 1, true), "push back message - 2");
    }
}

// A line ends at CR LF, and either byte alone is ordinary data. "$GZ,1,2" with its ending is held
// as 8 bytes including the CR and passed on as 7. An empty line has length 0, for which
// CreateMessage returns null.
void CMessageFactory::ProcessLines(int slot, const unsigned char* bytes, int count, std::list<CMessage*>& messages)
{
    unsigned char* held = mPartial[slot];
    int& length = mPartialLength[slot];
    const int heldAtChunkStart = length;
    mPending[slot] = length > 0;

    for (int j = 0; j < count; ++j)
    {
        unsigned char value = bytes[j];
        // The rest of an overlong line is skipped up to its CR LF. Whether the last byte was a CR
        // is kept in the slot, so the pair is found even when split between two chunks.
        if (mDropping[slot])
        {
            if (value == LF && mDroppingAfterCR[slot])
                mDropping[slot] = false;
            mDroppingAfterCR[slot] = value == CR;
            continue;
        }
        // Must come before the check for a full slot: the LF is not stored, so a line that fills
        // the slot exactly, CR included, still gets through.
        if (value == LF && length > 0 && held[length - 1] == CR)
        {
            int lineLength = length - 1;
            length = 0;
            if (mPending[slot])
            {
                mPending[slot] = false;
                Log("MERGE HAPPENED: " + AsText(held, heldAtChunkStart) + " and " + AsText(bytes, j + 1) + " become " +
                    AsText(held, lineLength + 1) + static_cast<char>(LF) + "\n");
                // With j == 0 the chunk began with the LF that was still missing, which the trace
                // text marks.
                Append(messages, CreateMessage(held, lineLength, false),
                    j == 0 ? "push back message - 0.2" : "push back message - 0");
            }
            else
            {
                Append(messages, CreateMessage(held, lineLength, false), "push back message - 0.1");
            }
            continue;
        }
        if (length == SLOT_SIZE)
        {
            length = 0;
            mPending[slot] = false;
            mDropping[slot] = true;
            // The byte that did not fit may itself be the CR of the line ending, so it has to be
            // remembered here.
            mDroppingAfterCR[slot] = value == CR;
            continue;
        }
        held[length++] = value;
    }
}

// Takes over the message. If logging or push_back throws, the message is deleted and the exception
// goes on to CreateMessagesFromStream, which returns the messages appended before it.
void CMessageFactory::Append(std::list<CMessage*>& messages, CMessage* message, const char* trace)
{
    if (!message)
        return;
    try
    {
        Log(trace);
        messages.push_back(message);
    }
    catch (...)
    {
        delete message;
        throw;
    }
}

// Lines go to Recognise as they are. Frames are first unescaped, then checked against the CRC in
// their last two bytes; a frame that fails either step yields null without a log entry.
CMessage* CMessageFactory::CreateMessage(const unsigned char* bytes, int count, bool frameMode)
{
    if (count <= 0)
        return nullptr;
    unsigned char payload[SLOT_SIZE];
    // Unescaping never lengthens the data, so this one check covers every write to payload below.
    if (count > SLOT_SIZE)
        return nullptr;
    int length = 0;
    if (!frameMode)
    {
        // The copy gives Feed, which takes a non-const pointer, a buffer of its own instead of the
        // slot.
        std::memcpy(payload, bytes, static_cast<size_t>(count));
        return Recognise(payload, count);
    }

    for (int i = 0; i < count; ++i)
    {
        if (bytes[i] != ESCAPE)
        {
            payload[length++] = bytes[i];
            continue;
        }
        // A broken escape can only come from a damaged frame: drop it like a bad CRC.
        if (i + 1 >= count)
            return nullptr;
        unsigned char next = bytes[++i];
        // Two received bytes become one: the pair 7D 5E stands for FLAG and 7D 5D for ESCAPE
        // itself. Any other byte after ESCAPE rejects the frame.
        if (next == ESCAPED_FLAG)
        {
            DebugOutput("Un-ESCAPING 7D-5E on index ");
            payload[length] = FLAG;
        }
        else if (next == ESCAPED_ESCAPE)
        {
            DebugOutput("Un-ESCAPING 7D-5D on index ");
            payload[length] = ESCAPE;
        }
        else
        {
            return nullptr;
        }
        DebugOutput(IntToString(length));
        DebugOutput("\n");
        ++length;
    }
    // Too short to contain a CRC. With exactly two bytes the payload is empty, and if the CRC
    // matches, Recognise logs it as such.
    if (length < 2)
        return nullptr;
    // The CRC covers the unescaped payload without its own two bytes, so it can only be computed
    // after the loop. It is sent high byte first: 0x1A2B must arrive as 1A 2B.
    length -= 2;
    unsigned int crc = CCRCnew::GetInstance()->Compute_crc(payload, static_cast<unsigned long>(length));
    if (payload[length] != ((crc >> 8) & 0xFF) || payload[length + 1] != (crc & 0xFF))
        return nullptr;
    return Recognise(payload, length);
}

// The unique_ptr deletes the object when Feed returns false or throws; release hands it to the
// caller only on success.
template <class T>
CMessage* CMessageFactory::Parse(unsigned char* data, int count)
{
    std::unique_ptr<T> message(new T());
    if (message->Feed(data, count))
        return message.release();
    return nullptr;
}

CMessage* CMessageFactory::CreateFromCallback(unsigned char* data, int count, ParseFunction parse, const char* label)
{
    CMessage* message = parse(data, count);
    if (!message)
        return LogUnparsableMessage(data, count, label);
    return message;
}

// Always returns null, so that a caller can log and give up in one return statement. The hex dump
// also shows what follows a NUL in the text.
CMessage* CMessageFactory::LogUnparsableMessage(const unsigned char* data, int count, const char* label)
{
    // The text stops at the first NUL, as the log writes it.
    std::string text = AsText(data, count);
    Log(StringFormat("!!!!!!!!! Message could not be parsed (%s): %s !!!!!!!!!\n", label, text.c_str()));
    Log(AsHex(data, count));
    return nullptr;
}

// Picks the class from the few bytes that tell the replies apart and leaves the check of the full
// prefix to its Feed. Every index into d is preceded by a test of n, so a new case needs one as
// well. Whatever matches no case is logged and gives null.
CMessage* CMessageFactory::Recognise(unsigned char* d, int n)
{
    auto parse = [&](ParseFunction function, const char* label) { return CreateFromCallback(d, n, function, label); };
    auto reject = [&](const char* label) { return LogUnparsableMessage(d, n, label); };

    if (n <= 0)
        return reject("message empty");
    if (d[0] != '$')
        return reject("unknown message (non-$)");
    if (n == 1)
        return reject("unknown message ($)");

    switch (d[1])
    {
    case 'F':
        // Only byte 4 tells the FMS replies apart.
        if (n < 5)
            return reject("$F");
        switch (d[4])
        {
        case '1':
            // "$FMS1" and "$FMS12" share byte 4, so the byte after it decides. A reply of just
            // five bytes counts as FMS1.
            if (n > 5 && d[5] == '2')
                return parse(&Parse<CFMS12Message>, "$FMS12");
            return parse(&Parse<CFMS1Message>, "$FMS1");
        case '2': return parse(&Parse<CFMS2Message>, "$FMS2");
        case '3': return parse(&Parse<CFMS3Message>, "$FMS3");
        case '4': return parse(&Parse<CFMS4Message>, "$FMS4");
        case '6': return parse(&Parse<CFMS6Message>, "$FMS6");
        case '7': return parse(&Parse<CFMS7Message>, "$FMS7");
        case '8': return parse(&Parse<CFMS8Message>, "$FMS8");
        case 'C': return parse(&Parse<CFMSConfigResponse>, "$FMSConfig");
        case 'T': return parse(&Parse<CFMSTriggersResponse>, "$FMSTriggers");
        default: return reject("$FMS");
        }
    // Case matters here: 'c' is the "$check" reply and 'C' the calibration.
    case 'c': return parse(&Parse<CComOK>, "$c");
    case 'C': return parse(&Parse<CCalibration>, "$C");
    case 'G': return parse(&Parse<CGreenZone>, "$G");
    case 'V': return parse(&Parse<CVersion>, "$V");
    case 'E': return parse(&Parse<CExtendedVersion>, "$E");
    case 'S':
        if (n == 2)
            return reject("$S");
        if (d[2] != ',')
            return reject("$S?");
        if (n == 3)
            return reject("$S,");
        // After "$S," the data are binary. 'q', 'u' and 'v' are 0x71, 0x75 and 0x76, each 0x40
        // above the codes 0x31, 0x35 and 0x36 that follow 0x7F in the negative responses below.
        switch (d[3])
        {
        case 'q':
            // Only byte 7, the code after $S,q 01 01 80, is examined.
            if (n < 8)
                return reject("Positive response");
            switch (d[7])
            {
            case 0x02: return parse(&Parse<CVUReady>, "VUReady");
            case 0x04: return parse(&Parse<CVUtoCompanyCardData>, "VUtoCCdata");
            case 0x06: return parse(&Parse<CRemoteAuthenticationSucceeded>, "VUAuthenticatinoSucceeded");
            case 0x08: return parse(&Parse<CRemoteDownloadAccessGranted>, "RemoteDownloadAccessGranted");
            case 0x0A: return parse(&Parse<CRemoteAuthenticationClosed>, "RemoteAuthenticationClosed");
            case 0x0C: return parse(&Parse<CAPDUError>, "APDUError");
            case 0x0E: return parse(&Parse<CAuthenticationError>, "AuthenticationError");
            case 0x10: return parse(&Parse<CTooManyAuthenticationErrors>, "TooManyAuthenticationErrors");
            default: return reject("Unknown positive response type");
            }
        case 'u': return parse(&Parse<CRequestUploadResponse>, "RequestUploadResponse");
        case 'v': return parse(&Parse<CTransferDataResponse>, "TransferDataResponse");
        case 0x7F:
            if (n == 4)
                return reject("$S,negResp");
            // Byte 4 names the service that was refused. Each known one needs at least one more
            // byte after it, hence the tests for n == 5.
            switch (d[4])
            {
            case 0x31:
                if (n == 5)
                    return reject("$S,negAuthResp");
                return parse(&Parse<CNegativeAuthenticationResponseVUtoRC>, "NegResponseAuth");
            case 0x35:
                if (n == 5)
                    return reject("$S,negDownResp");
                return parse(&Parse<CNegativeDownloadResponseVUtoRC>, "NegResponseDownload (SID = 35)");
            case 0x36:
                if (n == 5)
                    return reject("$S,negTransferDataResp");
                return parse(&Parse<CNegativeTransferDataResponseVUtoRC>, "NegResponseTransferData (SID = 36)");
            case 0x37:
                if (n == 5)
                    return reject("$S,negTransferExit");
                return parse(&Parse<CNegativeTransferExitResponseVUtoRC>, "NegResponseTransferExit (SID = 37)");
            default: return reject("$S,negative response");
            }
        default: return reject("unknown tacho message");
        }
    case 'Q':
        if (n < 3 || d[2] != 'v')
            return reject("unknown message ($x)");
        if (n == 3)
            return reject("$Qv");
        // Thresholds arrive as "$QvTh1," and diagnostics as "$QvDiag1,", so byte 3 is the first
        // that differs.
        if (d[3] == 'T')
            return parse(&Parse<CThresholds>, "$QvT");
        if (d[3] == 'D')
            return parse(&Parse<CDiagnostics>, "$QvD");
        return reject("QV?");
    case 'T':
        if (n == 2)
            return reject("$T");
        if (d[2] == 'r')
            return parse(&Parse<CTrailerID>, "$Tr");
        if (d[2] == 'F')
        {
            if (n < 4 || d[3] != 'U')
                return reject("$TF");
            if (n == 4)
                return reject("$TFU");
            // "$TFUALL," and "$TFUConfig,1" first differ at byte 4.
            if (d[4] == 'A')
                return parse(&Parse<CTFU>, "$TFUA");
            if (d[4] == 'C')
                return parse(&Parse<CTFUConfigResponse>, "$TFUC");
            return reject("$TF?");
        }
        return reject("$T?");
    case 'P': return parse(&Parse<CRequestPendingOnTacho>, "Pending request on tacho");
    default: return reject("unknown message ($x)");
    }
}

// The Create methods from here on only build the object; nothing is sent. The caller owns the
// result and gets null when memory runs out.
CMessage* CMessageFactory::CreateCheckCom() { return Make<CCheckCom>(); }
CMessage* CMessageFactory::CreateFMSConfig() { return Make<CFMSConfig>(); }
CMessage* CMessageFactory::CreateGetVersion() { return Make<CGetVersion>(); }
CMessage* CMessageFactory::CreateGetExtendedVersion() { return Make<CGetExtendedVersion>(); }
CMessage* CMessageFactory::CreateResetSV() { return Make<CResetSV>(); }

// The numbers have gaps: there is no value for 5 or for 9 to 11. All eight are plain ints, so the
// compiler would not notice two of them swapped.
CMessage* CMessageFactory::CreateSetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
{
    return Make<CSetFMS>(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12);
}

CMessage* CMessageFactory::CreateSetFMSTriggers(
    int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
{
    return Make<CSetFMSTriggers>(fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12);
}

CMessage* CMessageFactory::CreateRequestFMS1Message() { return Make<CRequestFMS1Message>(); }
CMessage* CMessageFactory::CreateRequestFMS2Message() { return Make<CRequestFMS2Message>(); }
CMessage* CMessageFactory::CreateRequestFMS3Message() { return Make<CRequestFMS3Message>(); }
CMessage* CMessageFactory::CreateRequestFMS4Message() { return Make<CRequestFMS4Message>(); }
CMessage* CMessageFactory::CreateRequestFMS6Message() { return Make<CRequestFMS6Message>(); }
CMessage* CMessageFactory::CreateRequestFMS7Message() { return Make<CRequestFMS7Message>(); }
CMessage* CMessageFactory::CreateRequestFMS8Message() { return Make<CRequestFMS8Message>(); }
CMessage* CMessageFactory::CreateRequestFMS12Message() { return Make<CRequestFMS12Message>(); }
CMessage* CMessageFactory::CreateRequestTrailerID() { return Make<CRequestTrailerID>(); }
CMessage* CMessageFactory::CreateRequestCalibration() { return Make<CRequestCalibration>(); }
CMessage* CMessageFactory::CreateRequestDiagnostics() { return Make<CRequestDiagnostics>(); }
CMessage* CMessageFactory::CreateRequestGreenZone() { return Make<CRequestGreenZone>(); }
CMessage* CMessageFactory::CreateSetCalibration(int first, int second) { return Make<CSetCalibration>(first, second); }
CMessage* CMessageFactory::CreateSetGreenZone(int first, int second) { return Make<CSetGreenZone>(first, second); }
CMessage* CMessageFactory::CreateRequestTFU() { return Make<CRequestTFU>(); }
CMessage* CMessageFactory::CreateRequestThresholds() { return Make<CRequestThresholds>(); }

CMessage* CMessageFactory::CreateSetThresholds(int first, int second, int third, int fourth, int fifth, int sixth)
{
    return Make<CSetThresholds>(first, second, third, fourth, fifth, sixth);
}

// Fourteen ints passed by position; only the fourth and sixth have telling names. Their order must
// match the constructor of CResetFMS4.
CMessage* CMessageFactory::CreateResetFMS4(int value1, int value2, int value3, int fuelUsedDuringIdle, int value5,
    int fuelUsedDuringPto, int value7, int value8, int value9, int value10, int value11, int value12, int value13,
    int value14)
{
    return Make<CResetFMS4>(value1, value2, value3, fuelUsedDuringIdle, value5, fuelUsedDuringPto, value7, value8,
        value9, value10, value11, value12, value13, value14);
}

CMessage* CMessageFactory::CreateSetOdometer(int odometer) { return Make<CSetOdometer>(odometer); }
CMessage* CMessageFactory::CreateSetTachoKind(ETachoKind kind) { return Make<CSetTachoKind>(kind); }
CMessage* CMessageFactory::CreateSetFuel(int fuel) { return Make<CSetFuel>(fuel); }
CMessage* CMessageFactory::CreateSetEngineHours(int engineHours) { return Make<CSetEngineHours>(engineHours); }
CMessage* CMessageFactory::CreateTFUConfig(CTFUConfig::ETFUvalue value) { return Make<CTFUConfig>(value); }
CMessage* CMessageFactory::CreateOdometerAll() { return Make<COdometerAll>(); }
CMessage* CMessageFactory::CreateResendPendingOnTacho() { return Make<CResendPendingOnTacho>(); }

// Pointer and count go to the constructor as given, with no check for null or a negative count
// here.
CMessage* CMessageFactory::CreateRemoteCompanyCardReady(char* atr, int count)
{
    return Make<CRemoteCompanyCardReady>(atr, count);
}

CMessage* CMessageFactory::CreateCompanyCardToVUData(char* data, int count)
{
    return Make<CCompanyCardToVUData>(data, count);
}

CMessage* CMessageFactory::CreateRemoteDownloadDataRequest(CRemoteDownloadDataConfiguration* configuration)
{
    return Make<CRemoteDownloadDataRequest>(configuration);
}

CMessage* CMessageFactory::CreateCloseRemoteAuthentication() { return Make<CCloseRemoteAuthentication>(); }
CMessage* CMessageFactory::CreateRequestUpload() { return Make<CRequestUpload>(); }
CMessage* CMessageFactory::CreateTransferDataOverview(int counter) { return Make<CTransferDataOverview>(counter); }

CMessage* CMessageFactory::CreateTransferDataDay(int counter, CRemoteDownloadDataConfiguration* configuration)
{
    return Make<CTransferDataDay>(counter, configuration);
}

CMessage* CMessageFactory::CreateTransferDataPeriod(int counter, CRemoteDownloadDataConfiguration* configuration)
{
    return Make<CTransferDataPeriod>(counter, configuration);
}

CMessage* CMessageFactory::CreateTransferDataEvents(int counter) { return Make<CTransferDataEvents>(counter); }
CMessage* CMessageFactory::CreateTransferDataSpeed(int counter) { return Make<CTransferDataSpeed>(counter); }
CMessage* CMessageFactory::CreateTransferDataTechnical(int counter) { return Make<CTransferDataTechnical>(counter); }

// Make deduces its argument types, so the cast passes the slot number on as an unsigned char
// instead of an int. 1 is the driver slot, and the co-driver method below passes 2.
CMessage* CMessageFactory::CreateTransferDataCardDriverSlot(int counter)
{
    return Make<CTransferDataCard>(counter, static_cast<unsigned char>(1));
}

CMessage* CMessageFactory::CreateTransferDataCardCoDriverSlot(int counter)
{
    return Make<CTransferDataCard>(counter, static_cast<unsigned char>(2));
}
