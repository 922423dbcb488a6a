/*
 * Builds the upload and transfer requests and takes their replies apart. CTransferData writes the
 * head and a block counter, and its derived constructors append the TRTP byte and any argument, so
 * the order of base and derived construction is the byte order on the wire. CTransferDataResponse
 * reads the same counter layout back and keeps its own copy of the data after the TRTP byte. The
 * negative replies differ only in the service id they accept and the codes they can explain.
 */
#include "messages/RemoteTachoTransferMessages.h"

#include <cstdint>
#include <cstring>

#include "messages/CRemoteDownloadDataConfiguration.h"

namespace
{
// A negative reply names the refused service at index 4, and these ids decide which class accepts
// it. Example: 24 53 2C 7F 36 and a code belongs to the transfer-data class.
const unsigned char SERVICE_REQUEST_UPLOAD = 0x35;
const unsigned char SERVICE_TRANSFER_DATA = 0x36;
const unsigned char SERVICE_TRANSFER_EXIT = 0x37;

const unsigned char TRTP_OVERVIEW = 0x01;
const unsigned char TRTP_ACTIVITIES = 0x02;
const unsigned char TRTP_EVENTS = 0x03;
const unsigned char TRTP_SPEED = 0x04;
const unsigned char TRTP_TECHNICAL = 0x05;
const unsigned char TRTP_CARD = 0x06;

// "$S,v", two counter bytes and the TRTP byte.
const unsigned char TRANSFER_REPLY_HEAD[] = {0x24, 0x53, 0x2C, 0x76};
// 4 head bytes, 2 counter bytes and 1 TRTP byte; a reply of just this size is valid and carries no
// data.
const int TRANSFER_REPLY_MIN = 7;
} // namespace

ZOLVEX_DEFINE_ALLOC(CRequestUpload)

CRequestUpload::CRequestUpload()
{
    // A fixed 14-byte request: nothing from the counter or a configuration goes into it.
    const unsigned char request[] = {0x24, 0x54, 0x2C, 0x35, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    AddBytes(request, sizeof(request));
}

std::string CRequestUpload::GetType()
{
    return "Request-Upload";
}

ZOLVEX_DEFINE_ALLOC(CRequestUploadResponse)

std::string CRequestUploadResponse::GetType()
{
    return "RequestUploadResponse";
}

bool CRequestUploadResponse::Feed(unsigned char* data, int length)
{
    // The whole prefix must be there: a shorter reply is no grant.
    const std::string prefix("\x24\x53\x2C\x75\x10\xFF", 6);
    // 0x75 is the request's service id 0x35 plus 0x40. Null and short data are ruled out before
    // CheckPrefix is called; extra bytes after the prefix do no harm.
    return data && length >= static_cast<int>(prefix.size()) &&
           CheckPrefix(prefix, data, length) == static_cast<int>(prefix.size());
}

ZOLVEX_DEFINE_ALLOC(CTransferData)

CTransferData::CTransferData(int counter)
{
    const unsigned char head[] = {0x24, 0x54, 0x2C, SERVICE_TRANSFER_DATA};
    AddBytes(head, sizeof(head));
    // Low byte first, as Feed of the response expects. Counter 300 goes out as 2C 01, since 300 %
    // 256 is 44 and 300 / 256 is 1. After 65535 the two bytes start again at 00 00.
    AddByte(static_cast<unsigned char>(counter % 256));
    AddByte(static_cast<unsigned char>((counter / 256) % 256));
}

std::string CTransferData::GetType()
{
    return "TransferData";
}

// High byte first, the opposite of the counter: 0x12345678 goes out as 12 34 56 78.
void CTransferData::AddTime(long long value)
{
    // Keeps the low 32 bits only; a larger value loses its upper part. The unsigned type keeps the
    // shifts well defined for negative input.
    std::uint32_t low = static_cast<std::uint32_t>(value);
    AddByte(static_cast<unsigned char>(low >> 24));
    AddByte(static_cast<unsigned char>(low >> 16));
    AddByte(static_cast<unsigned char>(low >> 8));
    AddByte(static_cast<unsigned char>(low));
}

// Requests that carry the counter and the TRTP byte alone.
#define ZOLVEX_DEFINE_PLAIN_TRANSFER(Name, trtp, type)                 \
    ZOLVEX_DEFINE_ALLOC(Name)                                          \
    Name::Name(int counter) : CTransferData(counter) { AddByte(trtp); } \
    std::string Name::GetType() { return type; }

// With counter 1 this one sends 24 54 2C 36 01 00 01; the three below differ only in the last
// byte.
ZOLVEX_DEFINE_PLAIN_TRANSFER(CTransferDataOverview, TRTP_OVERVIEW, "TransferData-Overview")
ZOLVEX_DEFINE_PLAIN_TRANSFER(CTransferDataEvents, TRTP_EVENTS, "TransferData-Events")
ZOLVEX_DEFINE_PLAIN_TRANSFER(CTransferDataSpeed, TRTP_SPEED, "TransferData-Speed")
ZOLVEX_DEFINE_PLAIN_TRANSFER(CTransferDataTechnical, TRTP_TECHNICAL, "TransferData-Technical")

#undef ZOLVEX_DEFINE_PLAIN_TRANSFER

ZOLVEX_DEFINE_ALLOC(CTransferDataDay)

CTransferDataDay::CTransferDataDay(int counter, CRemoteDownloadDataConfiguration* configuration) : CTransferData(counter)
{
    AddByte(TRTP_ACTIVITIES);
    // HasDays guards the front() call, which needs a list that is not empty. Only the first day is
    // sent; without one the request ends at the TRTP byte.
    if (configuration && configuration->HasDays())
        AddTime(configuration->GetDays().front());
}

std::string CTransferDataDay::GetType()
{
    return "TransferData-Day";
}

ZOLVEX_DEFINE_ALLOC(CTransferDataPeriod)

CTransferDataPeriod::CTransferDataPeriod(int counter, CRemoteDownloadDataConfiguration* configuration)
    : CTransferData(counter)
{
    // Same TRTP byte as the day request. The two classes differ only in where the day comes from,
    // so their messages look alike on the wire.
    AddByte(TRTP_ACTIVITIES);
    if (configuration && configuration->HasPeriods())
    {
        int index = 0;
        // Starts at 0, which is what would be sent if the call left it unset. The index is needed
        // for the call but not used afterwards.
        CRemoteDownloadDataConfiguration::Time day = 0;
        configuration->GetCurrentDay(index, day);
        AddTime(day);
    }
}

std::string CTransferDataPeriod::GetType()
{
    return "TransferData-Period";
}

ZOLVEX_DEFINE_ALLOC(CTransferDataCard)

CTransferDataCard::CTransferDataCard(int counter, unsigned char slot) : CTransferData(counter)
{
    AddByte(TRTP_CARD);
    // The slot follows the TRTP byte, which makes this request 8 bytes long.
    AddByte(slot);
}

std::string CTransferDataCard::GetType()
{
    return "TransferData-Card";
}

ZOLVEX_DEFINE_ALLOC(CTransferDataResponse)

CTransferDataResponse::CTransferDataResponse() : mCounter(0), mData(nullptr), mDataLength(0), mTRTP(0) {}

// Starts with a null pointer because the assignment frees mData.
CTransferDataResponse::CTransferDataResponse(const CTransferDataResponse& other)
    : CMessage(other), mCounter(0), mData(nullptr), mDataLength(0), mTRTP(0)
{
    *this = other;
}

// The new copy is made before the old array is freed, so a failed allocation does not lose the old
// data.
CTransferDataResponse& CTransferDataResponse::operator=(const CTransferDataResponse& other)
{
    if (this == &other)
        return *this;
    CMessage::operator=(other);
    unsigned char* copy = nullptr;
    if (other.mData && other.mDataLength > 0)
    {
        copy = new unsigned char[other.mDataLength];
        std::memcpy(copy, other.mData, static_cast<size_t>(other.mDataLength));
    }
    delete[] mData;
    mData = copy;
    // Tied to the copy, so a null pointer goes with length 0.
    mDataLength = copy ? other.mDataLength : 0;
    mCounter = other.mCounter;
    mTRTP = other.mTRTP;
    return *this;
}

CTransferDataResponse::~CTransferDataResponse()
{
    delete[] mData;
}

std::string CTransferDataResponse::GetType()
{
    return "TransferDataResponse";
}

// Example: 24 53 2C 76 2C 01 02 AA BB gives counter 44 + 256 * 1 = 300, TRTP 2 and the two data
// bytes AA BB. Refused data change nothing in the object.
bool CTransferDataResponse::Feed(unsigned char* data, int length)
{
    // The length test comes before memcmp and also covers the reads up to index 6.
    if (!data || length < TRANSFER_REPLY_MIN ||
        std::memcmp(data, TRANSFER_REPLY_HEAD, sizeof(TRANSFER_REPLY_HEAD)) != 0)
        return false;
    mCounter = data[4] + 256 * data[5];
    mTRTP = data[6];
    delete[] mData;
    // Left null when the reply has no data, so GetData then returns null.
    mData = nullptr;
    mDataLength = length - TRANSFER_REPLY_MIN;
    if (mDataLength > 0)
    {
        mData = new unsigned char[mDataLength];
        std::memcpy(mData, data + TRANSFER_REPLY_MIN, static_cast<size_t>(mDataLength));
    }
    return true;
}

int CTransferDataResponse::GetCounter()
{
    return mCounter;
}

int CTransferDataResponse::GetTRTP()
{
    return mTRTP;
}

int CTransferDataResponse::GetDataLength()
{
    return mDataLength;
}

// Returns the object's own array, unlike GetData of CVUtoCompanyCardData, which returns a copy.
// The caller must not free it, and it becomes invalid with the next accepted Feed, an assignment
// to this object or its destruction.
unsigned char* CTransferDataResponse::GetData()
{
    return mData;
}

ZOLVEX_DEFINE_ALLOC(CNegativeDownloadResponseVUtoRC)

std::string CNegativeDownloadResponseVUtoRC::GetType()
{
    return "NegDownloadRespVuToRc";
}

bool CNegativeDownloadResponseVUtoRC::Feed(unsigned char* data, int length)
{
    return FeedNegative(SERVICE_REQUEST_UPLOAD, data, length);
}

std::string CNegativeDownloadResponseVUtoRC::GetErrorText()
{
    // Codes 0x12, 0x24 and 0x71 are in the shared table but not listed here, so they read as
    // unknown errors.
    return ErrorText({0x00, 0x10, 0x11, 0x13, 0x21, 0x22, 0x31, 0x78, 0x7F});
}

ZOLVEX_DEFINE_ALLOC(CNegativeTransferDataResponseVUtoRC)

std::string CNegativeTransferDataResponseVUtoRC::GetType()
{
    return "NegTransferDataRespVuToRc";
}

bool CNegativeTransferDataResponseVUtoRC::Feed(unsigned char* data, int length)
{
    return FeedNegative(SERVICE_TRANSFER_DATA, data, length);
}

std::string CNegativeTransferDataResponseVUtoRC::GetErrorText()
{
    // The only list with 0x71, "transfer data suspended".
    return ErrorText({0x00, 0x10, 0x11, 0x13, 0x21, 0x22, 0x31, 0x71, 0x78, 0x7F});
}

ZOLVEX_DEFINE_ALLOC(CNegativeTransferExitResponseVUtoRC)

std::string CNegativeTransferExitResponseVUtoRC::GetType()
{
    return "NegTransferExitRespVuToRc";
}

bool CNegativeTransferExitResponseVUtoRC::Feed(unsigned char* data, int length)
{
    // Only the service byte 0x37 tells this reply from the two negative replies above.
    return FeedNegative(SERVICE_TRANSFER_EXIT, data, length);
}

std::string CNegativeTransferExitResponseVUtoRC::GetErrorText()
{
    // Lists 0x24, "request sequence error", which the upload and transfer-data replies do not.
    return ErrorText({0x00, 0x10, 0x11, 0x13, 0x21, 0x22, 0x24, 0x31, 0x78, 0x7F});
}
