/*
 * Checks the day, week and month rules: the next time each one gives, its trigger and description,
 * its copies, and the words made from a download type. Most tests run a table of cases through one
 * loop, with the case printed on failure so that a broken row can be found. The expected times are
 * local wall-clock times and depend on the time zone the tests run in.
 */
#include <gtest/gtest.h>

#include <memory>

#include "model/CPlanning.h"

namespace
{
// The weekday is part of the text, so a week rule that lands on the wrong day shows up directly in
// the failure message.
std::string Local(CTime time)
{
    return time.Format("%Y-%m-%d %H:%M:%S %a");
}

// The rule is held through its base class, so one table can mix the three kinds and call
// GetNextTime on them virtually.
struct NextTimeCase
{
    const char* name;
    std::shared_ptr<CPlanning> rule;
    CTime from;
    const char* expected;
};
} // namespace

// Tests run with TZ=Europe/Brussels: summer time starts 29 March 2026 and
// ends 25 October 2026.
TEST(Planning, NextTimes)
{
    // The start time itself counts: a rule for 08:00:00 asked at 08:00:00 answers the same moment,
    // and one second later it answers the next day. The hour stays 08:00 across a clock change;
    // adding 24 hours to 28 March 08:00 would give 09:00 on the 29th. Weekdays count from 1 for
    // Sunday, so 2 is Monday. A month rule fits its day to the month it lands in: day 31, asked on
    // 31 January at 11:00, gives 28 February.
    const NextTimeCase cases[] = {
        {"day, exactly at the time", std::make_shared<CPlanningDay>(1, 8, 0, 0), CTime(2026, 3, 10, 8, 0, 0),
            "2026-03-10 08:00:00 Tue"},
        {"day, a second late", std::make_shared<CPlanningDay>(1, 8, 0, 0), CTime(2026, 3, 10, 8, 0, 1),
            "2026-03-11 08:00:00 Wed"},
        {"day, into summer time", std::make_shared<CPlanningDay>(1, 8, 0, 0), CTime(2026, 3, 28, 9, 0, 0),
            "2026-03-29 08:00:00 Sun"},
        {"day, out of summer time", std::make_shared<CPlanningDay>(1, 8, 0, 0), CTime(2026, 10, 24, 9, 0, 0),
            "2026-10-25 08:00:00 Sun"},
        {"day, across the year", std::make_shared<CPlanningDay>(1, 6, 30, 0), CTime(2026, 12, 31, 7, 0, 0),
            "2027-01-01 06:30:00 Fri"},
        {"week, Monday from Thursday", std::make_shared<CPlanningWeek>(1, 2, 8, 0, 0), CTime(2026, 3, 12, 12, 0, 0),
            "2026-03-16 08:00:00 Mon"},
        {"week, Monday after the time", std::make_shared<CPlanningWeek>(1, 2, 8, 0, 0), CTime(2026, 3, 16, 9, 0, 0),
            "2026-03-23 08:00:00 Mon"},
        {"week, Monday before the time", std::make_shared<CPlanningWeek>(1, 2, 8, 0, 0), CTime(2026, 3, 16, 7, 0, 0),
            "2026-03-16 08:00:00 Mon"},
        {"week, across summer time", std::make_shared<CPlanningWeek>(1, 2, 8, 0, 0), CTime(2026, 3, 26, 12, 0, 0),
            "2026-03-30 08:00:00 Mon"},
        {"week, Saturday to Sunday wraps", std::make_shared<CPlanningWeek>(1, 1, 10, 0, 0), CTime(2026, 3, 14, 12, 0, 0),
            "2026-03-15 10:00:00 Sun"},
        {"month, later this month", std::make_shared<CPlanningMonth>(1, 15, 10, 0, 0), CTime(2026, 3, 10, 12, 0, 0),
            "2026-03-15 10:00:00 Sun"},
        {"month, 31 in April", std::make_shared<CPlanningMonth>(1, 31, 10, 0, 0), CTime(2026, 4, 1, 0, 0, 0),
            "2026-04-30 10:00:00 Thu"},
        {"month, 31 in February of a leap year", std::make_shared<CPlanningMonth>(1, 31, 10, 0, 0),
            CTime(2024, 2, 1, 0, 0, 0), "2024-02-29 10:00:00 Thu"},
        {"month, 30 in February", std::make_shared<CPlanningMonth>(1, 30, 10, 0, 0), CTime(2023, 2, 1, 0, 0, 0),
            "2023-02-28 10:00:00 Tue"},
        {"month, 29 in February", std::make_shared<CPlanningMonth>(1, 29, 10, 0, 0), CTime(2023, 2, 1, 0, 0, 0),
            "2023-02-28 10:00:00 Tue"},
        {"month, passed: next month", std::make_shared<CPlanningMonth>(1, 31, 10, 0, 0), CTime(2026, 1, 31, 11, 0, 0),
            "2026-02-28 10:00:00 Sat"},
        {"month, December wraps", std::make_shared<CPlanningMonth>(1, 5, 10, 0, 0), CTime(2026, 12, 20, 0, 0, 0),
            "2027-01-05 10:00:00 Tue"},
        {"month, day 0 is the 1st", std::make_shared<CPlanningMonth>(1, 0, 10, 0, 0), CTime(2026, 3, 10, 0, 0, 0),
            "2026-04-01 10:00:00 Wed"},
        {"month, day 40 is the 28th", std::make_shared<CPlanningMonth>(1, 40, 10, 0, 0), CTime(2026, 3, 10, 0, 0, 0),
            "2026-03-28 10:00:00 Sat"},
    };
    for (const auto& c : cases)
    {
        CTime next = c.rule->GetNextTime(c.from);
        EXPECT_EQ(Local(next), c.expected) << c.name;
        // The result may equal the start but must not lie before it, or a planned job would begin
        // in the past.
        EXPECT_GE(next, c.from) << c.name;
    }
}

// Days 1 to 31 are cut to the length of the month, so 31 gives 30 in April. Below 1 the result is
// 1, and above 31 it is 28 even in January. 1900 and 2000 cover the century rule: only the latter
// is a leap year.
TEST(Planning, DayInMonth)
{
    struct
    {
        int day, year, month, expected;
    } const cases[] = {
        {31, 2026, 4, 30}, {31, 2026, 5, 31}, {31, 2024, 2, 29}, {31, 2023, 2, 28}, {31, 1900, 2, 28},
        {31, 2000, 2, 29}, {30, 2024, 2, 29}, {30, 2026, 6, 30}, {29, 2023, 2, 28}, {29, 2024, 2, 29},
        {28, 2023, 2, 28}, {0, 2026, 1, 1}, {-3, 2026, 1, 1}, {32, 2026, 1, 28}, {40, 2026, 1, 28},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPlanningMonth::DayInMonth(c.day, c.year, c.month), c.expected)
            << c.day << " " << c.year << "-" << c.month;
}

// A trigger is a letter for the kind, then hour, minute and second with two digits. A week rule
// adds its weekday without padding and a month rule its day with two digits, so day 3 ends in 3
// for the one and in 03 for the other.
TEST(Planning, TriggersAndDescriptions)
{
    CPlanningDay day(1, 7, 5, 9);
    CPlanningWeek week(1, 3, 12, 5, 0);
    CPlanningMonth month(1, 31, 23, 59, 1);
    // Weekday 8 lies outside 1 to 7 and has no name, which leaves two blanks in the description
    // instead of failing.
    CPlanningWeek badWeek(1, 8, 12, 5, 0);
    CPlanningMonth shortMonth(1, 3, 0, 0, 0);

    EXPECT_EQ(day.GenerateTrigger(), "d-07-05-09");
    EXPECT_EQ(week.GenerateTrigger(), "w-12-05-00-3");
    EXPECT_EQ(month.GenerateTrigger(), "m-23-59-01-31");
    EXPECT_EQ(shortMonth.GenerateTrigger(), "m-00-00-00-03");

    EXPECT_EQ(day.GenerateTextualDescription(), "Every day at 07:05:09");
    EXPECT_EQ(week.GenerateTextualDescription(), "Every week on Tuesday at 12:05:00");
    EXPECT_EQ(badWeek.GenerateTextualDescription(), "Every week on  at 12:05:00");
    EXPECT_EQ(month.GenerateTextualDescription(), "Every month on day 31 at 23:59:01");

    EXPECT_EQ(day.GetPlanningType(), PLANNING_DAY);
    EXPECT_EQ(week.GetPlanningType(), PLANNING_WEEK);
    EXPECT_EQ(month.GetPlanningType(), PLANNING_MONTH);
}

TEST(Planning, DefaultsAndCopies)
{
    CPlanningWeek week;
    EXPECT_EQ(week.GetID(), -1);
    EXPECT_EQ(week.GetDay(), 1);
    // Starting from -1 shows an output that was not set: one left alone would make the sum -1
    // instead of 0.
    int hour = -1, minute = -1, second = -1;
    week.GetStartTime(hour, minute, second);
    EXPECT_EQ(hour + minute + second, 0);

    CPlanningMonth month(4, 12, 1, 2, 3);
    month.SetDownloadType("1|0|0|0|0|0|0");
    // The target differs from the source in each field compared below, so equal values can only
    // come from the assignment.
    CPlanningMonth copy(2, 1, 0, 0, 0);
    copy = month;
    EXPECT_EQ(copy.GetID(), 4);
    EXPECT_EQ(copy.GetDay(), 12);
    EXPECT_EQ(copy.GetStartSecond(), 3);
    EXPECT_EQ(copy.GetDownloadType(), "1|0|0|0|0|0|0");
}

// The type is a list of fields split by a bar, read by position: overview, activities, events,
// detailed speed, technical data, driver, co-driver. The second field picks a period from 1
// (today) to 5 (last month); a date range there adds no words. Missing, empty and non-numeric
// fields count as off, and an eighth field is ignored. With both driver fields on, the two are
// joined into one phrase.
TEST(Planning, DownloadTypeInWords)
{
    struct
    {
        const char* type;
        const char* words;
    } const cases[] = {
        {"0|0|0|0|0|0|0", ""},
        {"", ""},
        {"1|1|1|0|1|0|0", "overview, activities (today), events, technical data"},
        {"0|0|0|0|0|1|1", "driver & co-driver info"},
        {"0|0|0|0|0|1|0", "driver info"},
        {"0|0|0|0|0|0|1", "co-driver info"},
        {"0|5|0|1", "activities (last month), detailed speed"},
        {"0|20260301120000_20260308120000|1", "events"},
        {"x|2|||||", "activities (last week)"},
        {"0|3", "activities (last 2 weeks)"},
        {"0|4|0|0|0|0|0|1", "activities (last 3 weeks)"},
    };
    for (const auto& c : cases)
    {
        CPlanningDay rule(1, 0, 0, 0);
        rule.SetDownloadType(c.type);
        EXPECT_EQ(rule.GenerateTextualDownloadTypeDescription(), c.words) << c.type;
    }
}
