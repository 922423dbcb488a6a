/*
 * Converts between seconds since 1970 and calendar fields through the C library, and reads the
 * current time from a replaceable clock. Each field getter does a local-time conversion of its
 * own, and both formatting methods end in FormatFields.
 */
#include "platform/CTime.h"

#include <atomic>

#include <clocale>
#include <ctime>
#include <locale.h>

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
{
    struct tm fields {};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. mktime
    // also normalises the fields: 31 April turns into 1 May.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = dst;
    std::time_t value = std::mktime(&fields);
    // mktime reports failure as -1; such a date is stored as 0.
    mTime = value == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(value);
}

namespace
{
std::atomic<CClockFunction> gClock{nullptr};
} // namespace

void SetClock(CClockFunction clock)
{
    gClock.store(clock);
}

CTime CTime::GetCurrentTime()
{
    // Loading the pointer once keeps the test and the call on the same value, even if SetClock
    // changes it in between.
    if (CClockFunction clock = gClock.load())
        return CTime(clock());
    return CTime(static_cast<std::int64_t>(std::time(nullptr)));
}

bool CTime::GetLocalTm(struct tm& out) const
{
    std::time_t value = static_cast<std::time_t>(mTime);
    return localtime_r(&value, &out) != nullptr;
}

namespace
{
struct tm LocalFields(std::int64_t time)
{
    struct tm fields {};
    std::time_t value = static_cast<std::time_t>(time);
    localtime_r(&value, &fields);
    return fields;
}

std::string FormatFields(const struct tm& fields, const char* format)
{
    // Names of days and months must not follow the process locale.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[512];
    // strftime_l returns 0 when the text does not fit, so an overlong result comes back empty.
    size_t written = strftime_l(buffer, sizeof buffer, format, &fields, classic);
    return std::string(buffer, written);
}
} // namespace

int CTime::GetYear() const { return LocalFields(mTime).tm_year + 1900; }
int CTime::GetMonth() const { return LocalFields(mTime).tm_mon + 1; }
int CTime::GetDay() const { return LocalFields(mTime).tm_mday; }
int CTime::GetHour() const { return LocalFields(mTime).tm_hour; }
int CTime::GetMinute() const { return LocalFields(mTime).tm_min; }
int CTime::GetSecond() const { return LocalFields(mTime).tm_sec; }
int CTime::GetDayOfWeek() const { return LocalFields(mTime).tm_wday + 1; }

std::string CTime::Format(const char* format) const
{
    return FormatFields(LocalFields(mTime), format);
}

std::string CTime::FormatGmt(const char* format) const
{
    struct tm fields {};
    std::time_t value = static_cast<std::time_t>(mTime);
    gmtime_r(&value, &fields);
    return FormatFields(fields, format);
}
