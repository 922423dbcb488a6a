#include "autoexportdue.h"

#include <QDate>
#include <QTime>

#include "localdays.h"

namespace
{
int Piece(const QString& text, int from, int length = -1)
{
    return text.mid(from, length).toInt(nullptr, 10);
}

// The moment the trigger time falls on a date. A time that the clocks skip
// that day falls on the first moment after the gap, so the day still gets
// its one export.
QDateTime OnDate(const QDate& date, const QTime& time)
{
    QDateTime at(date, time);
    if (!time.isValid() || (at.isValid() && at.date() == date && at.time() == time))
        return at;
    const CTime first = LocalMoment(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    return QDateTime::fromSecsSinceEpoch(first.GetTime());
}

// The latest monthly trigger time that is not in the future; a day that the
// month lacks is taken as its last day.
QDateTime LatestMonthlyTrigger(int day, const QTime& time, const QDateTime& now)
{
    QDate month(now.date().year(), now.date().month(), 1);
    for (int back = 0; back < 2; ++back)
    {
        QDate first = month.addMonths(-back);
        QDate date(first.year(), first.month(), qBound(1, day, first.daysInMonth()));
        QDateTime candidate = OnDate(date, time);
        if (candidate <= now)
            return candidate;
    }
    return QDateTime();
}

// The stamp of the last automatic export; invalid when it is no time at all.
QDateTime ReadStamp(const QString& stamp)
{
    return QDateTime(QDate(Piece(stamp, 0, 4), Piece(stamp, 4, 2), Piece(stamp, 6, 2)),
        QTime(Piece(stamp, 8, 2), Piece(stamp, 10, 2), Piece(stamp, 12, 2), 0));
}
} // namespace

bool IsAutoExportDue(const QString& trigger, const QString& lastExport, const QDateTime& now)
{
    int hour = Piece(trigger, 0, 2);
    int minute = Piece(trigger, 2, 2);
    int second = Piece(trigger, 4, 2);
    int kind = Piece(trigger, 6, 1);
    int day = Piece(trigger, 7);
    QTime time(hour, minute, second, 0);

    // Occurrences are worked out on calendar dates, each then placed at the
    // trigger time of its day: a day around a clock change is no 24 hours.
    const QDate today = now.date();
    QDate nextDate = today;
    QDateTime previous;
    switch (kind)
    {
    case 0:
        if (OnDate(today, time) < now)
            nextDate = today.addDays(1);
        previous = OnDate(nextDate.addDays(-1), time);
        break;
    case 1:
    {
        int weekday = today.dayOfWeek() + 1;
        if (weekday == 8)
            weekday = 1;
        if (day < weekday)
            nextDate = today.addDays(day - weekday + 7);
        else if (day > weekday)
            nextDate = today.addDays(day - weekday);
        else if (OnDate(today, time) < now)
            nextDate = today.addDays(7);
        previous = OnDate(nextDate.addDays(-7), time);
        break;
    }
    case 2:
        previous = LatestMonthlyTrigger(day, time, now);
        break;
    default:
        return false;
    }
    if (!previous.isValid())
        return false;

    QDateTime last = ReadStamp(lastExport);
    if (lastExport.isEmpty() || AutoExportStampAhead(lastExport, now))
        last = now.addYears(-1);
    // A stamp that is no time at all counts as long ago.
    if (!last.isValid())
        return true;
    return last < previous;
}

bool AutoExportStampAhead(const QString& lastExport, const QDateTime& now)
{
    const QDateTime last = ReadStamp(lastExport);
    return !lastExport.isEmpty() && last.isValid() && now.secsTo(last) > 86400;
}

QString AutoExportStamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}
