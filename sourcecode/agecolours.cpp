/*
 * Maps the age of a stamp to white, pale yellow, orange or red. Both public functions use the same
 * steps with different limits, and the last step shares its red with a column that has no file.
 */
#include "agecolours.h"

namespace
{
// The limits must rise. With 28, 42 and 56, an age of 27 days 23 hours is still white and 28 days
// is pale; a stamp in the future is white.
QColor ColourByAge(CTime stamp, CTime now, int paleFrom, int orangeFrom, int redFrom)
{
    // Whole 24-hour periods, truncated toward zero.
    std::int64_t days = (now - stamp).GetTimeSpan() / 86400;
    if (days < paleFrom)
        return QColor(255, 255, 255, 255);
    if (days < orangeFrom)
        return QColor(250, 235, 150, 255);
    if (days < redFrom)
        return QColor(255, 190, 65, 255);
    return NoFileColour();
}
} // namespace

QColor AgeColour(CTime stamp, CTime now)
{
    return ColourByAge(stamp, now, 28, 42, 56);
}

QColor DriverAgeColour(CTime stamp, CTime now)
{
    return ColourByAge(stamp, now, 7, 14, 21);
}

QColor NoFileColour()
{
    return QColor(255, 65, 65, 255);
}
