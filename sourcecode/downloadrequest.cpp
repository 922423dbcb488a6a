/*
 * Builds the request texts for vehicle and driver downloads from the end of the newest file held
 * and the current time. The period functions return "0" or two stamps joined by "_", the form that
 * VehicleDownloadType sets into the second of seven fields. Day steps are spans of 86400 seconds.
 */
#include "downloadrequest.h"

#include <ctime>

#include "downloadfiles.h"

const char* const NOTHING_TO_DOWNLOAD = "0|0|0|0|0|0|0";

namespace
{
const CTimeSpan ONE_DAY(86400);
const CTimeSpan ONE_SECOND(1);

bool SameLocalDate(CTime a, CTime b)
{
    struct tm first {};
    struct tm second {};
    if (!a.GetLocalTm(first) || !b.GetLocalTm(second))
        return false;
    return first.tm_year == second.tm_year && first.tm_mon == second.tm_mon && first.tm_mday == second.tm_mday;
}

// The time minus its local hour, minute and second.
CTime StartOfDay(CTime time)
{
    struct tm fields {};
    if (!time.GetLocalTm(fields))
        return time;
    return time - CTimeSpan(0, fields.tm_hour, fields.tm_min, fields.tm_sec);
}
} // namespace

std::string ActivityPeriod(const CTime* newestEnd, CTime installationDate, CTime now, bool force)
{
    CTime start = newestEnd ? *newestEnd + ONE_DAY : installationDate - CTimeSpan(186 * 86400LL);
    if (!force && SameLocalDate(start, now))
        return "0";
    start = StartOfDay(start);
    if (!force && start + ONE_DAY > now)
        return "0";
    CTime lastSecondOfYesterday = StartOfDay(now) - ONE_SECOND;
    // A forced request that would start today goes back one day, so that it covers yesterday.
    if (force && now - start < ONE_DAY)
        start -= ONE_DAY;
    // A start at 1 January 00:00:00 ends at 31 January 23:59:59, or at the end of yesterday if
    // that comes first.
    CTime end = start + CTimeSpan(31 * 86400LL) - ONE_SECOND;
    if (!(end < lastSecondOfYesterday))
        end = lastSecondOfYesterday;
    return FormatTimestamp(start) + "_" + FormatTimestamp(end);
}

std::string ActivityPeriodOld(const CTime* newestEnd, CTime installationDate, CTime now)
{
    CTime start = newestEnd ? *newestEnd + ONE_DAY : installationDate - CTimeSpan(186 * 86400LL);
    if (SameLocalDate(start, now))
        return "0";
    return FormatTimestamp(StartOfDay(start)) + "_" + FormatTimestamp(StartOfDay(now) - ONE_SECOND);
}

std::string VehicleDownloadType(const std::string& period)
{
    if (period == "0")
        return NOTHING_TO_DOWNLOAD;
    return "1|" + period + "|1|0|1|0|0";
}

std::string DriverDownloadType(bool coDriver)
{
    return coDriver ? "0|0|0|0|0|0|1" : "0|0|0|0|0|1|0";
}

bool DriverDownloadDue(const CTime* newestEnd, CTime now)
{
    if (!newestEnd)
        return true;
    // A full 24 hours must have passed since that end, whatever the date.
    return now - *newestEnd >= ONE_DAY;
}
