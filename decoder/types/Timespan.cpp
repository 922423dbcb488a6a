/*
 * Reads two adjoining 4-byte times and words them as a span, dealing with undefined ends first so
 * that the arithmetic sees two set times.
 */
#include "types/Timespan.h"

#include "types/DateTexts.h"

Timespan::Timespan(const DataPointer& start) : begin(start), end(start + 4) {}

QString Timespan::toString() const {
    if (!begin.defined && !end.defined) return tr("undefined");
    if (!end.defined) return tr("From %1 on, end undefined").arg(begin.toString());
    if (!begin.defined) return tr("From undefined time until %1").arg(end.toString());
    if (begin.dateTime == end.dateTime) return begin.toString();

    qint64 s = begin.dateTime.secsTo(end.dateTime);
    // An end before the begin shows as a negative duration.
    QString duration = s < 0 ? QString("-") : QString();
    if (s < 0) s = -s;
    // Above 86400 s the days are split off: 90061 s becomes "1 days 1:01:01", while exactly 86400
    // s stays 24:00:00.
    if (s > 86400) {
        duration += tr("%1 days").arg(s / 86400) + " ";
        s %= 86400;
    }
    duration += QString("%1:%2:%3")
                    .arg(s / 3600)
                    .arg((s / 60) % 60, 2, 10, QChar('0'))
                    .arg(s % 60, 2, 10, QChar('0'));
    // Within one UTC date the date is given once, followed by two times of day.
    if (begin.dateTime.date() == end.dateTime.date()) {
        return tr("On %1, from %2 to %3 (%4)")
            .arg(textDate(begin.dateTime.date()), textTime(begin.dateTime.time()), textTime(end.dateTime.time()),
                 duration);
    }
    return tr("From %1 to %2 (%4)").arg(begin.toString(), end.toString(), duration);
}
