/*
 * Builds the request texts for vehicle and driver downloads, decides whether a driver download is
 * due, and words the notice about a stamp ahead of the clock. Periods start on local calendar days
 * and end no later than yesterday's last second. The notices keep the last stamp told for each
 * key, shared between threads under a lock.
 */
#include "downloadrequest.h"

#include "downloadfiles.h"
#include "localdays.h"

const char* const NOTHING_TO_DOWNLOAD = "0|0|0|0|0|0|0";

namespace
{
const CTimeSpan ONE_DAY(86400);
const CTimeSpan ONE_SECOND(1);

// The first day still to fetch: the day after the newest file's end, or
// 186 days before the installation. Calendar days, as the unit counts them.
CTime FirstDayToFetch(const CTime* newestEnd, CTime installationDate)
{
    return newestEnd ? StartOfLocalDay(*newestEnd, 1) : StartOfLocalDay(installationDate, -186);
}
} // namespace

std::string ActivityPeriod(const CTime* newestEnd, CTime installationDate, CTime now, bool force)
{
    CTime start = FirstDayToFetch(newestEnd, installationDate);
    const int today = LocalDateKey(now);
    // Today is never asked for: its data is not complete yet.
    if (!force && LocalDateKey(start) >= today)
        return "0";
    const CTime lastSecondOfYesterday = StartOfLocalDay(now) - ONE_SECOND;
    // A newest file that ended yesterday gives today as the start; forced, the period becomes
    // yesterday once more.
    if (force && LocalDateKey(start) >= today)
        start = StartOfLocalDay(start, -1);
    CTime end = start + CTimeSpan(31 * 86400LL) - ONE_SECOND;
    if (!(end < lastSecondOfYesterday))
        end = lastSecondOfYesterday;
    return FormatTimestamp(start) + "_" + FormatTimestamp(end);
}

std::string ActivityPeriodOld(const CTime* newestEnd, CTime installationDate, CTime now)
{
    const CTime start = FirstDayToFetch(newestEnd, installationDate);
    if (LocalDateKey(start) == LocalDateKey(now))
        return "0";
    // Unlike ActivityPeriod, this sets no 31-day limit, so a long gap is asked for in one period.
    return FormatTimestamp(start) + "_" + FormatTimestamp(StartOfLocalDay(now) - ONE_SECOND);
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
    // Counts elapsed hours, not calendar days: an end at 18:00 makes the download due from 18:00
    // the next day.
    return now - *newestEnd >= ONE_DAY;
}

std::string AheadStampLine(const std::string& what, const std::string& stamp)
{
    std::string shown = stamp;
    // 20240305142233 is shown as 2024/03/05-14:22:33; a shorter stamp is shown as it stands.
    if (stamp.size() >= 14)
        shown = stamp.substr(0, 4) + "/" + stamp.substr(4, 2) + "/" + stamp.substr(6, 2) + "-" + stamp.substr(8, 2) +
            ":" + stamp.substr(10, 2) + ":" + stamp.substr(12, 2);
    return what + " " + shown + ", more than a day ahead of the clock: it is not counted";
}

bool AheadStampNotices::FirstTime(const std::string& key, const std::string& stamp)
{
    std::lock_guard<std::mutex> hold(lock);
    if (stamp.empty())
    {
        // Forgetting the key lets the same stamp be told again if it comes back.
        told.erase(key);
        return false;
    }
    // A new key starts with an empty text, which differs from the stamp here, so its first stamp
    // is told.
    std::string& last = told[key];
    if (last == stamp)
        return false;
    last = stamp;
    return true;
}
