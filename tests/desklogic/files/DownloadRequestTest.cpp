/*
 * Checks how the end stamp of the newest download file decides the next request: the period of
 * days to ask for, the type text sent with it, whether a driver is due and the colour shown for a
 * folder's age. The tests turn text stamps into local times, pass them on with a fixed current
 * time and compare the answers as text. A stamp's moment depends on the time zone in force, so
 * cases for other places set their zone before reading any stamp. One test writes real files and
 * follows the stamp found there through all these functions.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ScopedTimeZone.h"
#include "TempFolder.h"
#include "agecolours.h"
#include "downloadfiles.h"
#include "downloadrequest.h"
#include "localdays.h"

namespace
{
// The text is read as local time, so a case that needs a certain zone must set it before this
// call. A text that cannot be read fails the test and is named in the message, but the test runs
// on.
CTime Stamp(const char* text)
{
    CTime time(0);
    EXPECT_TRUE(StampToTime(text, &time)) << text;
    return time;
}
} // namespace

// The period starts at midnight of the day after the newest stamp and ends after 31 days or with
// yesterday, whichever comes first. A stamp of 1 January gives 2 January to 1 February; one of 10
// March gives 11 to 14 March, cut short by yesterday. A start later than yesterday leaves nothing
// to ask for, written as "0".
TEST(DownloadRequest, ActivityPeriodWalksForwardToYesterday)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    // Counts only in the rows without a file: the period then starts 186 days before this, on 28
    // August 2023.
    const CTime installed(2024, 3, 1, 9, 30, 0);
    struct Case
    {
        const char* newest; // nullptr: no file
        // Changes the answer only where it would be "0": the start then falls back to the stamp's
        // own day, so 14 March is asked for once more.
        bool force;
        const char* period;
    } cases[] = {
        {"20240310125959", false, "20240311000000_20240314235959"},
        {"20240310125959", true, "20240311000000_20240314235959"},
        {"20240313125959", false, "20240314000000_20240314235959"},
        {"20240313125959", true, "20240314000000_20240314235959"},
        {"20240314125959", false, "0"},
        {"20240314125959", true, "20240314000000_20240314235959"},
        {"20240315080000", false, "0"},
        {"20240315080000", true, "20240315000000_20240314235959"},
        {"20240320080000", false, "0"},
        {nullptr, false, "20230828000000_20230927235959"},
        {nullptr, true, "20230828000000_20230927235959"},
        {"20230927235959", false, "20230928000000_20231028235959"},
        {"20240101000000", false, "20240102000000_20240201235959"},
    };
    for (const Case& c : cases)
    {
        // The default time is just a filler: without a file the function gets nullptr, which is
        // how it tells "no file" from an old one.
        CTime newest = c.newest ? Stamp(c.newest) : CTime();
        EXPECT_EQ(ActivityPeriod(c.newest ? &newest : nullptr, installed, now, c.force), c.period)
            << (c.newest ? c.newest : "no file") << " force " << c.force;
    }
}

// Midnight of 21 March plus 31 times 86400 seconds, less one, reads 20 April 23:59:59 in a month
// without a clock change. No zone is set here, so the process has to run in one that changes its
// clocks on that date.
TEST(DownloadRequest, ThirtyOneDaysAcrossAClockChangeAreCountedInSeconds)
{
    // 31 March 2024 has 23 hours in Brussels: the end stamp reads 00:59:59.
    const CTime now(2024, 5, 15, 10, 0, 0);
    CTime newest = Stamp("20240320120000");
    EXPECT_EQ(ActivityPeriod(&newest, now, now, false), "20240321000000_20240421005959");
}

// Both now and newest are readings of the local clock in zone, so the same text stands for
// different moments in different rows.
struct ZonePeriodCase
{
    const char* zone;
    const char* now;
    const char* newest;
    bool force;
    const char* period;
};

template <std::size_t N> void ExpectPeriods(const ZonePeriodCase (&cases)[N])
{
    for (const ZonePeriodCase& c : cases)
    {
        // Has to come before the two stamps are read: converted under another zone they would be
        // hours off, and so could be the dates.
        ScopedTimeZone zone(c.zone);
        CTime newest = Stamp(c.newest);
        // Each row has a newest file, so the install time plays no part and stays at its default.
        EXPECT_EQ(ActivityPeriod(&newest, CTime(), Stamp(c.now), c.force), c.period)
            << c.zone << " now " << c.now << " newest " << c.newest << " force " << c.force;
    }
}

// Midnight has to be found from the date, not by taking off the hours shown. At 10:00 on 25
// October in Berlin, ten hours back is 01:00 of the same day, because one hour ran twice; one
// second earlier would still be today.
TEST(DownloadRequest, PeriodEndsAtYesterdaysLastSecondOnTheLongAutumnDay)
{
    // The clocks go back on 25 October 2026 in Europe and on 1 November in
    // New York: that day has 25 hours, and today is still not asked for.
    const ZonePeriodCase cases[] = {
        {"Europe/Berlin", "20261025100000", "20261023235959", false, "20261024000000_20261024235959"},
        {"Europe/Berlin", "20261025100000", "20261024235959", false, "0"},
        {"Europe/Berlin", "20261025100000", "20261024235959", true, "20261024000000_20261024235959"},
        {"Europe/Berlin", "20261025200000", "20261020235959", false, "20261021000000_20261024235959"},
        {"Europe/Berlin", "20261026100000", "20261024235959", false, "20261025000000_20261025235959"},
        {"Europe/London", "20261025100000", "20261023235959", false, "20261024000000_20261024235959"},
        {"Europe/London", "20261025100000", "20261024235959", true, "20261024000000_20261024235959"},
        {"Europe/London", "20261026003000", "20261024235959", false, "20261025000000_20261025235959"},
        {"America/New_York", "20261101100000", "20261030235959", false, "20261031000000_20261031235959"},
        {"America/New_York", "20261101100000", "20261031235959", true, "20261031000000_20261031235959"},
        {"America/New_York", "20261102100000", "20261031235959", false, "20261101000000_20261101235959"},
    };
    ExpectPeriods(cases);
}

// Adding or taking off 24 hours goes wrong here. From 23:59:59 on 28 March in Berlin it leads to
// 00:59:59 on the 30th, which would leave out the 29th; back from 00:30 on the 30th it leads to
// 23:30 on the 28th, which would end the period a day early.
TEST(DownloadRequest, PeriodStartsAtMidnightOfItsDateAfterTheSpringChange)
{
    // The clocks go forward on 29 March 2026 in Europe and on 8 March in New
    // York: that day has 23 hours, and it is fetched once, from its midnight.
    const ZonePeriodCase cases[] = {
        {"Europe/Berlin", "20260330100000", "20260328120000", false, "20260329000000_20260329235959"},
        {"Europe/Berlin", "20260330003000", "20260328235959", false, "20260329000000_20260329235959"},
        {"Europe/Berlin", "20260330100000", "20260329235959", false, "0"},
        {"Europe/Berlin", "20260330100000", "20260329235959", true, "20260329000000_20260329235959"},
        {"Europe/Berlin", "20260329100000", "20260327235959", false, "20260328000000_20260328235959"},
        {"Europe/London", "20260330100000", "20260328120000", false, "20260329000000_20260329235959"},
        {"Europe/London", "20260330003000", "20260328235959", false, "20260329000000_20260329235959"},
        {"Europe/London", "20260330100000", "20260329235959", true, "20260329000000_20260329235959"},
        {"America/New_York", "20260309100000", "20260307120000", false, "20260308000000_20260308235959"},
        {"America/New_York", "20260309003000", "20260307235959", false, "20260308000000_20260308235959"},
        {"America/New_York", "20260309100000", "20260308235959", true, "20260308000000_20260308235959"},
    };
    ExpectPeriods(cases);
}

// A time that the clock skips gives the first moment after the gap, not one moved on by an hour:
// 02:30 in Berlin becomes 03:00, not 03:30.
TEST(DownloadRequest, LocalMidnightAndSkippedTimesComeFromTheDate)
{
    struct Case
    {
        const char* zone;
        // Values may run past their range and carry over: hour 24 of 28 March is midnight of the
        // 29th, and 29 February 2026 is 1 March.
        int year, month, day, hour, minute;
        const char* moment; // as the local clock shows it
    } cases[] = {
        {"Europe/Berlin", 2026, 3, 29, 2, 30, "20260329030000"},
        {"Europe/Berlin", 2026, 3, 29, 0, 0, "20260329000000"},
        {"Europe/Berlin", 2026, 3, 28, 24, 0, "20260329000000"},
        {"Europe/Berlin", 2026, 10, 25, 0, 0, "20261025000000"},
        {"Europe/London", 2026, 3, 29, 1, 30, "20260329020000"},
        {"America/New_York", 2026, 3, 8, 2, 0, "20260308030000"},
        {"America/New_York", 2026, 3, 8, 2, 59, "20260308030000"},
        {"America/New_York", 2026, 2, 29, 0, 0, "20260301000000"},
    };
    for (const Case& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(FormatTimestamp(LocalMoment(c.year, c.month, c.day, c.hour, c.minute, 0)), c.moment)
            << c.zone << " " << c.day << "." << c.month << " " << c.hour << ":" << c.minute;
    }
}

// The vehicle text carries the period as its second field and sets three flags along with it; a
// period of "0" clears them too. The driver text has no period, and its argument picks which of
// the last two flags is set.
TEST(DownloadRequest, DownloadTypeTexts)
{
    EXPECT_EQ(VehicleDownloadType("20240311000000_20240314235959"), "1|20240311000000_20240314235959|1|0|1|0|0");
    EXPECT_EQ(VehicleDownloadType("0"), "0|0|0|0|0|0|0");
    EXPECT_EQ(DriverDownloadType(false), "0|0|0|0|0|1|0");
    EXPECT_EQ(DriverDownloadType(true), "0|0|0|0|0|0|1");
}

// The limit itself counts as due: 86399 seconds are too few, 86400 are enough. Without a file the
// driver is always due.
TEST(DownloadRequest, DriverIsDueAfterOneWholeDay)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    EXPECT_TRUE(DriverDownloadDue(nullptr, now));
    struct Case
    {
        // Negative when the file ends after now; an hour ahead is not due.
        std::int64_t ageSeconds;
        bool due;
    } cases[] = {{86400 - 60, false}, {86400 - 1, false}, {86400, true}, {10 * 86400, true}, {-3600, false}};
    for (const Case& c : cases)
    {
        CTime newest = now - CTimeSpan(c.ageSeconds);
        EXPECT_EQ(DriverDownloadDue(&newest, now), c.due) << c.ageSeconds;
    }
}

// Starts by the same rule as ActivityPeriod but lacks the 31 days: from 2 January it runs on to 14
// March, where the other stops at 1 February.
TEST(DownloadRequest, OldActivityPeriodRunsToYesterdayWithoutALimit)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    CTime newest = Stamp("20240101120000");
    EXPECT_EQ(ActivityPeriodOld(&newest, now, now), "20240102000000_20240314235959");
    newest = Stamp("20240314120000");
    EXPECT_EQ(ActivityPeriodOld(&newest, now, now), "0");
    EXPECT_EQ(ActivityPeriodOld(nullptr, CTime(2024, 3, 1, 9, 30, 0), now), "20230828000000_20240314235959");
}

// The limit is exact to the second: at 10:00:00 on 15 February a stamp of 10:00:00 on the 16th
// still counts, and one of 10:00:01 does not.
TEST(DownloadRequest, StampsMoreThanADayAheadCountAsNone)
{
    // A clock that ran a year ahead left files ending in 2027; a stamp up to
    // a day ahead is a correction of the clock and counts.
    const QColor white(255, 255, 255), orange(255, 190, 65), red(255, 65, 65);
    struct Case
    {
        std::vector<const char*> ends;
        const char* counted; // "" for none
        // The latest of the stamps left out, so April and not March 2027 when both are there;
        // empty when none is left out.
        const char* ahead;
        const char* period;
        bool driverDue;
        // Both colours follow the counted stamp. One of 31 January, 14 days back, is still white
        // for a vehicle but orange for a driver; with no stamp counted both are red.
        QColor vehicleColour;
        QColor driverColour;
    } cases[] = {
        {{"20260131235959", "20270301235959"}, "20260131235959", "20270301235959", "20260201000000_20260214235959",
            true, white, orange},
        {{"20270301235959", "20270401235959"}, "", "20270401235959", "20250813000000_20250912235959", true, red, red},
        {{"20260214235959", "20260216080000"}, "20260216080000", "", "0", false, white, white},
        {{"20260210235959", "20260216100000"}, "20260216100000", "", "0", false, white, white},
        {{"20260210235959", "20260216100001"}, "20260210235959", "20260216100001", "20260211000000_20260214235959",
            true, white, white},
    };
    for (const char* zoneName : {"Europe/Berlin", "America/New_York"})
    {
        ScopedTimeZone zone(zoneName);
        const CTime now = Stamp("20260215100000");
        for (const Case& c : cases)
        {
            TempFolder folder;
            std::string names;
            for (const char* end : c.ends)
            {
                const std::string name = std::string("STV_V_P_N_20200101000000_") + end + ".ddd";
                std::ofstream(folder.Path() + "/" + name) << "x";
                names += name + " ";
            }
            // Filled beforehand so that a result left unwritten shows: the text must be emptied
            // when no stamp lies too far ahead.
            CTime counted(1);
            std::string ahead = "left over";
            const bool found = FindCountedEndStamp(folder.Path(), now, &counted, &ahead);
            EXPECT_EQ(found ? FormatTimestamp(counted) : std::string(), c.counted) << zoneName << " " << names;
            EXPECT_EQ(ahead, c.ahead) << zoneName << " " << names;
            // With no counted stamp the period falls back to the install time, here the same as
            // now: 186 days before 15 February 2026 is 13 August 2025.
            EXPECT_EQ(ActivityPeriod(found ? &counted : nullptr, now, now, false), c.period) << zoneName << " " << names;
            EXPECT_EQ(DriverDownloadDue(found ? &counted : nullptr, now), c.driverDue) << zoneName << " " << names;
            const FolderStamps stamps = ReadFolderStamps(folder.Path());
            EXPECT_EQ(FolderAgeColour(stamps, folder.Path(), now, false), c.vehicleColour) << zoneName << " " << names;
            EXPECT_EQ(FolderAgeColour(stamps, folder.Path(), now, true), c.driverColour) << zoneName << " " << names;
        }
    }
}

// The object remembers the last stamp told for each name, so the order of these calls matters. The
// same stamp is news again for another name, and a later stamp is news for the same one.
TEST(DownloadRequest, EachStampAheadIsToldOnce)
{
    AheadStampNotices notices;
    EXPECT_TRUE(notices.FirstTime("vehicle 1", "20270301235959"));
    EXPECT_FALSE(notices.FirstTime("vehicle 1", "20270301235959"));
    EXPECT_TRUE(notices.FirstTime("driver 1", "20270301235959"));
    EXPECT_TRUE(notices.FirstTime("vehicle 1", "20270401235959"));
    // Once nothing lies ahead, a stamp ahead later is told again.
    EXPECT_FALSE(notices.FirstTime("vehicle 1", ""));
    EXPECT_TRUE(notices.FirstTime("vehicle 1", "20270401235959"));
    EXPECT_EQ(AheadStampLine("The newest download file ends", "20270301235959"),
        "The newest download file ends 2027/03/01-23:59:59, more than a day ahead of the clock: it is not counted");
}
