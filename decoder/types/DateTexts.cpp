/*
 * Formats dates and times through the C locale, so that reports read the same on every machine.
 */
#include "types/DateTexts.h"

#include <QLocale>

QString textDate(const QDate& date) { return QLocale::c().toString(date, "ddd MMM d yyyy"); }

QString textTime(const QTime& time) { return QLocale::c().toString(time, "HH:mm:ss"); }

QString textDateTime(const QDateTime& dateTime) {
    QString text = QLocale::c().toString(dateTime, "ddd MMM d HH:mm:ss yyyy");
    // Only times marked as UTC get the suffix; others stay without a zone.
    if (dateTime.timeSpec() == Qt::UTC) text += " GMT";
    return text;
}
