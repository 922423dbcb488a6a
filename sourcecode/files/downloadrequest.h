#pragma once
// What one download asks for, worked out from the files already on disk.
#include <map>
#include <mutex>
#include <string>

#include "platform/CTime.h"

// The download-type text of a vehicle with nothing new to fetch.
extern const char* const NOTHING_TO_DOWNLOAD;

// The activity period still to fetch, "<start stamp>_<end stamp>", or "0".
// newestEnd is the newest end stamp of the vehicle's files (null when it has
// none); installationDate is only used without one. With force the result
// always carries a period.
std::string ActivityPeriod(const CTime* newestEnd, CTime installationDate, CTime now, bool force);
// The same for a folder layout with an "Activity" sub-folder: no force, no
// test for a start after today and no 31-day limit.
std::string ActivityPeriodOld(const CTime* newestEnd, CTime installationDate, CTime now);
// NOTHING_TO_DOWNLOAD for the period "0", else overview, the period, events
// and technical data.
std::string VehicleDownloadType(const std::string& period);
// The driver card in the driver slot, or in the co-driver slot.
std::string DriverDownloadType(bool coDriver);
// Due when the driver has no file or the newest is at least a day old.
bool DriverDownloadDue(const CTime* newestEnd, CTime now);

// The status-log line that tells of a stamp more than a day ahead of the
// clock; what names the stamp ("The newest download file ends").
std::string AheadStampLine(const std::string& what, const std::string& stamp);
// Each stamp ahead of the clock is told once: FirstTime is true when the key
// (a row, or the export) comes with another ahead stamp than the one told
// last. An empty stamp, none ahead, forgets the key.
class AheadStampNotices
{
public:
    bool FirstTime(const std::string& key, const std::string& stamp);

private:
    std::mutex lock;
    std::map<std::string, std::string> told;
};
