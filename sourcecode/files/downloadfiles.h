#pragma once
// What the program knows of past downloads comes from the names of the files
// in the download folders: the stamps in those names, the newest (or
// earliest) stamp of a folder, and the two time formats the window shows.
#include <QString>
#include <string>

#include "platform/CTime.h"

// <data folder>/Downloads/<user>/Vehicles/<id>; empty when the user name
// would not stay one folder of the path.
std::string VehicleDownloadFolder(const std::string& userName, int vehicleId);
// The same below "Drivers".
std::string DriverDownloadFolder(const std::string& userName, int driverId);

// The 14 characters after the last "_", or empty when fewer follow it or
// they are not all digits.
std::string TimestampFromFileName(const std::string& fileName);
// The 14 characters after the second-to-last "_", with the same rules.
std::string StartTimestampFromFileName(const std::string& fileName);
// Reads a 14-digit local stamp; a day beyond its month carries into the next.
// False for fields out of range or a time before 1970; *time is then kept.
bool StampToTime(const std::string& stamp, CTime* time);

// A folder's names are read once and what they say is kept while the folder
// stays unchanged (its change time, settled), from any thread: a file added,
// removed or renamed by any means, or a change of the folder's mode or
// owner, shows at the next look. A listing that fails is kept for nothing:
// the next look reads the folder again.
// Newest end stamp of the ".ddd" files in the folder, or with earliestStart
// the earliest start stamp. *time is left alone when there is none.
bool FindNewestTimestamp(const std::string& folder, CTime* time, bool earliestStart);
// A stamp more than a day ahead of now was left by a clock that ran ahead
// and counts as none; up to a day ahead is a correction of the clock.
bool StampIsAhead(CTime stamp, CTime now);
// The newest end stamp of the folder's ".ddd" files that is not ahead of
// now, as if nothing had been downloaded since. aheadStamp, when given, gets
// the newest stamp left out for lying ahead, or is emptied.
// readError, when given, gets the errno of a folder that is there but could
// not be listed (then there is no stamp), or 0.
bool FindCountedEndStamp(const std::string& folder, CTime now, CTime* time, std::string* aheadStamp,
                         int* readError = nullptr);
// Both of the above in one look at the folder.
struct FolderStamps
{
    bool hasNewestEnd = false;
    CTime newestEnd;
    bool hasEarliestStart = false;
    CTime earliestStart;
    // The folder is there but its names could not be read: errno, else 0.
    // Nothing is known of its files then, not even that there are none.
    int readError = 0;
};
FolderStamps ReadFolderStamps(const std::string& folder);

// The end stamp of the greatest (or smallest) ".ddd" file name.
bool FindTimestampByFileName(const std::string& folder, CTime* time, bool earliest);

// The status-log line for a download folder that cannot be listed.
std::string UnreadableFolderLine(const std::string& folder, int error);

// Local date as DD/MM/YY; 00/00/00 when the time has no local form.
QString FormatDate(CTime time);
// Local time as YYYYMMDDhhmmss.
std::string FormatTimestamp(CTime time);
