/*
 * Turns four big-endian bytes into a UTC date and its text.
 */
#include "types/TimeReal.h"

#include "frame/FieldReaders.h"
#include "types/DateTexts.h"

TimeReal::TimeReal(const DataPointer& start) {
    const quint32 value = readBigEndianInt4(start);
    dateTime = QDateTime::fromSecsSinceEpoch(qint64(value), Qt::UTC);
    defined = value != 0 && value != 0xFFFFFFFFu;
}

QString TimeReal::toString() const {
    if (!defined) return tr("undefined");
    // Midnight shows as a date alone, so a time of exactly 00:00:00 loses its time part.
    if (dateTime.time() == QTime(0, 0)) return textDate(dateTime.date());
    return textDateTime(dateTime);
}
