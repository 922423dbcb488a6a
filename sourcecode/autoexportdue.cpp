/*
 * Decides whether an export is due by finding the latest trigger time that has passed and
 * comparing it with the last export. A trigger missed while the program was not running therefore
 * still counts afterwards. Daily and weekly kinds find the next time and step back one period,
 * while the monthly kind searches backwards directly.
 */
#include "autoexportdue.h"

#include <QDate>
#include <QTime>

namespace
{
// Missing or non-numeric text reads as 0.
int Piece(const QString& text, int from, int length = -1)
{
    return text.mid(from, length).toInt(nullptr, 10);
}

// The latest monthly trigger time that is not in the future; a day that the
// month lacks is taken as its last day.
QDateTime LatestMonthlyTrigger(int day, const QTime& time, const QDateTime& now)
{
    // Counting from the first of the month keeps addMonths from clipping the day. For day 31 at
    // 08:00, asked on 30 April at 07:00, April's candidate is still ahead, so 31 March is
    // returned.
    QDate month(now.date().year(), now.date().month(), 1);
    for (int back = 0; back < 2; ++back)
    {
        QDate first = month.addMonths(-back);
        QDate date(first.year(), first.month(), qBound(1, day, first.daysInMonth()));
        QDateTime candidate(date, time);
        if (candidate <= now)
            return candidate;
    }
    return QDateTime();
}
} // namespace

bool IsAutoExportDue(const QString& trigger, const QString& lastExport, const QDateTime& now)
{
    // "093000215" reads as 09:30:00, monthly, day 15.
    int hour = Piece(trigger, 0, 2);
    int minute = Piece(trigger, 2, 2);
    int second = Piece(trigger, 4, 2);
    int kind = Piece(trigger, 6, 1);
    int day = Piece(trigger, 7);
    QTime time(hour, minute, second, 0);

    QDateTime next(now.date(), time);
    QDateTime previous;
    switch (kind)
    {
    case 0:
        if (next < now)
            next = next.addDays(1);
        previous = next.addDays(-1);
        break;
    case 1:
    {
        // Qt counts Monday as 1 and Sunday as 7; the trigger counts Sunday as 1. On a Wednesday
        // today is 4, so day 2 gives a next time 2 - 4 + 7 = 5 days ahead and a previous one two
        // days ago.
        int today = now.date().dayOfWeek() + 1;
        if (today == 8)
            today = 1;
        if (day < today)
            next = QDateTime(now.date().addDays(day - today + 7), time);
        else if (day > today)
            next = QDateTime(now.date().addDays(day - today), time);
        else if (next < now)
            next = next.addDays(7);
        previous = next.addDays(-7);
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

    QDateTime last;
    if (lastExport.isEmpty())
        last = now.addYears(-1);
    else
        last = QDateTime(QDate(Piece(lastExport, 0, 4), Piece(lastExport, 4, 2), Piece(lastExport, 6, 2)),
            QTime(Piece(lastExport, 8, 2), Piece(lastExport, 10, 2), Piece(lastExport, 12, 2), 0));
    // A stamp that is no time at all counts as long ago.
    if (!last.isValid())
        return true;
    // Strictly earlier, so an export stamped at the very second of the trigger is not repeated.
    return last < previous;
}

QString AutoExportStamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}
