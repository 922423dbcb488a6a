/*
 * Holds the choices for one download and turns them into request bytes. A text given to the
 * constructor goes through Parse, which sets the flags and adds at most one day or one period; the
 * setters can change or extend the same members afterwards. Serialize then writes the chosen parts
 * as blocks of a tag, a length byte and content, in rising tag order. The current-day cursor is
 * stored beside the choices for a caller's walk through a period and does not enter the payload.
 */
#include "messages/CRemoteDownloadDataConfiguration.h"

#include <cstring>
#include <ctime>

#include "base/CStringTokenizer.h"
#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CRemoteDownloadDataConfiguration)

namespace
{
// Two stamps of 14 characters and the underscore between them: 14 + 1 + 14 = 29. The second stamp
// therefore starts at offset 15.
const std::string::size_type PERIOD_TEXT_LENGTH = 29;

// One time of a period text, always at 12:00 local time. False when the
// numbers are no valid calendar time.
bool PeriodTime(const std::string& text, std::string::size_type start, CRemoteDownloadDataConfiguration::Time& out)
{
    // The two hour digits at offset 8 are passed over, because the hour is fixed below.
    // "20240315083015" gives 15 March 2024, 12:30:15 local time.
    int year = StringToInt(text.substr(start, 4));
    int month = StringToInt(text.substr(start + 4, 2));
    int day = StringToInt(text.substr(start + 6, 2));
    int minute = StringToInt(text.substr(start + 10, 2));
    int second = StringToInt(text.substr(start + 12, 2));
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return false;
    struct tm fields;
    // Clears the members that are not set below, including any extra ones the platform's struct
    // has, so mktime reads no leftover stack bytes.
    std::memset(&fields, 0, sizeof(fields));
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date. With 0,
    // a summer time would come out shifted.
    fields.tm_isdst = -1;
    std::time_t value = std::mktime(&fields);
    // mktime rolls 30 February over into March; such a date is not valid.
    if (value == static_cast<std::time_t>(-1) || fields.tm_mday != day || fields.tm_mon != month - 1)
        return false;
    // Written only on success, so a refused stamp leaves the caller's variable as it was.
    out = static_cast<CRemoteDownloadDataConfiguration::Time>(value);
    return true;
}

// Writes the low 32 bits, highest byte first, whatever the byte order of the machine: 0x65F41234
// becomes 65 F4 12 34.
void AppendTime(std::vector<unsigned char>& bytes, CRemoteDownloadDataConfiguration::Time value)
{
    std::uint32_t low = static_cast<std::uint32_t>(value);
    bytes.push_back(static_cast<unsigned char>(low >> 24));
    bytes.push_back(static_cast<unsigned char>(low >> 16));
    bytes.push_back(static_cast<unsigned char>(low >> 8));
    bytes.push_back(static_cast<unsigned char>(low));
}
} // namespace

CRemoteDownloadDataConfiguration::CRemoteDownloadDataConfiguration()
    : mOverview(false), mEvents(false), mSpeed(false), mTechnical(false), mDriverSlot(false), mCoDriverSlot(false),
      mCurrentDayIndex(0), mCurrentDay(0)
{
}

CRemoteDownloadDataConfiguration::CRemoteDownloadDataConfiguration(std::string downloadType)
    : CRemoteDownloadDataConfiguration()
{
    // The delegated constructor has already set the flags and the cursor to their defaults, and
    // both lists are empty, which Parse relies on because it only appends.
    Parse(downloadType);
}

CRemoteDownloadDataConfiguration::~CRemoteDownloadDataConfiguration() = default;

// Each NextToken call moves on to the next field, so the order of the statements is the order of
// the text. A flag is on only when its field reads as 1.
void CRemoteDownloadDataConfiguration::Parse(const std::string& downloadType)
{
    CStringTokenizer fields(downloadType, '|', "");
    mOverview = StringToInt(fields.NextToken()) == 1;

    std::string activities = fields.NextToken();
    // An underscore marks a written period; without one the field is read as a number.
    if (activities.find('_') == std::string::npos)
    {
        Time now = static_cast<Time>(std::time(nullptr));
        switch (StringToInt(activities))
        {
        case 1:
            mDays.push_back(now);
            break;
        // The ranges end now and reach back a fixed number of seconds: 604800 is 7 days of 86400,
        // then 14, 21 and 31 days. A "month" is thus 31 days, whatever the calendar says.
        case 2:
            mPeriods.emplace_back(now - 604800, now);
            break;
        case 3:
            mPeriods.emplace_back(now - 1209600, now);
            break;
        case 4:
            mPeriods.emplace_back(now - 1814400, now);
            break;
        case 5:
            mPeriods.emplace_back(now - 2678400, now);
            break;
        // 0 and unknown numbers add neither a day nor a period.
        default:
            break;
        }
    }
    else if (activities.size() == PERIOD_TEXT_LENGTH)
    {
        Time from = 0;
        Time to = 0;
        // Both stamps must be valid or no period is added. The remaining fields are read either
        // way.
        if (PeriodTime(activities, 0, from) && PeriodTime(activities, 15, to))
            mPeriods.emplace_back(from, to);
    }

    mEvents = StringToInt(fields.NextToken()) == 1;
    mSpeed = StringToInt(fields.NextToken()) == 1;
    mTechnical = StringToInt(fields.NextToken()) == 1;
    mDriverSlot = StringToInt(fields.NextToken()) == 1;
    mCoDriverSlot = StringToInt(fields.NextToken()) == 1;
    fields.NextToken(); // an eighth field has no meaning
}

void CRemoteDownloadDataConfiguration::SetOverview(bool value)
{
    mOverview = value;
}

void CRemoteDownloadDataConfiguration::SetEvents(bool value)
{
    mEvents = value;
}

void CRemoteDownloadDataConfiguration::SetSpeed(bool value)
{
    mSpeed = value;
}

void CRemoteDownloadDataConfiguration::SetTechnical(bool value)
{
    mTechnical = value;
}

void CRemoteDownloadDataConfiguration::SetCardSlot(int slot, bool value)
{
    if (slot == 1)
        mDriverSlot = value;
    else if (slot == 2)
        mCoDriverSlot = value;
}

void CRemoteDownloadDataConfiguration::AddDay(std::int32_t day)
{
    mDays.push_back(day);
}

void CRemoteDownloadDataConfiguration::AddPeriod(std::int32_t from, std::int32_t to)
{
    mPeriods.emplace_back(from, to);
}

bool CRemoteDownloadDataConfiguration::GetOverview() const
{
    return mOverview;
}

bool CRemoteDownloadDataConfiguration::GetEvents() const
{
    return mEvents;
}

bool CRemoteDownloadDataConfiguration::GetSpeed() const
{
    return mSpeed;
}

bool CRemoteDownloadDataConfiguration::GetTechnical() const
{
    return mTechnical;
}

bool CRemoteDownloadDataConfiguration::GetDriverSlot() const
{
    return mDriverSlot;
}

bool CRemoteDownloadDataConfiguration::GetCoDriverSlot() const
{
    return mCoDriverSlot;
}

bool CRemoteDownloadDataConfiguration::HasDays() const
{
    return !mDays.empty();
}

bool CRemoteDownloadDataConfiguration::HasPeriods() const
{
    return !mPeriods.empty();
}

// Hands out the list itself, so a caller's changes show up in HasDays and in Serialize.
std::vector<CRemoteDownloadDataConfiguration::Time>& CRemoteDownloadDataConfiguration::GetDays()
{
    return mDays;
}

std::vector<CRemoteDownloadDataConfiguration::Period>& CRemoteDownloadDataConfiguration::GetPeriods()
{
    return mPeriods;
}

void CRemoteDownloadDataConfiguration::GetFirstPeriod(Time& from, Time& to) const
{
    // Without a period both arguments keep the values the caller gave them.
    if (mPeriods.empty())
        return;
    from = mPeriods.front().first;
    to = mPeriods.front().second;
}

// Stores the pair as given, with no check against the stored days or periods.
void CRemoteDownloadDataConfiguration::SetCurrentDay(int index, Time day)
{
    mCurrentDayIndex = index;
    mCurrentDay = day;
}

void CRemoteDownloadDataConfiguration::GetCurrentDay(int& index, Time& day) const
{
    index = mCurrentDayIndex;
    day = mCurrentDay;
}

// An overview plus the driver slot, for example, gives 01 00 06 01 01 and length 5.
void CRemoteDownloadDataConfiguration::Serialize(unsigned char*& out, int& length) const
{
    std::vector<unsigned char> bytes;
    if (mOverview)
        bytes.insert(bytes.end(), {0x01, 0x00});
    if (!mDays.empty() || !mPeriods.empty())
    {
        // Collected apart first, because the block's length byte goes in front of the content. A
        // day takes 5 bytes and a period 10, so a single day gives 02 05 01 and four time bytes.
        std::vector<unsigned char> activities;
        for (Time day : mDays)
        {
            activities.push_back(0x01);
            AppendTime(activities, day);
        }
        for (const Period& period : mPeriods)
        {
            // Start and end carry tags of their own, and the end directly follows its start.
            activities.push_back(0x02);
            AppendTime(activities, period.first);
            activities.push_back(0x03);
            AppendTime(activities, period.second);
        }
        bytes.push_back(0x02);
        bytes.push_back(static_cast<unsigned char>(activities.size()));
        bytes.insert(bytes.end(), activities.begin(), activities.end());
    }
    if (mEvents)
        bytes.insert(bytes.end(), {0x03, 0x00});
    if (mSpeed)
        bytes.insert(bytes.end(), {0x04, 0x00});
    if (mTechnical)
        bytes.insert(bytes.end(), {0x05, 0x00});
    // Both card slots share tag 06 and differ in the content byte, so asking for both writes two
    // blocks.
    if (mDriverSlot)
        bytes.insert(bytes.end(), {0x06, 0x01, 0x01});
    if (mCoDriverSlot)
        bytes.insert(bytes.end(), {0x06, 0x01, 0x02});

    length = static_cast<int>(bytes.size());
    // Without this return, new[] with size 0 would hand out a non-null pointer that the caller
    // still had to free.
    if (bytes.empty())
    {
        out = nullptr;
        return;
    }
    out = new unsigned char[bytes.size()];
    std::memcpy(out, bytes.data(), bytes.size());
}
