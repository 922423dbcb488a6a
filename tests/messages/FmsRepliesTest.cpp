/*
 * Feeds text payloads to the FMS reply classes through FeedText and checks which comma-separated
 * position ends up in which field. The probe structs open the message fields to the tests, V turns
 * array fields into vectors for comparison, and Repeat pads long payloads with zeros. Other tests
 * cover bit unpacking, half-scale weights, the raw text that the timeout and trigger replies keep
 * beside their numbers, and the refusal of a wrong prefix.
 */
#include <gtest/gtest.h>

#include <vector>

#include "messages/FmsReplies.h"
#include "ReplyTestSupport.h"

namespace
{
// The data messages have no getters; these expose their fields to the tests.
struct Fms1Probe : CFMS1Message
{
    using CFMS1Message::mAcceleratorPedalPosition, CFMS1Message::mActualSpeed, CFMS1Message::mAxleWeights,
        CFMS1Message::mEngineHours, CFMS1Message::mEngineSpeed, CFMS1Message::mEngineTemperature,
        CFMS1Message::mEngineTorque, CFMS1Message::mFlag7, CFMS1Message::mFlags9To12, CFMS1Message::mFuel,
        CFMS1Message::mFuelLevel, CFMS1Message::mOdometer, CFMS1Message::mServiceDistance, CFMS1Message::mText,
        CFMS1Message::mTurboPressure;
};
// A using-declaration makes an inherited member public here, which the language allows for
// protected members but not for private ones. Making one of these fields private therefore breaks
// this build.
struct Fms2Probe : CFMS2Message
{
    using CFMS2Message::mDay, CFMS2Message::mFirstText, CFMS2Message::mHour, CFMS2Message::mLocalHours,
        CFMS2Message::mLocalMinutes, CFMS2Message::mMinutes, CFMS2Message::mMonth, CFMS2Message::mSecondText,
        CFMS2Message::mSeconds, CFMS2Message::mYear;
};
struct Fms3Probe : CFMS3Message
{
    using CFMS3Message::mFlag1, CFMS3Message::mFlags4To6, CFMS3Message::mFlags9To12, CFMS3Message::mIntegers2To3,
        CFMS3Message::mIntegers7To8, CFMS3Message::mOdometer, CFMS3Message::mTachoVehicleSpeed,
        CFMS3Message::mTexts14To15, CFMS3Message::mTotalFuel;
};
struct Fms4Probe : CFMS4Message
{
    using CFMS4Message::mFuelUsedDuringIdle, CFMS4Message::mFuelUsedDuringPto, CFMS4Message::mInteger5,
        CFMS4Message::mIntegers1To3, CFMS4Message::mIntegers7To14;
};
struct Fms6Probe : CFMS6Message
{
    using CFMS6Message::mValue;
};
struct Fms7Probe : CFMS7Message
{
    using CFMS7Message::mCostingDistance, CFMS7Message::mCruiseDistance, CFMS7Message::mGreenZoneDistance,
        CFMS7Message::mInteger4, CFMS7Message::mInteger6, CFMS7Message::mIntegers1To2;
};
struct Fms8Probe : CFMS8Message
{
    using CFMS8Message::mFlags;
};
struct Fms12Probe : CFMS12Message
{
    using CFMS12Message::mText, CFMS12Message::mTrailers;
};
struct ConfigProbe : CFMSConfigResponse
{
};
struct TriggersProbe : CFMSTriggersResponse
{
};

// Count is deduced from the array, so comparing the result also pins the field's length:
// mFlags9To12 must hold exactly four elements to equal a four-element vector.
template <typename Value, size_t Count>
std::vector<Value> V(const Value (&values)[Count])
{
    return std::vector<Value>(values, values + Count);
}

std::string Repeat(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}
} // namespace

TEST(FmsReplies, Fms1FieldsInOrder)
{
    Fms1Probe sample;
    ASSERT_TRUE(FeedText(sample, "$FMS1,43800,102" + Repeat(",0", 18)));
    // The payload has 51 characters: 15 up to the 102, then 18 times two. mText holds what follows
    // the six characters of "$FMS1,", which leaves 45.
    EXPECT_EQ(sample.mText.size(), 45u);
    EXPECT_EQ(sample.mOdometer, 43800);
    EXPECT_EQ(sample.mFuel, 102);
    EXPECT_EQ(sample.mEngineHours, 0);
    EXPECT_FALSE(sample.mFlag7);

    Fms1Probe all;
    // Positions 7 and 9 to 12 are flags and 16 to 19 are axle weights, which is why those numbers
    // are missing from the integer list below. The negative values at 6 and 14 check that signs
    // survive, and the 21st value, 99, is surplus and must not disturb the rest.
    ASSERT_TRUE(FeedText(all, "$FMS1,1,2,3,4,5,-6,1,8,1,0,1,0,13,-14,15,16,17,18,19,20,99"));
    EXPECT_EQ((std::vector<int>{all.mOdometer, all.mFuel, all.mEngineHours, all.mActualSpeed, all.mEngineSpeed,
                  all.mEngineTorque, all.mAcceleratorPedalPosition, all.mFuelLevel, all.mEngineTemperature,
                  all.mTurboPressure, all.mServiceDistance}),
        (std::vector<int>{1, 2, 3, 4, 5, -6, 8, 13, -14, 15, 20}));
    EXPECT_TRUE(all.mFlag7);
    EXPECT_EQ(V(all.mFlags9To12), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(V(all.mAxleWeights), (std::vector<int>{16, 17, 18, 19}));

    // Shorter than the prefix: accepted, the whole payload is the text.
    Fms1Probe bare;
    ASSERT_TRUE(FeedText(bare, "$FMS1"));
    EXPECT_EQ(bare.mText, "$FMS1");
    EXPECT_EQ(bare.mOdometer, 0);
}

TEST(FmsReplies, Fms2Fms3Fms4Fms6Fms7)
{
    Fms2Probe fms2;
    // The last two positions are local minutes and then local hours, the reverse of the hour and
    // minutes before them: 8 goes to mLocalMinutes and 9 to mLocalHours.
    ASSERT_TRUE(FeedText(fms2, "$FMS2,A,B,2024,3,4,5,6,7,8,9"));
    EXPECT_EQ(fms2.mFirstText, "A");
    EXPECT_EQ(fms2.mSecondText, "B");
    EXPECT_EQ((std::vector<int>{fms2.mYear, fms2.mMonth, fms2.mDay, fms2.mHour, fms2.mMinutes, fms2.mSeconds,
                  fms2.mLocalMinutes, fms2.mLocalHours}),
        (std::vector<int>{2024, 3, 4, 5, 6, 7, 8, 9}));

    Fms3Probe fms3;
    ASSERT_TRUE(FeedText(fms3, "$FMS3,1,2,3,0,1,0,7,8,1,1,0,1,90,t1,t2,1600,170"));
    EXPECT_TRUE(fms3.mFlag1);
    EXPECT_EQ(V(fms3.mIntegers2To3), (std::vector<int>{2, 3}));
    EXPECT_EQ(V(fms3.mFlags4To6), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(V(fms3.mIntegers7To8), (std::vector<int>{7, 8}));
    EXPECT_EQ(V(fms3.mFlags9To12), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(fms3.mTachoVehicleSpeed, 90);
    EXPECT_EQ(V(fms3.mTexts14To15), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(fms3.mOdometer, 1600);
    EXPECT_EQ(fms3.mTotalFuel, 170);

    Fms4Probe fms4;
    // The two fours sit at positions 5 and 10, so the second must appear at index 3 of
    // mIntegers7To14 (10 - 7).
    ASSERT_TRUE(FeedText(fms4, "$FMS4,0,0,1613,0,4,0,0,0,0,4,0,0,0,0"));
    EXPECT_EQ(V(fms4.mIntegers1To3), (std::vector<int>{0, 0, 1613}));
    EXPECT_EQ(fms4.mFuelUsedDuringIdle, 0);
    EXPECT_EQ(fms4.mInteger5, 4);
    EXPECT_EQ(fms4.mFuelUsedDuringPto, 0);
    EXPECT_EQ(V(fms4.mIntegers7To14), (std::vector<int>{0, 0, 0, 4, 0, 0, 0, 0}));

    Fms6Probe fms6;
    ASSERT_TRUE(FeedText(fms6, "$FMS6,12.75"));
    EXPECT_DOUBLE_EQ(fms6.mValue, 12.75);

    Fms7Probe fms7;
    ASSERT_TRUE(FeedText(fms7, "$FMS7,1,2,3,4,5,6,7"));
    EXPECT_EQ((std::vector<int>{fms7.mIntegers1To2[0], fms7.mIntegers1To2[1], fms7.mCostingDistance, fms7.mInteger4,
                  fms7.mGreenZoneDistance, fms7.mInteger6, fms7.mCruiseDistance}),
        (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(FmsReplies, Fms8UnpacksBits)
{
    // Flags 1 to 26, left to right: bits 0-4, 0-7, 0-4, 0-5 and 0-1 of the five fields.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$FMS8,5,0,0,0,2", "10100" "00000000" "00000" "000000" "01"},
        {"$FMS8,31,255,31,63,3", "11111" "11111111" "11111" "111111" "11"},
        {"$FMS8,-1,-1,-1,-1,-1", "11111" "11111111" "11111" "111111" "11"},
        {"$FMS8,32,256,32,64,4", "00000" "00000000" "00000" "000000" "00"},
        {"$FMS8,2,1", "01000" "10000000" "00000" "000000" "00"},
    };
    // Each field is read from its lowest bit up: 5 is binary 00101 and gives 10100. The row
    // 32,256,32,64,4 sets just the bit above each field's range, so no flag may turn on. In the
    // last row the three absent fields leave their flags off.
    for (const auto& [payload, bits] : cases)
    {
        Fms8Probe probe;
        ASSERT_TRUE(FeedText(probe, payload));
        std::string flags;
        for (bool flag : probe.mFlags)
            flags += flag ? '1' : '0';
        EXPECT_EQ(flags, bits) << payload;
    }
}

TEST(FmsReplies, Fms12GroupsAndHalfScale)
{
    Fms12Probe probe;
    // Each trailer takes ten positions. T1 stands at 1 and T2 at 11, with x, y and z filling 8 to
    // 10, so a wrong group width would shift the whole second trailer.
    ASSERT_TRUE(FeedText(probe, "$FMS12,T1,1,7,0,1,5,6,x,y,z,T2,0,9,1,0,3,4"));
    const auto& first = probe.mTrailers[0];
    const auto& second = probe.mTrailers[1];
    EXPECT_EQ(first.mText, "T1");
    EXPECT_TRUE(first.mFlag);
    EXPECT_EQ(first.mTrailerAxleWeight, 3); // 7 * 0.5, truncated
    EXPECT_EQ(V(first.mFlags), (std::vector<bool>{false, true}));
    EXPECT_EQ(V(first.mIntegers), (std::vector<int>{5, 6}));
    EXPECT_EQ(second.mText, "T2");
    EXPECT_FALSE(second.mFlag);
    EXPECT_EQ(second.mTrailerAxleWeight, 4);
    EXPECT_EQ(V(second.mFlags), (std::vector<bool>{true, false}));
    EXPECT_EQ(V(second.mIntegers), (std::vector<int>{3, 4}));

    Fms12Probe negative;
    // -7 * 0.5 is -3.5, which tells the two roundings apart: rounding down would give -4. The
    // payload ends after three positions and is still accepted.
    ASSERT_TRUE(FeedText(negative, "$FMS12,T,0,-7"));
    EXPECT_EQ(negative.mTrailers[0].mTrailerAxleWeight, -3); // toward zero, not down
}

TEST(FmsReplies, ConfigTimeoutsWithAndWithoutComma)
{
    // Position N holds the timeout for FMS N: 10 is at position 1 and 120 at position 12.
    const std::string values = "10,20,30,40,0,60,70,80,0,0,0,120" + Repeat(",0", 8);
    // Both spellings must give the same text and numbers, so the comma after the prefix is
    // optional and is not part of GetTimeouts.
    for (const std::string& payload : {"$FMSConfig," + values, "$FMSConfig" + values})
    {
        ConfigProbe probe;
        ASSERT_TRUE(FeedText(probe, payload)) << payload;
        EXPECT_EQ(probe.GetTimeouts(), values);
        EXPECT_EQ((std::vector<int>{probe.GetTimeoutFMS1(), probe.GetTimeoutFMS2(), probe.GetTimeoutFMS3(),
                      probe.GetTimeoutFMS4(), probe.GetTimeoutFMS6(), probe.GetTimeoutFMS7(), probe.GetTimeoutFMS8(),
                      probe.GetTimeoutFMS12()}),
            (std::vector<int>{10, 20, 30, 40, 60, 70, 80, 120}))
            << payload;
        // The exported copy keeps everything.
        CFMSConfigResponse copy(probe);
        EXPECT_EQ(copy.GetTimeouts(), values);
        EXPECT_EQ(copy.GetTimeoutFMS12(), 120);
    }

    ConfigProbe bare;
    ASSERT_TRUE(FeedText(bare, "$FMSConfig"));
    EXPECT_EQ(bare.GetTimeouts(), "");
    EXPECT_EQ(bare.GetTimeoutFMS1(), 0);
    ConfigProbe wrong;
    EXPECT_FALSE(FeedText(wrong, "$FMSConfiX,1"));
}

TEST(FmsReplies, TriggersKeepTheLeadingComma)
{
    // Unlike the timeouts, the text returned by GetTriggers starts with the comma, yet the numbers
    // are still taken by position: the 12 at position 12 belongs to FMS12.
    const std::string rest = ",1,2,3,4,0,6,7,8,0,0,0,12" + Repeat(",0", 8);
    TriggersProbe probe;
    ASSERT_TRUE(FeedText(probe, "$FMSTriggers" + rest));
    EXPECT_EQ(probe.GetTriggers(), rest);
    EXPECT_EQ((std::vector<int>{probe.GetTriggerFMS1(), probe.GetTriggerFMS2(), probe.GetTriggerFMS3(),
                  probe.GetTriggerFMS4(), probe.GetTriggerFMS6(), probe.GetTriggerFMS7(), probe.GetTriggerFMS8(),
                  probe.GetTriggerFMS12()}),
        (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 12}));
    TriggersProbe copy;
    copy = probe;
    EXPECT_EQ(copy.GetTriggerFMS8(), 8);
}

TEST(FmsReplies, WrongPrefixIsRefused)
{
    Fms1Probe fms1;
    EXPECT_FALSE(FeedText(fms1, "$FMS2,1,2"));
    EXPECT_EQ(fms1.mText, "");
    Fms12Probe fms12;
    EXPECT_FALSE(FeedText(fms12, "$FMS13,1"));
    Fms6Probe fms6;
    // The separator counts as part of the prefix once a character stands there: a semicolon in
    // place of the comma is refused.
    EXPECT_FALSE(FeedText(fms6, "$FMS6;1"));
}
