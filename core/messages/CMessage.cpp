/*
 * Implements the fixed payload buffer that the message classes share, together with the scale
 * constants. Bytes are appended at mLength and read back from mReadIndex, and the two positions
 * move independently, so a message can be filled, read and rewound. The methods here keep 0 <=
 * mReadIndex <= mLength <= BUFFER_SIZE, which is why the readers need no further bounds checks.
 * The base Feed accepts nothing; a class that parses input overrides it.
 */
#include "messages/CMessage.h"

#include <cstring>

ZOLVEX_DEFINE_ALLOC(CMessage)

const double CMessage::_FACTOR_FMS_TIMER = 1.0;
const double CMessage::_FACTOR_FMS_6_TIMER = 1.0;

// A factor of 1.0 and an offset of 0.0 leave a value unchanged when applied. The header only
// declares these constants, so a new value is set here alone.
const double CMessage::_FACTOR_FMS1_ODOMETER = 1.0;
const double CMessage::_FACTOR_FMS1_FUEL = 1.0;
const double CMessage::_FACTOR_FMS1_ENGINE_HOURS = 1.0;
const double CMessage::_FACTOR_FMS1_ACTUAL_SPEED = 1.0;
const double CMessage::_FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_SPEED = 1.0;
const double CMessage::_FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE = 1.0;
const double CMessage::_FACTOR_FMS1_ACCELERATOR_PEDAL_POSITION = 1.0;
const double CMessage::_FACTOR_FMS1_FUEL_LEVEL = 1.0;
const double CMessage::_FACTOR_FMS1_ENGINE_TEMPERATURE = 1.0;
const double CMessage::_FACTOR_FMS1_TURBO_PRESSURE = 1.0;
const double CMessage::_FACTOR_FMS1_AXLE_WEIGHT_0 = 1.0;
const double CMessage::_FACTOR_FMS1_AXLE_WEIGHT_1 = 1.0;
const double CMessage::_FACTOR_FMS1_AXLE_WEIGHT_2 = 1.0;
const double CMessage::_FACTOR_FMS1_AXLE_WEIGHT_3 = 1.0;
const double CMessage::_FACTOR_FMS1_SERVICE_DISTANCE = 1.0;
const double CMessage::_OFFSET_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE = 0.0;
const double CMessage::_OFFSET_FMS1_ENGINE_TEMPERATURE = 0.0;

const double CMessage::_FACTOR_FMS2_YEAR = 1.0;
const double CMessage::_FACTOR_FMS2_MONTH = 1.0;
const double CMessage::_FACTOR_FMS2_DAY = 1.0;
const double CMessage::_FACTOR_FMS2_HOUR = 1.0;
const double CMessage::_FACTOR_FMS2_MINUTES = 1.0;
const double CMessage::_FACTOR_FMS2_SECONDS = 1.0;
const double CMessage::_FACTOR_FMS2_LOCAL_MINUTES = 1.0;
const double CMessage::_FACTOR_FMS2_LOCAL_HOURS = 1.0;
const double CMessage::_OFFSET_FMS2_LOCAL_MINUTES = 0.0;
const double CMessage::_OFFSET_FMS2_LOCAL_HOURS = 0.0;

const double CMessage::_FACTOR_FMS3_TACHO_VEHICLE_SPEED = 1.0;
const double CMessage::_FACTOR_FMS3_ODOMETER = 1.0;
const double CMessage::_FACTOR_FMS3_TOTAL_FUEL = 1.0;

const double CMessage::_FACTOR_FMS4_FUEL_USED_DURING_IDLE = 1.0;
const double CMessage::_FACTOR_FMS4_FUEL_USED_DURING_PTO = 1.0;

const double CMessage::_FACTOR_FMS7_COSTING_DISTANCE = 1.0;
const double CMessage::_FACTOR_FMS7_GREENZONE_DISTANCE = 1.0;
const double CMessage::_FACTOR_FMS7_CRUISE_DISTANCE = 1.0;

// The only factor here other than 1.0: a raw 7 multiplied by it gives 3.5.
const double CMessage::_FACTOR_FMS12_WEIGHT_TRAILER_AXLE = 0.5;

CMessage::CMessage() : mBuffer{}, mLength(0), mReadIndex(0) {}

// Copies the whole array, not just mLength bytes, because SetByteOnIndex may have written beyond
// the length. The read position comes along, so the copy goes on reading where the original stood.
CMessage::CMessage(const CMessage& other) : mLength(other.mLength), mReadIndex(other.mReadIndex)
{
    std::memcpy(mBuffer, other.mBuffer, sizeof(mBuffer));
}

// The self test is needed because memcpy must not be given overlapping memory.
CMessage& CMessage::operator=(const CMessage& other)
{
    if (this != &other)
    {
        std::memcpy(mBuffer, other.mBuffer, sizeof(mBuffer));
        mLength = other.mLength;
        mReadIndex = other.mReadIndex;
    }
    return *this;
}

CMessage::~CMessage() = default;

std::string CMessage::GetType()
{
    return "Message";
}

bool CMessage::Feed(unsigned char*, int)
{
    return false;
}

bool CMessage::AddByte(unsigned char value)
{
    if (mLength >= BUFFER_SIZE)
        return false;
    mBuffer[mLength++] = value;
    return true;
}

// Not all-or-nothing: with 250 bytes held, adding 10 stores the first 5 and returns false. A count
// of zero or less adds nothing and returns true.
bool CMessage::AddBytes(const unsigned char* data, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (!AddByte(data[i]))
            return false;
    }
    return true;
}

// Packs two characters into one byte: "1234" adds 0x12 0x34, and "123" adds 0x12 0x30. When the
// buffer fills up, the bytes already added stay.
bool CMessage::AddHexFromString(std::string text)
{
    // Low nibbles of each character pair: right for decimal digits. A last
    // odd character fills the high half alone.
    for (std::string::size_type i = 0; i < text.size(); i += 2)
    {
        unsigned char high = static_cast<unsigned char>(text[i]) & 0x0F;
        unsigned char low = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) & 0x0F : 0;
        if (!AddByte(static_cast<unsigned char>((high << 4) | low)))
            return false;
    }
    return true;
}

// Overwrites a byte without moving mLength, so a position at or past the length does not become
// part of the payload. An index outside the buffer is ignored silently.
void CMessage::SetByteOnIndex(unsigned char value, unsigned int index)
{
    if (index < static_cast<unsigned int>(BUFFER_SIZE))
        mBuffer[index] = value;
}

// The index that the next AddByte will fill. Noted before a byte is appended, it can be handed to
// SetByteOnIndex later to change that byte.
unsigned int CMessage::GetCurrentIndex()
{
    return static_cast<unsigned int>(mLength);
}

bool CMessage::ReadNextByte(unsigned char& out)
{
    if (mReadIndex >= mLength)
    {
        out = 0;
        return false;
    }
    out = mBuffer[mReadIndex++];
    return true;
}

bool CMessage::HasNextByte()
{
    return mReadIndex < mLength;
}

// Hands out everything unread at once and moves to the end, so a second call returns false unless
// ResetReadIndex comes between. On false, out is not assigned.
bool CMessage::ReadRemainingBytes(unsigned char*& out, int& count)
{
    count = mLength - mReadIndex;
    if (count < 1)
        return false;
    out = mBuffer + mReadIndex;
    mReadIndex = mLength;
    return true;
}

void CMessage::ResetReadIndex()
{
    mReadIndex = 0;
}

// Starts at byte 0 whatever the read position is, and does not move it.
void CMessage::GetBinaryData(unsigned char*& out, int& count)
{
    count = mLength;
    if (mLength == 0)
    {
        out = nullptr;
        return;
    }
    out = new unsigned char[mLength];
    std::memcpy(out, mBuffer, static_cast<size_t>(mLength));
}

// The length is compared first so that memcmp never reads past the data. A match returns the
// offset where the rest begins, for example 4 for "$GZ,".
int CMessage::CheckPrefix(std::string prefix, const unsigned char* data, int length)
{
    int size = static_cast<int>(prefix.size());
    if (length < size)
        return 0;
    if (size > 0 && std::memcmp(prefix.data(), data, static_cast<size_t>(size)) != 0)
        return -1;
    return size;
}
