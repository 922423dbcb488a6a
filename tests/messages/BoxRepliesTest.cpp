/*
 * Feeds reply texts to the box reply classes and checks which are accepted and what ends up in
 * their fields. Probe structs make the parsed members readable, and a small template turns member
 * arrays into vectors for comparison. The tests move from the number reader, through numeric and
 * text fields, to the prefix check that decides acceptance. The last one confirms that a refused
 * text does not disturb values parsed earlier.
 */
#include <gtest/gtest.h>

#include <vector>

#include "messages/BoxReplies.h"
#include "ReplyTestSupport.h"

namespace
{
// The replies keep their fields to themselves; these expose them to the tests.
struct VersionProbe : CVersion
{
    using CVersion::mVersion;
};
struct ExtendedVersionProbe : CExtendedVersion
{
    using CExtendedVersion::mField1, CExtendedVersion::mField2, CExtendedVersion::mField3,
        CExtendedVersion::mFields4To8, CExtendedVersion::mText;
};
struct TrailerIDProbe : CTrailerID
{
    using CTrailerID::mTrailerID;
};
struct CalibrationProbe : CCalibration
{
    using CCalibration::mFirstCalibration, CCalibration::mSecondCalibration;
};
struct DiagnosticsProbe : CDiagnostics
{
    using CDiagnostics::mValues;
};
struct GreenZoneProbe : CGreenZone
{
    using CGreenZone::mValues;
};
struct ThresholdsProbe : CThresholds
{
    using CThresholds::mValues;
};
struct TFUProbe : CTFU
{
    using CTFU::mValues;
};

// The array is taken by reference so that Count comes from the member's declared size. Comparing
// the vector therefore also checks how many values the reply stores.
template <typename Probe, typename Value, size_t Count>
std::vector<Value> Values(const Probe&, const Value (&values)[Count])
{
    return std::vector<Value>(values, values + Count);
}
} // namespace

TEST(StringToDouble, ReadsTheLeadingDecimalNumber)
{
    // Leading blanks and a sign are accepted, and reading stops at the first character that does
    // not fit, so "12,75" gives 12. An exponent without digits is ignored: "7e+" gives 7. Text
    // without a leading number gives 0, which includes "inf" and "nan"; "0x10" stops at the x and
    // gives 0 too.
    const std::vector<std::pair<std::string, double>> cases = {
        {"1.5", 1.5}, {"-2", -2.0}, {"  +3.25xyz", 3.25}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0},
        {"2.5E-1,", 0.25}, {"7e", 7.0}, {"7e+", 7.0}, {"", 0.0}, {"x", 0.0}, {"-", 0.0}, {".", 0.0},
        {"inf", 0.0}, {"nan", 0.0}, {"0x10", 0.0}, {"12,75", 12.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(StringToDouble(text), value) << "'" << text << "'";
}

TEST(BoxReplies, FieldsAreParsedInOrder)
{
    GreenZoneProbe zone;
    ASSERT_TRUE(FeedText(zone, "$GZ,12,34"));
    EXPECT_EQ(Values(zone, zone.mValues), (std::vector<int>{12, 34}));
    // Missing and non-numeric fields become 0 without shifting their neighbours: "a,5" gives 0 and
    // 5. Surplus fields are dropped, and the prefix alone is still accepted.
    const std::vector<std::pair<std::string, std::vector<int>>> zones = {
        {"$GZ,12", {12, 0}}, {"$GZ,a,5", {0, 5}}, {"$GZ,1,2,3", {1, 2}}, {"$GZ", {0, 0}}, {"$GZ,", {0, 0}}};
    for (const auto& [payload, expected] : zones)
    {
        // A new probe per row keeps values from an earlier row out of the fields that should be 0.
        GreenZoneProbe probe;
        ASSERT_TRUE(FeedText(probe, payload)) << payload;
        EXPECT_EQ(Values(probe, probe.mValues), expected) << payload;
    }

    ThresholdsProbe thresholds;
    ASSERT_TRUE(FeedText(thresholds, "$QvTh1,1,2,3"));
    EXPECT_EQ(Values(thresholds, thresholds.mValues), (std::vector<int>{1, 2, 3, 0, 0, 0}));

    TFUProbe tfu;
    // An empty field and a field without digits both read as 0.0 and still take up their position.
    ASSERT_TRUE(FeedText(tfu, "$TFUALL,1.5,-2,,x"));
    EXPECT_EQ(Values(tfu, tfu.mValues), (std::vector<double>{1.5, -2.0, 0.0, 0.0}));

    DiagnosticsProbe diagnostics;
    std::string payload = "$QvDiag1";
    std::vector<int> expected;
    // Sends 21 values, 10 to 210, but expects only the first 20, so 210 must be dropped rather
    // than written past the array.
    for (int i = 1; i <= 21; ++i)
    {
        payload += "," + std::to_string(i * 10);
        if (i <= 20)
            expected.push_back(i * 10);
    }
    ASSERT_TRUE(FeedText(diagnostics, payload));
    EXPECT_EQ(Values(diagnostics, diagnostics.mValues), expected);

    ExtendedVersionProbe extended;
    ASSERT_TRUE(FeedText(extended, "$ExtendedVersion,box,7,fw,1,2,3,4,5,6"));
    // The whole rest of the payload is kept as text beside the split fields. The last number, 6,
    // has no field of its own and survives only here.
    EXPECT_EQ(extended.mText, "box,7,fw,1,2,3,4,5,6");
    EXPECT_EQ(extended.mField1, "box");
    EXPECT_EQ(extended.mField2, 7);
    EXPECT_EQ(extended.mField3, "fw");
    EXPECT_EQ(Values(extended, extended.mFields4To8), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(BoxReplies, TextReplies)
{
    VersionProbe version;
    ASSERT_TRUE(FeedText(version, "$Version=1.2.3"));
    EXPECT_EQ(version.mVersion, "1.2.3");
    VersionProbe empty;
    ASSERT_TRUE(FeedText(empty, "$Version="));
    EXPECT_EQ(empty.mVersion, "");

    TrailerIDProbe trailer;
    ASSERT_TRUE(FeedText(trailer, "$TrailerID,AB 12,x"));
    // Commas and blanks after the prefix are part of the ID; nothing is split off.
    EXPECT_EQ(trailer.mTrailerID, "AB 12,x");

    CalibrationProbe calibration;
    // Only the first comma separates the two parts. Without one, as in the next probe, both parts
    // stay empty although the payload is accepted.
    ASSERT_TRUE(FeedText(calibration, "$Calibration,a,b,c"));
    EXPECT_EQ(calibration.mFirstCalibration, "a");
    EXPECT_EQ(calibration.mSecondCalibration, "b,c");
    CalibrationProbe noComma;
    ASSERT_TRUE(FeedText(noComma, "$Calibration,abc"));
    EXPECT_EQ(noComma.mFirstCalibration, "");
    EXPECT_EQ(noComma.mSecondCalibration, "");
}

TEST(BoxReplies, PrefixDecidesAcceptance)
{
    struct Case
    {
        CMessage* reply;
        std::string payload;
        bool accepted;
    };
    // Several refused rows differ from a valid prefix in a single character while keeping its
    // length; "$Calibratio,," has a comma where the n belongs. A prefix check that skipped a
    // position would let them through.
    std::vector<Case> cases = {
        {new CComOK, "$check,COM OK", true},
        {new CComOK, "$check,COM ERR", false},
        // Shorter than the prefix: the whole payload is the rest.
        {new CComOK, "$check,COM", true},
        {new CTFUConfigResponse, "$TFUConfig,1", true},
        {new CTFUConfigResponse, "$TFUConfig,0", false},
        {new CVersion, "$Version:1", false},
        {new CGreenZone, "$GZ;1,2", false},
        {new CThresholds, "$QvTh2,1", false},
        {new CDiagnostics, "$QvDiag2,1", false},
        {new CTFU, "$TFUALX,1", false},
        {new CTrailerID, "$TrailerXX,1", false},
        {new CCalibration, "$Calibratio,,1", false},
        {new CExtendedVersion, "$ExtendedVersion;1", false},
    };
    for (Case& c : cases)
    {
        EXPECT_EQ(FeedText(*c.reply, c.payload), c.accepted) << c.payload;
        // The parsed values live in the members only.
        unsigned char* data = nullptr;
        // Starting at -1 shows that the 0 expected below was written by the call.
        int count = -1;
        c.reply->GetBinaryData(data, count);
        EXPECT_EQ(count, 0) << c.payload;
        delete c.reply;
    }
}

TEST(BoxReplies, RefusedPayloadLeavesTheReplyUnchanged)
{
    GreenZoneProbe zone;
    ASSERT_TRUE(FeedText(zone, "$GZ,1,2"));
    // The prefix has to be checked before any field is stored; otherwise 3 and 4 would replace the
    // earlier 1 and 2.
    EXPECT_FALSE(FeedText(zone, "$GX,3,4"));
    EXPECT_EQ(Values(zone, zone.mValues), (std::vector<int>{1, 2}));
}
