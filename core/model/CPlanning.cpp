/*
 * Works out when a daily, weekly or monthly rule next falls due and renders rules as trigger
 * strings and English text. Each GetNextTime first tries the rule's time on a date taken from the
 * given moment and moves forward only if that has passed, so a moment exactly on the rule is
 * returned unchanged. The base class supplies the time of day and the download-type text. Hours,
 * minutes and seconds are stored as given, without range checks.
 */
#include "model/CPlanning.h"

#include "base/CStringTokenizer.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CPlanning)
ZOLVEX_DEFINE_ALLOC(CPlanningDay)
ZOLVEX_DEFINE_ALLOC(CPlanningWeek)
ZOLVEX_DEFINE_ALLOC(CPlanningMonth)

CPlanning::CPlanning() : CPlanning(-1, 0, 0, 0) {}

CPlanning::CPlanning(int id, int hour, int minute, int second)
    : mID(id), mStartHour(hour), mStartMinute(minute), mStartSecond(second)
{
}

CPlanning::CPlanning(const CPlanning& other) = default;
CPlanning& CPlanning::operator=(const CPlanning& other) = default;
CPlanning::~CPlanning() = default;

void CPlanning::SetStartTime(int hour, int minute, int second)
{
    mStartHour = hour;
    mStartMinute = minute;
    mStartSecond = second;
}

void CPlanning::GetStartTime(int& hour, int& minute, int& second) const
{
    hour = mStartHour;
    minute = mStartMinute;
    second = mStartSecond;
}

CTime CPlanning::AtStartTime(int year, int month, int day) const
{
    return CTime(year, month, day, mStartHour, mStartMinute, mStartSecond);
}

namespace
{
// Whole days are added on the calendar, not as 86400 s, so a rule keeps its
// time of day across a daylight-saving change.
CTime AddDays(const CPlanning& rule, CTime from, int days)
{
    // The date comes from the given moment but the time of day from the rule. A day past the
    // month's end rolls over: 31 January plus 1 is day 32, which is 1 February.
    int hour = 0, minute = 0, second = 0;
    rule.GetStartTime(hour, minute, second);
    return CTime(from.GetYear(), from.GetMonth(), from.GetDay() + days, hour, minute, second);
}

const char* WeekdayName(int day)
{
    static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // Numbers start at 1 for Sunday, hence the minus one; any other number gives an empty name
    // instead of reading outside the table.
    return day >= 1 && day <= 7 ? names[day - 1] : "";
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
} // namespace

std::string CPlanning::GenerateTextualDownloadTypeDescription() const
{
    CStringTokenizer tokens(mDownloadType, '|', "");
    // Seven fields are taken in fixed order. "1|3|0|0|0|1|1" gives "overview, activities (last 2
    // weeks), driver & co-driver info".
    int fields[7];
    for (int& field : fields)
        field = StringToInt(tokens.NextToken());

    static const char* const activities[] = {"activities (today), ", "activities (last week), ",
        "activities (last 2 weeks), ", "activities (last 3 weeks), ", "activities (last month), "};
    std::string result;
    if (fields[0] == 1)
        result += "overview, ";
    // This field selects a period, not on or off; the range check keeps the table index within 0
    // to 4.
    if (fields[1] >= 1 && fields[1] <= 5)
        result += activities[fields[1] - 1];
    if (fields[2] == 1)
        result += "events, ";
    if (fields[3] == 1)
        result += "detailed speed, ";
    if (fields[4] == 1)
        result += "technical data, ";
    if (fields[5] == 1 && fields[6] == 1)
        result += "driver & co-driver info, ";
    else if (fields[5] == 1)
        result += "driver info, ";
    else if (fields[6] == 1)
        result += "co-driver info, ";
    // Each part ends in a comma and a space, so the last two characters are cut; with nothing
    // selected the text stays empty.
    if (result.size() > 2)
        result.erase(result.size() - 2);
    return result;
}

CPlanningDay::CPlanningDay(int id, int hour, int minute, int second) : CPlanning(id, hour, minute, second) {}

CTime CPlanningDay::GetNextTime(CTime from) const
{
    CTime candidate = AtStartTime(from.GetYear(), from.GetMonth(), from.GetDay());
    // A 06:00 rule asked at 07:00 moves to 06:00 on the next calendar day.
    if (candidate < from)
        candidate = AddDays(*this, from, 1);
    return candidate;
}

std::string CPlanningDay::GenerateTrigger() const
{
    return StringFormat("d-%02d-%02d-%02d", GetStartHour(), GetStartMinute(), GetStartSecond());
}

std::string CPlanningDay::GenerateTextualDescription() const
{
    return StringFormat("Every day at %02d:%02d:%02d", GetStartHour(), GetStartMinute(), GetStartSecond());
}

CPlanningWeek::CPlanningWeek(int id, int dayOfWeek, int hour, int minute, int second)
    : CPlanning(id, hour, minute, second), mDayOfWeek(dayOfWeek)
{
}

CTime CPlanningWeek::GetNextTime(CTime from) const
{
    CTime candidate = AtStartTime(from.GetYear(), from.GetMonth(), from.GetDay());
    // The remainder of a negative number is negative in C++, so 7 is added before the second
    // remainder. From Friday (6) to Sunday (1): -5, then 2, so two days ahead.
    int weekday = candidate.GetDayOfWeek();
    // A day outside 1..7 still gives a time within the coming week.
    int days = ((mDayOfWeek - weekday) % 7 + 7) % 7;
    // Right weekday but the time has passed, so the rule waits a full week.
    if (days == 0 && candidate < from)
        days = 7;
    return days == 0 ? candidate : AddDays(*this, from, days);
}

std::string CPlanningWeek::GenerateTrigger() const
{
    // The weekday goes last and unpadded: Monday at 06:05:00 gives "w-06-05-00-2". The monthly
    // trigger pads its day to two digits.
    return StringFormat("w-%02d-%02d-%02d-%d", GetStartHour(), GetStartMinute(), GetStartSecond(), mDayOfWeek);
}

std::string CPlanningWeek::GenerateTextualDescription() const
{
    return StringFormat("Every week on %s at %02d:%02d:%02d", WeekdayName(mDayOfWeek), GetStartHour(),
        GetStartMinute(), GetStartSecond());
}

CPlanningMonth::CPlanningMonth(int id, int dayOfMonth, int hour, int minute, int second)
    : CPlanning(id, hour, minute, second), mDayOfMonth(dayOfMonth)
{
}

int CPlanningMonth::DayInMonth(int day, int year, int month)
{
    if (day < 1)
        return 1;
    // Every month has these days, so only 29 to 31 reach the month checks below.
    if (day <= 28)
        return day;
    // Days above 31 become 28 in every month, not the month's last day.
    if (day > 31)
        return 28;
    if (month == 2)
        return IsLeapYear(year) ? 29 : 28;
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11))
        return 30;
    return day;
}

CTime CPlanningMonth::GetNextTime(CTime from) const
{
    int year = from.GetYear();
    int month = from.GetMonth();
    // The day is fitted to the month first, because AtStartTime would roll 31 April over into May.
    CTime candidate = AtStartTime(year, month, DayInMonth(mDayOfMonth, year, month));
    if (!(candidate < from))
        return candidate;
    if (month == 12)
    {
        year += 1;
        month = 1;
    }
    else
    {
        month += 1;
    }
    // The day is fitted again from the rule's own value, not from the earlier result. A day 31
    // rule at 06:00, asked at 07:00 on 31 January 2023, gives 28 February, and March gets 31
    // again.
    return AtStartTime(year, month, DayInMonth(mDayOfMonth, year, month));
}

std::string CPlanningMonth::GenerateTrigger() const
{
    return StringFormat("m-%02d-%02d-%02d-%02d", GetStartHour(), GetStartMinute(), GetStartSecond(), mDayOfMonth);
}

std::string CPlanningMonth::GenerateTextualDescription() const
{
    return StringFormat("Every month on day %d at %02d:%02d:%02d", mDayOfMonth, GetStartHour(), GetStartMinute(),
        GetStartSecond());
}

CPlanning* CopyPlanning(const CPlanning& rule)
{
    // CPlanning is abstract, so the concrete kind must be found before copying. The copy is
    // allocated with new and belongs to the caller; a new kind of rule needs its own branch here.
    if (auto day = dynamic_cast<const CPlanningDay*>(&rule))
        return new CPlanningDay(*day);
    if (auto week = dynamic_cast<const CPlanningWeek*>(&rule))
        return new CPlanningWeek(*week);
    if (auto month = dynamic_cast<const CPlanningMonth*>(&rule))
        return new CPlanningMonth(*month);
    return nullptr;
}
