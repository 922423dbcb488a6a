/*
 * Turns the age of a folder's newest download file into a background colour, from white through
 * yellow and orange to red. The vehicle and driver scales differ only in their day limits; a
 * missing stamp shares its red with one that is too old.
 */
#include "agecolours.h"

namespace
{
QColor ColourByAge(CTime stamp, CTime now, int paleFrom, int orangeFrom, int redFrom)
{
    if (StampIsAhead(stamp, now))
        return NoFileColour();
    // Whole 24-hour periods, truncated toward zero.
    std::int64_t days = (now - stamp).GetTimeSpan() / 86400;
    // A stamp up to a day ahead gives 0 or -1 here and stays white.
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
    // Day 27 is still white, day 28 yellow, day 42 orange and day 56 red.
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

QColor FolderAgeColour(const FolderStamps& stamps, const std::string& folder, CTime now, bool driver)
{
    CTime counted = stamps.newestEnd;
    bool found = stamps.hasNewestEnd;
    // Only a folder whose newest file lies ahead is looked at again.
    if (found && StampIsAhead(counted, now))
        found = FindCountedEndStamp(folder, now, &counted, nullptr);
    if (!found)
        return NoFileColour();
    return driver ? DriverAgeColour(counted, now) : AgeColour(counted, now);
}
