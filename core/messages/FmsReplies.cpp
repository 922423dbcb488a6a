/*
 * Decodes the device's FMS replies into typed members. Each Feed hands its prefix to TakeReplyRest
 * or TakeSettingsRest, returns false when that refuses the payload, and otherwise reads the
 * remaining text field by field through a CReplyFields. Every read uses up the next field, so the
 * order of the statements is the layout of the reply: moving, adding or dropping one shifts all
 * values after it. The data messages read straight into their members, while the two settings
 * replies keep the text and pass it to a parse method of their own.
 */
#include "messages/FmsReplies.h"

#include "messages/ReplyParsing.h"

ZOLVEX_DEFINE_ALLOC(CFMSMessage)
CFMSMessage::CFMSMessage() = default;
CFMSMessage::~CFMSMessage() = default;
std::string CFMSMessage::GetType() { return "FMSMessage"; }

// Supplies the parts that are alike in the eight data messages. Constructors and Feed are written
// out below, because the fields differ from message to message.
#define ZOLVEX_DEFINE_FMS_DATA_MESSAGE(Name, Type) \
    ZOLVEX_DEFINE_ALLOC(Name)                      \
    Name::~Name() = default;                       \
    std::string Name::GetType() { return Type; }

ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS1Message, "Fms1Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS2Message, "Fms2Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS3Message, "Fms3Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS4Message, "Fms4Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS6Message, "Fms6Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS7Message, "Fms7Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS8Message, "Fms8Message")
ZOLVEX_DEFINE_FMS_DATA_MESSAGE(CFMS12Message, "Fms12Message")

#undef ZOLVEX_DEFINE_FMS_DATA_MESSAGE

CFMS1Message::CFMS1Message()
    : mOdometer(0), mFuel(0), mEngineHours(0), mActualSpeed(0), mEngineSpeed(0), mEngineTorque(0), mFlag7(false),
      mAcceleratorPedalPosition(0), mFlags9To12{}, mFuelLevel(0), mEngineTemperature(0), mTurboPressure(0),
      mAxleWeights{}, mServiceDistance(0)
{
}

bool CFMS1Message::Feed(unsigned char* data, int length)
{
    // The comma belongs to the prefix: "$FMS1" alone is also the start of an "$FMS12" reply.
    if (!TakeReplyRest("$FMS1,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    // Scaled receives the factor constant of the field being read, so a factor must move together
    // with its member. Torque and engine temperature pass an offset as well.
    mOdometer = fields.Scaled(_FACTOR_FMS1_ODOMETER);
    mFuel = fields.Scaled(_FACTOR_FMS1_FUEL);
    mEngineHours = fields.Scaled(_FACTOR_FMS1_ENGINE_HOURS);
    mActualSpeed = fields.Scaled(_FACTOR_FMS1_ACTUAL_SPEED);
    mEngineSpeed = fields.Scaled(_FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_SPEED);
    mEngineTorque =
        fields.Scaled(_FACTOR_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE, _OFFSET_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE);
    // The numbers in the member names are field positions. Six scaled values come before this one,
    // so it is field 7, the pedal position is field 8 and the flag array starts at field 9.
    mFlag7 = fields.Flag();
    mAcceleratorPedalPosition = fields.Scaled(_FACTOR_FMS1_ACCELERATOR_PEDAL_POSITION);
    // The loop variable is a reference, so the flags land in the array. The array's size decides
    // how many fields are used up here.
    for (bool& flag : mFlags9To12)
        flag = fields.Flag();
    mFuelLevel = fields.Scaled(_FACTOR_FMS1_FUEL_LEVEL);
    mEngineTemperature = fields.Scaled(_FACTOR_FMS1_ENGINE_TEMPERATURE, _OFFSET_FMS1_ENGINE_TEMPERATURE);
    mTurboPressure = fields.Scaled(_FACTOR_FMS1_TURBO_PRESSURE);
    // Each axle has its own factor constant, so the four reads cannot share one factor in a loop.
    mAxleWeights[0] = fields.Scaled(_FACTOR_FMS1_AXLE_WEIGHT_0);
    mAxleWeights[1] = fields.Scaled(_FACTOR_FMS1_AXLE_WEIGHT_1);
    mAxleWeights[2] = fields.Scaled(_FACTOR_FMS1_AXLE_WEIGHT_2);
    mAxleWeights[3] = fields.Scaled(_FACTOR_FMS1_AXLE_WEIGHT_3);
    mServiceDistance = fields.Scaled(_FACTOR_FMS1_SERVICE_DISTANCE);
    return true;
}

CFMS2Message::CFMS2Message()
    : mYear(0), mMonth(0), mDay(0), mHour(0), mMinutes(0), mSeconds(0), mLocalMinutes(0), mLocalHours(0)
{
}

bool CFMS2Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS2,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    // The two texts come first and are kept as text; the date and time numbers follow from field 3
    // on.
    mFirstText = fields.Text();
    mSecondText = fields.Text();
    mYear = fields.Scaled(_FACTOR_FMS2_YEAR);
    mMonth = fields.Scaled(_FACTOR_FMS2_MONTH);
    mDay = fields.Scaled(_FACTOR_FMS2_DAY);
    mHour = fields.Scaled(_FACTOR_FMS2_HOUR);
    mMinutes = fields.Scaled(_FACTOR_FMS2_MINUTES);
    mSeconds = fields.Scaled(_FACTOR_FMS2_SECONDS);
    // Local minutes come before local hours in the reply, the reverse of the hour and minutes
    // above. Sorting these two lines would swap the values.
    mLocalMinutes = fields.Scaled(_FACTOR_FMS2_LOCAL_MINUTES, _OFFSET_FMS2_LOCAL_MINUTES);
    mLocalHours = fields.Scaled(_FACTOR_FMS2_LOCAL_HOURS, _OFFSET_FMS2_LOCAL_HOURS);
    return true;
}

CFMS3Message::CFMS3Message()
    : mFlag1(false), mIntegers2To3{}, mFlags4To6{}, mIntegers7To8{}, mFlags9To12{}, mTachoVehicleSpeed(0), mOdometer(0),
      mTotalFuel(0)
{
}

// Going by the numbers in the member names, the speed is field 13, the two texts are 14 and 15,
// the odometer is 16 and the total fuel 17. Each loop takes as many fields as its array has
// elements, so resizing an array moves everything behind it.
bool CFMS3Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS3,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    mFlag1 = fields.Flag();
    for (int& value : mIntegers2To3)
        value = fields.Int();
    for (bool& flag : mFlags4To6)
        flag = fields.Flag();
    for (int& value : mIntegers7To8)
        value = fields.Int();
    for (bool& flag : mFlags9To12)
        flag = fields.Flag();
    mTachoVehicleSpeed = fields.Scaled(_FACTOR_FMS3_TACHO_VEHICLE_SPEED);
    for (std::string& text : mTexts14To15)
        text = fields.Text();
    mOdometer = fields.Scaled(_FACTOR_FMS3_ODOMETER);
    mTotalFuel = fields.Scaled(_FACTOR_FMS3_TOTAL_FUEL);
    return true;
}

CFMS4Message::CFMS4Message()
    : mIntegers1To3{}, mFuelUsedDuringIdle(0), mInteger5(0), mFuelUsedDuringPto(0), mIntegers7To14{}
{
}

// The positions match the arguments of CMessageFactory::CreateResetFMS4: idle fuel is the fourth
// value and PTO fuel the sixth, with plain integers around them.
bool CFMS4Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS4,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    for (int& value : mIntegers1To3)
        value = fields.Int();
    // The two fuel values go through a factor, unlike the integers around them, which are stored
    // as read.
    mFuelUsedDuringIdle = fields.Scaled(_FACTOR_FMS4_FUEL_USED_DURING_IDLE);
    mInteger5 = fields.Int();
    mFuelUsedDuringPto = fields.Scaled(_FACTOR_FMS4_FUEL_USED_DURING_PTO);
    for (int& value : mIntegers7To14)
        value = fields.Int();
    return true;
}

CFMS6Message::CFMS6Message() : mValue(0.0) {}

bool CFMS6Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS6,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    // This reply has a single field, read as a real number with no factor applied.
    mValue = fields.Real();
    return true;
}

CFMS7Message::CFMS7Message()
    : mIntegers1To2{}, mCostingDistance(0), mInteger4(0), mGreenZoneDistance(0), mInteger6(0), mCruiseDistance(0)
{
}

// Distances and plain integers alternate after the first two integers: the distances are fields 3,
// 5 and 7, the integers between them 4 and 6.
bool CFMS7Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS7,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    for (int& value : mIntegers1To2)
        value = fields.Int();
    mCostingDistance = fields.Scaled(_FACTOR_FMS7_COSTING_DISTANCE);
    mInteger4 = fields.Int();
    mGreenZoneDistance = fields.Scaled(_FACTOR_FMS7_GREENZONE_DISTANCE);
    mInteger6 = fields.Int();
    mCruiseDistance = fields.Scaled(_FACTOR_FMS7_CRUISE_DISTANCE);
    return true;
}

CFMS8Message::CFMS8Message() : mFlags{} {}

// Unpacks five bit fields into one flat array of 5 + 8 + 5 + 6 + 2 = 26 flags. The fields start at
// indexes 0, 5, 13, 18 and 24, so a second field of 3 sets flags 5 and 6.
bool CFMS8Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS8,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    // Bits 0-4, 0-7, 0-4, 0-5 and 0-1 of the five fields, in that order.
    static const int bitsPerField[5] = {5, 8, 5, 6, 2};
    // Runs on across the fields and is not reset per field; mFlags needs room for the sum of the
    // table.
    int flag = 0;
    for (int bits : bitsPerField)
    {
        // Unsigned, so that shifting a negative number does not depend on how the compiler treats
        // its sign. Bits above the field's count are ignored: 32 in the first field sets no flag.
        unsigned int value = static_cast<unsigned int>(fields.Int());
        for (int bit = 0; bit < bits; ++bit)
            mFlags[flag++] = ((value >> bit) & 1u) != 0;
    }
    return true;
}

CFMS12Message::CFMS12Message() : mTrailers{} {}

bool CFMS12Message::Feed(unsigned char* data, int length)
{
    if (!TakeReplyRest("$FMS12,", data, length, mText))
        return false;
    CReplyFields fields(mText, "");
    // Every trailer uses the same run of fields, one run after the other, so the number of
    // elements in mTrailers sets how many runs are read.
    for (STrailer& trailer : mTrailers)
    {
        trailer.mText = fields.Text();
        trailer.mFlag = fields.Flag();
        trailer.mTrailerAxleWeight = fields.Scaled(_FACTOR_FMS12_WEIGHT_TRAILER_AXLE);
        for (bool& flag : trailer.mFlags)
            flag = fields.Flag();
        for (int& value : trailer.mIntegers)
            value = fields.Int();
        // The three unused fields still have to be passed over, or the next trailer's text would
        // be read from this trailer's fields.
        for (int ignored = 0; ignored < 3; ++ignored)
            fields.Skip();
    }
    return true;
}

namespace
{
// The rest of a settings reply: after the prefix, and after one more byte
// when byte 10 of the payload is a comma.
bool TakeSettingsRest(const char* prefix, const unsigned char* data, int length, std::string& rest)
{
    // CheckPrefix gives the offset at which the rest starts, or a negative number when the payload
    // does not match.
    int start = CMessage::CheckPrefix(prefix, data, length);
    if (start < 0)
        return false;
    // "$FMSConfig" has ten characters, so byte 10 is the one right after it: "$FMSConfig,10,20"
    // leaves "10,20". The length test comes first so that a shorter payload is not read past its
    // end.
    if (length > 10 && data[10] == ',')
        ++start;
    // A reply that ends with its prefix is still accepted and gives an empty text. Clearing also
    // removes what an earlier Feed left there.
    if (length > start)
        rest.assign(reinterpret_cast<const char*>(data) + start, static_cast<size_t>(length - start));
    else
        rest.clear();
    return true;
}
} // namespace

ZOLVEX_DEFINE_ALLOC(CFMSConfigResponse)

CFMSConfigResponse::CFMSConfigResponse()
    : mTimeoutFMS1(0), mTimeoutFMS2(0), mTimeoutFMS3(0), mTimeoutFMS4(0), mTimeoutFMS6(0), mTimeoutFMS7(0),
      mTimeoutFMS8(0), mTimeoutFMS12(0)
{
}

// Copies member by member, so the kept text and the numbers parsed from it stay together.
CFMSConfigResponse::CFMSConfigResponse(const CFMSConfigResponse& other) = default;
CFMSConfigResponse& CFMSConfigResponse::operator=(const CFMSConfigResponse& other) = default;
CFMSConfigResponse::~CFMSConfigResponse() = default;
std::string CFMSConfigResponse::GetType() { return "FMS-config-response"; }

// Keeps the text after the prefix in mTimeouts as well as the numbers, so GetTimeouts can return
// it later.
bool CFMSConfigResponse::Feed(unsigned char* data, int length)
{
    if (!TakeSettingsRest("$FMSConfig", data, length, mTimeouts))
        return false;
    ParseTimeouts(mTimeouts);
    return true;
}

void CFMSConfigResponse::ParseTimeouts(std::string timeouts)
{
    // The field numbers are the FMS message numbers.
    CReplyFields fields(timeouts, "");
    mTimeoutFMS1 = fields.Scaled(_FACTOR_FMS_TIMER);
    mTimeoutFMS2 = fields.Scaled(_FACTOR_FMS_TIMER);
    mTimeoutFMS3 = fields.Scaled(_FACTOR_FMS_TIMER);
    mTimeoutFMS4 = fields.Scaled(_FACTOR_FMS_TIMER);
    // Field 5 has no member, but skipping it keeps the sixth value for FMS6.
    fields.Skip();
    // FMS6 has a timer factor of its own; the other timeouts share one.
    mTimeoutFMS6 = fields.Scaled(_FACTOR_FMS_6_TIMER);
    mTimeoutFMS7 = fields.Scaled(_FACTOR_FMS_TIMER);
    mTimeoutFMS8 = fields.Scaled(_FACTOR_FMS_TIMER);
    // Passes over fields 9, 10 and 11, so that the next read is field 12.
    for (int ignored = 0; ignored < 3; ++ignored)
        fields.Skip();
    mTimeoutFMS12 = fields.Scaled(_FACTOR_FMS_TIMER);
}

// The text as received, without the comma after the prefix. The getters below return the scaled
// numbers, which are 0 until ParseTimeouts has run.
std::string CFMSConfigResponse::GetTimeouts() { return mTimeouts; }
int CFMSConfigResponse::GetTimeoutFMS1() { return mTimeoutFMS1; }
int CFMSConfigResponse::GetTimeoutFMS2() { return mTimeoutFMS2; }
int CFMSConfigResponse::GetTimeoutFMS3() { return mTimeoutFMS3; }
int CFMSConfigResponse::GetTimeoutFMS4() { return mTimeoutFMS4; }
int CFMSConfigResponse::GetTimeoutFMS6() { return mTimeoutFMS6; }
int CFMSConfigResponse::GetTimeoutFMS7() { return mTimeoutFMS7; }
int CFMSConfigResponse::GetTimeoutFMS8() { return mTimeoutFMS8; }
int CFMSConfigResponse::GetTimeoutFMS12() { return mTimeoutFMS12; }

ZOLVEX_DEFINE_ALLOC(CFMSTriggersResponse)

CFMSTriggersResponse::CFMSTriggersResponse()
    : mTriggerFMS1(0), mTriggerFMS2(0), mTriggerFMS3(0), mTriggerFMS4(0), mTriggerFMS6(0), mTriggerFMS7(0),
      mTriggerFMS8(0), mTriggerFMS12(0)
{
}

CFMSTriggersResponse::CFMSTriggersResponse(const CFMSTriggersResponse& other) = default;
CFMSTriggersResponse& CFMSTriggersResponse::operator=(const CFMSTriggersResponse& other) = default;
CFMSTriggersResponse::~CFMSTriggersResponse() = default;
std::string CFMSTriggersResponse::GetType() { return "FMS-triggers-response"; }

bool CFMSTriggersResponse::Feed(unsigned char* data, int length)
{
    // Byte 10 lies inside the twelve-character prefix, so after a full match
    // the rest starts with the comma that follows it.
    if (!TakeSettingsRest("$FMSTriggers", data, length, mTriggers))
        return false;
    ParseTriggers(mTriggers);
    return true;
}

// Because of that empty first field, each value sits one field later than its message number. From
// ",1,0,1,1,0,5" FMS1 gets 1, FMS2 gets 0, FMS3 and FMS4 get 1, the next 0 is dropped and FMS6
// gets 5.
void CFMSTriggersResponse::ParseTriggers(std::string triggers)
{
    // Field 1 is the empty text before the leading comma.
    CReplyFields fields(triggers, "");
    fields.Skip();
    // Triggers are stored as read, with no factor, unlike the timeouts of CFMSConfigResponse.
    mTriggerFMS1 = fields.Int();
    mTriggerFMS2 = fields.Int();
    mTriggerFMS3 = fields.Int();
    mTriggerFMS4 = fields.Int();
    // Drops the value in position 5, which has no member.
    fields.Skip();
    mTriggerFMS6 = fields.Int();
    mTriggerFMS7 = fields.Int();
    mTriggerFMS8 = fields.Int();
    // Drops the values in positions 9 to 11, which leaves the twelfth for FMS12.
    for (int ignored = 0; ignored < 3; ++ignored)
        fields.Skip();
    mTriggerFMS12 = fields.Int();
}

// Unlike GetTimeouts, this text still begins with the comma after the prefix, so code that splits
// it must expect an empty first field.
std::string CFMSTriggersResponse::GetTriggers() { return mTriggers; }
int CFMSTriggersResponse::GetTriggerFMS1() { return mTriggerFMS1; }
int CFMSTriggersResponse::GetTriggerFMS2() { return mTriggerFMS2; }
int CFMSTriggersResponse::GetTriggerFMS3() { return mTriggerFMS3; }
int CFMSTriggersResponse::GetTriggerFMS4() { return mTriggerFMS4; }
int CFMSTriggersResponse::GetTriggerFMS6() { return mTriggerFMS6; }
int CFMSTriggersResponse::GetTriggerFMS7() { return mTriggerFMS7; }
int CFMSTriggersResponse::GetTriggerFMS8() { return mTriggerFMS8; }
int CFMSTriggersResponse::GetTriggerFMS12() { return mTriggerFMS12; }
