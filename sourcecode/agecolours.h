#pragma once
// Background colours of the date columns by the age of the newest file.
#include <QColor>

#include "platform/CTime.h"

QColor AgeColour(CTime stamp, CTime now);
QColor DriverAgeColour(CTime stamp, CTime now);
// A coloured column for which no file was found.
QColor NoFileColour();
