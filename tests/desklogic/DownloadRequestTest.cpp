/*
 * Checks how the age of the newest stored file becomes a download request. A period text is worked
 * out from that file's stamp, the install time and the present, and is then placed in a request of
 * seven fields; for drivers a yes or no on whether a download is due takes the period's place. The
 * present is a fixed argument throughout, so the results do not depend on the day the tests run.
 */
#include <gtest/gtest.h>

#include "downloadfiles.h"
#include "downloadrequest.h"

namespace
{
CTime Stamp(const char* text)
{
    CTime time(0);
    EXPECT_TRUE(StampToTime(text, &time)) << text;
    return time;
}
} // namespace

// The period starts at midnight after the newest file's day and ends yesterday at 23:59:59, or
// after 31 days if that is sooner: from 1 January it runs from 2 January to 1 February. Without a
// file it starts 186 days before the install date, here on 28 August 2023. A newest file of
// yesterday gives "0", unless force asks for yesterday again.
TEST(DownloadRequest, ActivityPeriodWalksForwardToYesterday)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    const CTime installed(2024, 3, 1, 9, 30, 0);
    struct Case
    {
        const char* newest; // nullptr: no file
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
        CTime newest = c.newest ? Stamp(c.newest) : CTime();
        EXPECT_EQ(ActivityPeriod(c.newest ? &newest : nullptr, installed, now, c.force), c.period)
            << (c.newest ? c.newest : "no file") << " force " << c.force;
    }
}

TEST(DownloadRequest, ThirtyOneDaysAcrossAClockChangeAreCountedInSeconds)
{
    // 31 March 2024 has 23 hours in Brussels: the end stamp reads 00:59:59.
    const CTime now(2024, 5, 15, 10, 0, 0);
    CTime newest = Stamp("20240320120000");
    // The end is 31 times 86400 seconds after midnight of 21 March, less one second. The skipped
    // hour moves it from 23:59:59 on 20 April to 00:59:59 on 21 April.
    EXPECT_EQ(ActivityPeriod(&newest, now, now, false), "20240321000000_20240421005959");
}

TEST(DownloadRequest, DownloadTypeTexts)
{
    EXPECT_EQ(VehicleDownloadType("20240311000000_20240314235959"), "1|20240311000000_20240314235959|1|0|1|0|0");
    EXPECT_EQ(VehicleDownloadType("0"), "0|0|0|0|0|0|0");
    EXPECT_EQ(DriverDownloadType(false), "0|0|0|0|0|1|0");
    EXPECT_EQ(DriverDownloadType(true), "0|0|0|0|0|0|1");
}

// The limit is 86400 seconds exactly, not a change of date. A stamp an hour ahead of now is not
// due, while having no file at all is.
TEST(DownloadRequest, DriverIsDueAfterOneWholeDay)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    EXPECT_TRUE(DriverDownloadDue(nullptr, now));
    struct Case
    {
        std::int64_t ageSeconds;
        bool due;
    } cases[] = {{86400 - 60, false}, {86400 - 1, false}, {86400, true}, {10 * 86400, true}, {-3600, false}};
    for (const Case& c : cases)
    {
        CTime newest = now - CTimeSpan(c.ageSeconds);
        EXPECT_EQ(DriverDownloadDue(&newest, now), c.due) << c.ageSeconds;
    }
}

// From the same newest file of 1 January this period covers 73 days, up to 14 March, where
// ActivityPeriod stops after 31.
TEST(DownloadRequest, OldActivityPeriodRunsToYesterdayWithoutALimit)
{
    const CTime now(2024, 3, 15, 10, 0, 0);
    CTime newest = Stamp("20240101120000");
    EXPECT_EQ(ActivityPeriodOld(&newest, now, now), "20240102000000_20240314235959");
    newest = Stamp("20240314120000");
    EXPECT_EQ(ActivityPeriodOld(&newest, now, now), "0");
    EXPECT_EQ(ActivityPeriodOld(nullptr, CTime(2024, 3, 1, 9, 30, 0), now), "20230828000000_20240314235959");
}
