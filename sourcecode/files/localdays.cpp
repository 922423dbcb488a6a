#include "localdays.h"

#include <ctime>

namespace
{
// The calendar fields read as if they were UTC: seconds that order and
// subtract like the wall clock.
std::int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second)
{
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&fields));
}

std::int64_t LocalWallSeconds(std::int64_t time)
{
    struct tm fields {};
    if (!CTime(time).GetLocalTm(fields))
        return time;
    return static_cast<std::int64_t>(timegm(&fields));
}
} // namespace

CTime LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    const std::int64_t wall = WallSeconds(year, month, day, hour, minute, second);
    const CTime direct(year, month, day, hour, minute, second);
    if (LocalWallSeconds(direct.GetTime()) == wall)
        return direct;
    // The clocks skip this time: find the first second whose local time is
    // later. UTC offsets lie within -12 and +14 hours, so the local time is
    // before the wanted one 15 hours earlier and after it 15 hours later.
    std::int64_t before = wall - 15 * 3600;
    std::int64_t after = wall + 15 * 3600;
    while (after - before > 1)
    {
        const std::int64_t middle = before + (after - before) / 2;
        if (LocalWallSeconds(middle) >= wall)
            after = middle;
        else
            before = middle;
    }
    return CTime(after);
}

CTime StartOfLocalDay(CTime time, int days)
{
    struct tm fields {};
    if (!time.GetLocalTm(fields))
        return time;
    return LocalMoment(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday + days, 0, 0, 0);
}

int LocalDateKey(CTime time)
{
    struct tm fields {};
    if (!time.GetLocalTm(fields))
        return 0;
    return ((fields.tm_year + 1900) * 100 + fields.tm_mon + 1) * 100 + fields.tm_mday;
}
