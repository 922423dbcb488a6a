/*
 * Parses the box's text replies into message objects: each Feed compares the received bytes with
 * the fixed prefix of its class, and most then store what follows it. A single text goes straight
 * into its member, while longer comma-separated replies pass through a CReplyFields reader that is
 * asked for one value after another. FeedFields holds that loop for the classes whose values all
 * share one number type. StringToDouble stands apart from the classes and turns decimal text into
 * a double.
 */
#include "messages/BoxReplies.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "messages/ReplyParsing.h"

namespace
{
// Byte tests of their own: <cctype> follows the process locale.
bool IsBlank(char value)
{
    return value == ' ' || (value >= '\t' && value <= '\r');
}

bool IsDigit(char value)
{
    return value >= '0' && value <= '9';
}
} // namespace

// Marks the number between begin and i and converts only that slice, so trailing text never
// reaches the conversion: "2.5kg" gives 2.5, and "0x1F" is cut to "0" and gives 0.0.
double StringToDouble(std::string text)
{
    // Find the extent of a plain decimal number first, so that forms such as
    // "inf" or hexadecimal floats are not taken.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    size_t begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    // One digit on either side of the point is enough, so ".5" and "5." pass, while "-", "." and
    // "inf" end here.
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        // j looks ahead, and i follows only once an exponent digit is found: "3e" and "3e+" stay
        // 3, while "3e+2" becomes 300.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && IsDigit(text[j]))
        {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // Created by the first call that gets this far and kept for the life of the process. With it
    // '.' is the decimal point even where the process locale uses a comma.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string number = text.substr(begin, i - begin);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

ZOLVEX_DEFINE_ALLOC(CComOK)
CComOK::CComOK() = default;
CComOK::~CComOK() = default;
std::string CComOK::GetType() { return "Com-OK"; }

bool CComOK::Feed(unsigned char* data, int length)
{
    return CMessage::CheckPrefix("$check,COM OK", data, length) >= 0;
}

ZOLVEX_DEFINE_ALLOC(CVersion)
CVersion::CVersion() = default;
CVersion::~CVersion() = default;
std::string CVersion::GetType() { return "Version"; }

bool CVersion::Feed(unsigned char* data, int length)
{
    return TakeReplyRest("$Version=", data, length, mVersion);
}

ZOLVEX_DEFINE_ALLOC(CExtendedVersion)
CExtendedVersion::CExtendedVersion() : mField2(0), mFields4To8{} {}
CExtendedVersion::~CExtendedVersion() = default;
std::string CExtendedVersion::GetType() { return "Extended-Version"; }

bool CExtendedVersion::Feed(unsigned char* data, int length)
{
    std::string rest;
    if (!TakeReplyRest("$ExtendedVersion,", data, length, rest))
        return false;
    mText = rest;
    // The reads below must stay in the order of the fields in the reply: text, number, text, then
    // five numbers. mText keeps the unsplit reply beside them.
    CReplyFields fields(rest, "");
    mField1 = fields.Text();
    mField2 = fields.Int();
    mField3 = fields.Text();
    for (int& value : mFields4To8)
        value = fields.Int();
    return true;
}

ZOLVEX_DEFINE_ALLOC(CTrailerID)
CTrailerID::CTrailerID() = default;
CTrailerID::~CTrailerID() = default;
std::string CTrailerID::GetType() { return "TrailerID"; }

bool CTrailerID::Feed(unsigned char* data, int length)
{
    return TakeReplyRest("$TrailerID,", data, length, mTrailerID);
}

ZOLVEX_DEFINE_ALLOC(CCalibration)
CCalibration::CCalibration() = default;
CCalibration::~CCalibration() = default;
std::string CCalibration::GetType() { return "Calibration"; }

bool CCalibration::Feed(unsigned char* data, int length)
{
    std::string rest;
    if (!TakeReplyRest("$Calibration,", data, length, rest))
        return false;
    // Splits at the first comma only: "12,34" gives "12" and "34", and a further comma would stay
    // in the second part. Without a comma both members keep their former values and the reply is
    // still accepted.
    size_t comma = rest.find(',');
    if (comma != std::string::npos)
    {
        mFirstCalibration = rest.substr(0, comma);
        mSecondCalibration = rest.substr(comma + 1);
    }
    return true;
}

namespace
{
// Count is deduced from the member array, so the FIELD_COUNT of a class decides how many fields
// are read. Value ties the array to the reader method: an int array with Real does not compile. On
// a prefix mismatch the array is left untouched.
template <typename Value, size_t Count>
bool FeedFields(const char* prefix, const char* defaultText, const unsigned char* data, int length,
    Value (&values)[Count], Value (CReplyFields::*read)())
{
    std::string rest;
    if (!TakeReplyRest(prefix, data, length, rest))
        return false;
    CReplyFields fields(rest, defaultText);
    for (Value& value : values)
        value = (fields.*read)();
    return true;
}
} // namespace

ZOLVEX_DEFINE_ALLOC(CDiagnostics)
CDiagnostics::CDiagnostics() : mValues{} {}
CDiagnostics::~CDiagnostics() = default;
std::string CDiagnostics::GetType() { return "Diagnostics"; }

bool CDiagnostics::Feed(unsigned char* data, int length)
{
    return FeedFields("$QvDiag1,", "", data, length, mValues, &CReplyFields::Int);
}

ZOLVEX_DEFINE_ALLOC(CGreenZone)
CGreenZone::CGreenZone() : mValues{} {}
CGreenZone::~CGreenZone() = default;
std::string CGreenZone::GetType() { return "GreenZone"; }

bool CGreenZone::Feed(unsigned char* data, int length)
{
    return FeedFields("$GZ,", "", data, length, mValues, &CReplyFields::Int);
}

ZOLVEX_DEFINE_ALLOC(CThresholds)
CThresholds::CThresholds() : mValues{} {}
CThresholds::~CThresholds() = default;
std::string CThresholds::GetType() { return "Thresholds"; }

bool CThresholds::Feed(unsigned char* data, int length)
{
    return FeedFields("$QvTh1,", "0", data, length, mValues, &CReplyFields::Int);
}

ZOLVEX_DEFINE_ALLOC(CTFU)
CTFU::CTFU() : mValues{} {}
CTFU::~CTFU() = default;
std::string CTFU::GetType() { return "TFU"; }

bool CTFU::Feed(unsigned char* data, int length)
{
    return FeedFields("$TFUALL,", "0", data, length, mValues, &CReplyFields::Real);
}

ZOLVEX_DEFINE_ALLOC(CTFUConfigResponse)
CTFUConfigResponse::CTFUConfigResponse() = default;
CTFUConfigResponse::~CTFUConfigResponse() = default;
std::string CTFUConfigResponse::GetType() { return "TFUconfig-response"; }

bool CTFUConfigResponse::Feed(unsigned char* data, int length)
{
    return CMessage::CheckPrefix("$TFUConfig,1", data, length) >= 0;
}
