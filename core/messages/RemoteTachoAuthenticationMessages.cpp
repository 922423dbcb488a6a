/*
 * Builds the authentication requests and recognises their replies. A request grows through its
 * constructors: the base writes the common head, then the derived class appends a code byte and
 * its data. A reply works the other way round: Feed compares the received bytes with a fixed
 * prefix and, where there is something to keep, stores what follows. Request codes here are odd
 * (01, 03, 07, 09) and positive reply codes even (02 to 10 hex). Negative replies share
 * FeedNegative and ErrorText, which read and explain one response code.
 */
#include "messages/RemoteTachoAuthenticationMessages.h"

#include <algorithm>
#include <cstring>

#include "messages/CRemoteDownloadDataConfiguration.h"
#include "base/StringHelpers.h"

namespace
{
const unsigned char REQUEST_HEAD[] = {0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80};
// Has no terminating zero, so it must be turned into a string together with its size.
const unsigned char POSITIVE_HEAD[] = {0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80};
const unsigned char NEGATIVE_HEAD[] = {0x24, 0x53, 0x2C, 0x7F};
// Indexes 0 to 3 hold NEGATIVE_HEAD and index 4 the service id, which puts the response code at 5.
const unsigned char NEGATIVE_CODE_INDEX = 5;

const unsigned char SERVICE_AUTHENTICATION = 0x31;

struct SResponseCodeText
{
    unsigned char code;
    const char* text;
};

// Shared by the negative replies. A new code needs an entry here and a place in the list of each
// reply class that should explain it; otherwise ErrorText gives its fallback.
const SResponseCodeText RESPONSE_CODE_TEXTS[] = {
    {0x00, "none"},
    {0x10, "general reject"},
    {0x11, "service not supported"},
    {0x12, "subfunction not supported"},
    {0x13, "incorrect message length or invalid format"},
    {0x21, "busy repeat request"},
    {0x22, "conditions not correct"},
    {0x24, "request sequence error"},
    {0x31, "request out of range"},
    {0x71, "transfer data suspended"},
    {0x78, "request correctly received, response pending"},
    {0x7F, "service not supported in active session"},
};

// Adds binary bytes given as char, ignoring a missing buffer.
void AddCharBytes(CMessage& message, const char* data, int count)
{
    if (data && count > 0)
        message.AddBytes(reinterpret_cast<const unsigned char*>(data), count);
}
} // namespace

ZOLVEX_DEFINE_ALLOC(CRequestRCtoVU)

CRequestRCtoVU::CRequestRCtoVU()
{
    // Runs before the body of a derived constructor, so the code byte added there lands at index
    // 7, right behind this head.
    AddBytes(REQUEST_HEAD, sizeof(REQUEST_HEAD));
}

std::string CRequestRCtoVU::GetType()
{
    return "RequestRcToVu";
}

ZOLVEX_DEFINE_ALLOC(CPositiveResponseVUtoRC)

CPositiveResponseVUtoRC::CPositiveResponseVUtoRC()
    : mPrefix(reinterpret_cast<const char*>(POSITIVE_HEAD), sizeof(POSITIVE_HEAD))
{
}

std::string CPositiveResponseVUtoRC::GetPrefix()
{
    return mPrefix;
}

// The head has 7 bytes, so with the code at least 8 are needed. For code 0x02 the data must start
// 24 53 2C 71 01 01 80 02; bytes after that are not looked at.
bool CPositiveResponseVUtoRC::MatchesPrefix(unsigned char code, const unsigned char* data, int length)
{
    std::string prefix = GetPrefix() + static_cast<char>(code);
    if (!data || length < static_cast<int>(prefix.size()))
        return false;
    return CheckPrefix(prefix, data, length) == static_cast<int>(prefix.size());
}

ZOLVEX_DEFINE_ALLOC(CNegativeResponseVUtoRC)

CNegativeResponseVUtoRC::CNegativeResponseVUtoRC() : mResponseCode(0) {}

std::string CNegativeResponseVUtoRC::GetType()
{
    return "NegResponseVuToRc";
}

// Stays 0 until a Feed succeeds. ErrorText turns 0 into "none" when the class lists 0x00.
unsigned char CNegativeResponseVUtoRC::GetResponseCode()
{
    return mResponseCode;
}

// Example for service 0x31: 24 53 2C 7F 31 22 stores 0x22, which reads "conditions not correct".
// Refused data leave the earlier code in place.
bool CNegativeResponseVUtoRC::FeedNegative(unsigned char service, const unsigned char* data, int length)
{
    // Also makes the read at index 5 valid, since at least 6 bytes remain.
    if (!data || length <= NEGATIVE_CODE_INDEX)
        return false;
    std::string prefix(reinterpret_cast<const char*>(NEGATIVE_HEAD), sizeof(NEGATIVE_HEAD));
    prefix += static_cast<char>(service);
    if (CheckPrefix(prefix, data, length) != static_cast<int>(prefix.size()))
        return false;
    mResponseCode = data[NEGATIVE_CODE_INDEX];
    return true;
}

std::string CNegativeResponseVUtoRC::ErrorText(std::initializer_list<unsigned char> knownCodes)
{
    // The list decides first and the table only supplies the words. 0x71 is in the table, but a
    // class that does not list it still reports it as unknown.
    if (std::find(knownCodes.begin(), knownCodes.end(), mResponseCode) != knownCodes.end())
    {
        for (const SResponseCodeText& entry : RESPONSE_CODE_TEXTS)
        {
            if (entry.code == mResponseCode)
                return entry.text;
        }
    }
    return "unknown error (" + IntToString(mResponseCode) + ")";
}

ZOLVEX_DEFINE_ALLOC(CRemoteCompanyCardReady)

CRemoteCompanyCardReady::CRemoteCompanyCardReady(const char* atr, int count)
{
    AddByte(0x01);
    // With no buffer or a count of 0 the message ends at its code byte, 8 bytes in all.
    AddCharBytes(*this, atr, count);
}

std::string CRemoteCompanyCardReady::GetType()
{
    return "RemComCardReady";
}

ZOLVEX_DEFINE_ALLOC(CCompanyCardToVUData)

CCompanyCardToVUData::CCompanyCardToVUData(const char* data, int count)
{
    AddByte(0x03);
    AddCharBytes(*this, data, count);
}

std::string CCompanyCardToVUData::GetType()
{
    return "CcToVuData";
}

ZOLVEX_DEFINE_ALLOC(CRemoteDownloadDataRequest)

CRemoteDownloadDataRequest::CRemoteDownloadDataRequest(CRemoteDownloadDataConfiguration* configuration)
{
    AddByte(0x07);
    // Without a configuration the request is just the head and 0x07.
    if (!configuration)
        return;
    unsigned char* request = nullptr;
    int length = 0;
    configuration->Serialize(request, length);
    if (request)
        AddBytes(request, length);
    // Serialize's array is owned here. AddBytes has already run, and delete[] on a null pointer
    // does nothing.
    delete[] request;
}

std::string CRemoteDownloadDataRequest::GetType()
{
    return "RemoteDownDataReq";
}

ZOLVEX_DEFINE_ALLOC(CCloseRemoteAuthentication)

CCloseRemoteAuthentication::CCloseRemoteAuthentication()
{
    // Completes the message: 24 54 2C 31 01 01 80 09.
    AddByte(0x09);
}

std::string CCloseRemoteAuthentication::GetType()
{
    return "CloseRemAuth";
}

ZOLVEX_DEFINE_ALLOC(CResendPendingOnTacho)

CResendPendingOnTacho::CResendPendingOnTacho()
{
    // Derives from CMessage directly, so no authentication head precedes these four bytes.
    const unsigned char resend[] = {0x24, 0x52, 0x2C, 0x31};
    AddBytes(resend, sizeof(resend));
}

std::string CResendPendingOnTacho::GetType()
{
    return "ResendPendingOnTacho";
}

// Feed stores nothing: its true result is all such a reply tells. Because the codes differ, no two
// of these classes accept the same data.
#define ZOLVEX_DEFINE_POSITIVE_REPLY(Name, code, type)   \
    ZOLVEX_DEFINE_ALLOC(Name)                            \
    std::string Name::GetType() { return type; }         \
    bool Name::Feed(unsigned char* data, int length) { return MatchesPrefix(code, data, length); }

ZOLVEX_DEFINE_POSITIVE_REPLY(CVUReady, 0x02, "VuReady")
ZOLVEX_DEFINE_POSITIVE_REPLY(CRemoteAuthenticationSucceeded, 0x06, "RemAuthSuc")
ZOLVEX_DEFINE_POSITIVE_REPLY(CRemoteDownloadAccessGranted, 0x08, "RemDownAccessGranted")
ZOLVEX_DEFINE_POSITIVE_REPLY(CRemoteAuthenticationClosed, 0x0A, "RemAuthClosed")
ZOLVEX_DEFINE_POSITIVE_REPLY(CAPDUError, 0x0C, "ApduErr")
ZOLVEX_DEFINE_POSITIVE_REPLY(CAuthenticationError, 0x0E, "AuthErr")
ZOLVEX_DEFINE_POSITIVE_REPLY(CTooManyAuthenticationErrors, 0x10, "TooManyAuthErrors")

#undef ZOLVEX_DEFINE_POSITIVE_REPLY

ZOLVEX_DEFINE_ALLOC(CVUtoCompanyCardData)

CVUtoCompanyCardData::CVUtoCompanyCardData() : mData(nullptr), mDataLength(0) {}

// The pointer must be null before the assignment, which frees whatever mData holds.
CVUtoCompanyCardData::CVUtoCompanyCardData(const CVUtoCompanyCardData& other)
    : CPositiveResponseVUtoRC(other), mData(nullptr), mDataLength(0)
{
    *this = other;
}

CVUtoCompanyCardData& CVUtoCompanyCardData::operator=(const CVUtoCompanyCardData& other)
{
    if (this == &other)
        return *this;
    CPositiveResponseVUtoRC::operator=(other);
    // Copies before freeing the old array, so a failed allocation leaves this object's data
    // intact.
    unsigned char* copy = other.mData ? new unsigned char[other.mDataLength] : nullptr;
    if (copy && other.mDataLength > 0)
        std::memcpy(copy, other.mData, static_cast<size_t>(other.mDataLength));
    delete[] mData;
    mData = copy;
    mDataLength = other.mDataLength;
    return *this;
}

CVUtoCompanyCardData::~CVUtoCompanyCardData()
{
    delete[] mData;
}

std::string CVUtoCompanyCardData::GetType()
{
    return "VuToComCardDdata";
}

// Example: 12 received bytes lose the 8-byte head and leave 4 to store. Exactly 8 bytes are
// accepted too and give a length of 0. The object can be fed again, as the former array is freed.
bool CVUtoCompanyCardData::Feed(unsigned char* data, int length)
{
    if (!MatchesPrefix(0x04, data, length))
        return false;
    int head = static_cast<int>(mPrefix.size()) + 1;
    delete[] mData;
    mDataLength = length - head;
    mData = new unsigned char[mDataLength];
    if (mDataLength > 0)
        std::memcpy(mData, data + head, static_cast<size_t>(mDataLength));
    return true;
}

// Even without data the result is a real, zero-length array, so the caller has something to free
// in that case too.
unsigned char* CVUtoCompanyCardData::GetData()
{
    unsigned char* copy = new unsigned char[mDataLength > 0 ? mDataLength : 0];
    if (mData && mDataLength > 0)
        std::memcpy(copy, mData, static_cast<size_t>(mDataLength));
    return copy;
}

int CVUtoCompanyCardData::GetDataLength()
{
    return mDataLength;
}

ZOLVEX_DEFINE_ALLOC(CNegativeAuthenticationResponseVUtoRC)

std::string CNegativeAuthenticationResponseVUtoRC::GetType()
{
    return "NegAuthRespVuToRc";
}

bool CNegativeAuthenticationResponseVUtoRC::Feed(unsigned char* data, int length)
{
    return FeedNegative(SERVICE_AUTHENTICATION, data, length);
}

std::string CNegativeAuthenticationResponseVUtoRC::GetErrorText()
{
    // Leaves out 0x71, so that code gets the "unknown error" text here.
    return ErrorText({0x00, 0x10, 0x11, 0x12, 0x13, 0x21, 0x22, 0x24, 0x31, 0x78, 0x7F});
}

ZOLVEX_DEFINE_ALLOC(CRequestPendingOnTacho)

std::string CRequestPendingOnTacho::GetType()
{
    return "RequestPendingOnTacho";
}

// Only the first two bytes count; anything behind them is ignored. Null or shorter data are
// refused before memcmp reads them.
bool CRequestPendingOnTacho::Feed(unsigned char* data, int length)
{
    const unsigned char pending[] = {0x24, 0x50};
    return data && length >= static_cast<int>(sizeof(pending)) && std::memcmp(data, pending, sizeof(pending)) == 0;
}
