/*
 * Turns a UTC calendar date and time into 32-bit epoch seconds for fixtures.
 */
#include "ByteBuilder.h"

#include <QDateTime>

namespace fixture {

quint32 utc(int year, int month, int day, int hour, int minute, int second) {
    return quint32(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
}

}  // namespace fixture
