#pragma once
// Background colours of the date columns by the age of the newest file.
#include <QColor>

#include <string>

#include "downloadfiles.h"
#include "platform/CTime.h"

// A stamp more than a day ahead of now counts as none (StampIsAhead).
QColor AgeColour(CTime stamp, CTime now);
QColor DriverAgeColour(CTime stamp, CTime now);
// A coloured column for which no file was found.
QColor NoFileColour();
// The colour of a folder's newest file: one that ends more than a day ahead
// of now counts as none, so the last file before it gives the colour.
QColor FolderAgeColour(const FolderStamps& stamps, const std::string& folder, CTime now, bool driver);
