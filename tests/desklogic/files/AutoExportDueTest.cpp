#include <gtest/gtest.h>

#include "ScopedTimeZone.h"
#include "autoexportdue.h"

namespace
{
QDateTime At(const char* text)
{
    QDateTime time = QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(time.isValid()) << text;
    return time;
}

struct DueCase
{
    const char* trigger;
    const char* last;
    const char* now;
    bool due;
};

template <std::size_t N> void ExpectDue(const DueCase (&cases)[N])
{
    for (const DueCase& c : cases)
        EXPECT_EQ(IsAutoExportDue(c.trigger, c.last, At(c.now)), c.due)
            << c.trigger << " last " << c.last << " now " << c.now;
}

// Runs the due test every 30 seconds over a stretch of local time, stamping
// each export as the thread does, and gives the times of the exports.
QStringList ExportsBetween(const QString& trigger, const char* from, const char* to)
{
    QStringList exports;
    // The last export at the start, so only occurrences within count.
    QString last = AutoExportStamp(At(from));
    const qint64 end = At(to).toSecsSinceEpoch();
    for (qint64 t = At(from).toSecsSinceEpoch(); t <= end; t += 30)
    {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(t);
        if (!IsAutoExportDue(trigger, last, now))
            continue;
        exports << now.toString("yyyy-MM-dd hh:mm:ss");
        last = AutoExportStamp(now);
    }
    return exports;
}
} // namespace

TEST(AutoExportDue, EachTriggerKind)
{
    const DueCase cases[] = {
        // daily at 08:30:00, last export yesterday 08:31
        {"08300000", "20240314083100", "2024-03-15 08:30:01", true},
        {"08300000", "20240314083100", "2024-03-15 08:29:59", false},
        {"08300000", "20240315083005", "2024-03-15 18:00:00", false},
        {"08300000", "20240315083005", "2024-03-16 08:30:01", true},
        // no stamp yet: due for every kind
        {"08300000", "", "2024-03-15 08:00:00", true},
        {"08000012", "", "2024-03-15 08:00:00", true},
        {"080000215", "", "2024-03-15 08:00:00", true},
        // an empty trigger is daily at midnight, a six-digit one daily at its time
        {"", "20240314120000", "2024-03-15 00:00:01", true},
        {"", "20240315000002", "2024-03-15 23:00:00", false},
        {"120000", "20240315000002", "2024-03-15 12:00:01", true},
        // kind 3 never falls due
        {"0800003", "", "2024-03-15 08:00:00", false},
        // weekly on Monday (2), tested on Wednesday 13 March: prev is Monday 11 March
        {"08000012", "20240311080001", "2024-03-13 12:00:00", false},
        {"08000012", "20240311075959", "2024-03-13 12:00:00", true},
        {"08000012", "20240311080001", "2024-03-18 08:00:01", true},
        {"08000012", "20240311080001", "2024-03-18 07:59:59", false},
        // weekly on Friday (6), tested on Friday before and after the time
        {"18000016", "20240308180500", "2024-03-15 17:00:00", false},
        {"18000016", "20240308180500", "2024-03-15 18:00:01", true},
        // monthly on the 15th
        {"080000215", "20240215080500", "2024-03-15 08:00:01", true},
        {"080000215", "20240215080500", "2024-03-15 07:59:59", false},
        {"080000215", "20240315080500", "2024-03-20 12:00:00", false},
        {"080000215", "20240315080500", "2024-04-10 12:00:00", false},
        {"080000215", "20240315080500", "2024-04-15 08:00:01", true},
    };
    ExpectDue(cases);
}

TEST(AutoExportDue, MonthlyDayBeyondTheMonthIsItsLastDay)
{
    const DueCase cases[] = {
        // after a short month the next trigger is still weeks away
        {"070000231", "20250131070005", "2025-02-03 06:00:00", false},
        {"070000231", "20250203060000", "2025-02-03 06:00:05", false},
        {"070000231", "20250131070005", "2025-02-27 12:00:00", false},
        {"070000231", "20250131070005", "2025-02-28 06:59:59", false},
        {"070000231", "20250131070005", "2025-02-28 07:00:01", true},
        {"070000231", "20250228070005", "2025-03-01 07:00:01", false},
        {"070000231", "20250228070005", "2025-03-31 07:00:01", true},
        // 30-day month: the 31st is taken as the 30th
        {"070000231", "20240331070005", "2024-04-15 12:00:00", false},
        {"070000231", "20240331070005", "2024-04-30 07:00:01", true},
        // leap February
        {"070000230", "20240130070005", "2024-02-29 07:00:01", true},
        {"070000230", "20240229070005", "2024-03-01 12:00:00", false},
    };
    ExpectDue(cases);
}

TEST(AutoExportDue, StampIsFourteenDigitsOfLocalTime)
{
    EXPECT_EQ(AutoExportStamp(At("2024-03-05 08:07:09")), QString("20240305080709"));
    EXPECT_FALSE(IsAutoExportDue("08300000", AutoExportStamp(At("2024-03-15 08:30:00")), At("2024-03-15 09:00:00")));
    // A stamp that reads as no time at all is treated as long ago.
    EXPECT_TRUE(IsAutoExportDue("08300000", "garbage", At("2024-03-15 09:00:00")));
}

TEST(AutoExportDue, EachOccurrenceAcrossClockChangesGivesOneExport)
{
    // A time the clocks skip falls on the first moment after the gap.
    struct Case
    {
        const char* zone;
        const char* trigger;
        const char* from;
        const char* to;
        QStringList exports;
    } cases[] = {
        {"Europe/Berlin", "02300000", "2026-03-27 00:00:00", "2026-03-30 23:59:00",
            {"2026-03-27 02:30:30", "2026-03-28 02:30:30", "2026-03-29 03:00:30", "2026-03-30 02:30:30"}},
        {"Europe/Berlin", "02300011", "2026-03-22 00:00:00", "2026-03-29 23:59:00",
            {"2026-03-22 02:30:30", "2026-03-29 03:00:30"}},
        // a monthly trigger is due from its very second
        {"Europe/Berlin", "023000229", "2026-03-27 00:00:00", "2026-03-30 23:59:00", {"2026-03-29 03:00:00"}},
        // the repeated hour in autumn still gives one export
        {"Europe/Berlin", "02300000", "2026-10-24 00:00:00", "2026-10-26 23:59:00",
            {"2026-10-24 02:30:30", "2026-10-25 02:30:30", "2026-10-26 02:30:30"}},
        {"Europe/London", "01300000", "2026-03-28 00:00:00", "2026-03-30 23:59:00",
            {"2026-03-28 01:30:30", "2026-03-29 02:00:30", "2026-03-30 01:30:30"}},
        {"Europe/London", "013000229", "2026-03-28 00:00:00", "2026-03-30 23:59:00", {"2026-03-29 02:00:00"}},
        {"America/New_York", "02300000", "2026-03-07 00:00:00", "2026-03-09 23:59:00",
            {"2026-03-07 02:30:30", "2026-03-08 03:00:30", "2026-03-09 02:30:30"}},
        {"America/New_York", "02300011", "2026-03-07 00:00:00", "2026-03-15 23:59:00",
            {"2026-03-08 03:00:30", "2026-03-15 02:30:30"}},
        {"America/New_York", "02300028", "2026-03-07 00:00:00", "2026-03-09 23:59:00", {"2026-03-08 03:00:00"}},
    };
    for (const Case& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(ExportsBetween(c.trigger, c.from, c.to).join(", ").toStdString(), c.exports.join(", ").toStdString())
            << c.zone << " trigger " << c.trigger << " from " << c.from;
    }
}

TEST(AutoExportDue, AStampMoreThanADayAheadCountsAsNone)
{
    const DueCase cases[] = {
        {"08300000", "20270101083000", "2026-02-15 10:00:00", true},
        {"08300000", "20260216103000", "2026-02-15 10:00:00", true},
        {"08300000", "20260216100000", "2026-02-15 10:00:00", false},
        {"08300000", "20260216083000", "2026-02-15 10:00:00", false},
        {"08300000", "20260215090000", "2026-02-15 10:00:00", false},
        {"080000215", "20270101083000", "2026-02-15 10:00:00", true},
    };
    for (const char* zoneName : {"Europe/London", "America/New_York"})
    {
        ScopedTimeZone zone(zoneName);
        ExpectDue(cases);
        EXPECT_TRUE(AutoExportStampAhead("20270101083000", At("2026-02-15 10:00:00"))) << zoneName;
        EXPECT_FALSE(AutoExportStampAhead("20260216100000", At("2026-02-15 10:00:00"))) << zoneName;
        EXPECT_FALSE(AutoExportStampAhead("", At("2026-02-15 10:00:00"))) << zoneName;
    }
}
