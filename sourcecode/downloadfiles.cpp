/*
 * Finds the download folders of vehicles and drivers and reads dates out of the file names in
 * them. A stamp is 14 digits, yyyymmddhhmmss, after an underscore: the last one in a name is the
 * end, the one before it the start. Stamps are compared as text, which orders them by time because
 * their length is fixed, and only the chosen one is turned into a CTime. An empty folder path
 * means no folder, and the searches then find nothing.
 */
#include "downloadfiles.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "model/DataFolder.h"
#include "platform/Files.h"

namespace
{
const std::size_t STAMP_LENGTH = 14;

// Vehicle 7 of user "anna" gives Downloads/anna/Vehicles/7 under the data folder. A refused user
// name gives an empty path.
std::string DownloadFolder(const std::string& userName, const char* kind, int id)
{
    // An empty user name gives the folder without a user part, as the
    // library's own paths do; anything else must stay one folder.
    if (!userName.empty() && !IsSinglePathComponent(userName))
        return std::string();
    std::string folder = JoinPath(GetDataFolder(), "Downloads");
    if (!userName.empty())
        folder = JoinPath(folder, userName);
    folder = JoinPath(folder, kind);
    return JoinPath(folder, std::to_string(id));
}

// Takes the position of an underscore, or npos when the name has none. Fewer than 14 characters
// after it, or a non-digit among them, gives an empty string; what follows the stamp is not looked
// at.
std::string StampAfter(const std::string& fileName, std::size_t underscore)
{
    if (underscore == std::string::npos || fileName.size() < underscore + 1 + STAMP_LENGTH)
        return std::string();
    std::string stamp = fileName.substr(underscore + 1, STAMP_LENGTH);
    for (char c : stamp)
        if (c < '0' || c > '9')
            return std::string();
    return stamp;
}

int Field(const std::string& stamp, std::size_t from, std::size_t length)
{
    int value = 0;
    for (std::size_t i = from; i < from + length && i < stamp.size(); ++i)
    {
        if (stamp[i] < '0' || stamp[i] > '9')
            break;
        value = value * 10 + (stamp[i] - '0');
    }
    return value;
}

std::string TwoDigits(int value)
{
    // Large enough for any int, since the width of two is a minimum and not a limit.
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}
} // namespace

std::string VehicleDownloadFolder(const std::string& userName, int vehicleId)
{
    return DownloadFolder(userName, "Vehicles", vehicleId);
}

std::string DriverDownloadFolder(const std::string& userName, int driverId)
{
    return DownloadFolder(userName, "Drivers", driverId);
}

std::string TimestampFromFileName(const std::string& fileName)
{
    return StampAfter(fileName, fileName.rfind('_'));
}

// In "C_20240101000000_20240131120000.ddd" this gives the first stamp and TimestampFromFileName
// the second.
std::string StartTimestampFromFileName(const std::string& fileName)
{
    std::size_t last = fileName.rfind('_');
    // An underscore at position 0 has nothing before it, and last - 1 would wrap round to npos and
    // find the same underscore again.
    if (last == std::string::npos || last == 0)
        return std::string();
    return StampAfter(fileName, fileName.rfind('_', last - 1));
}

// On failure the caller's time is left untouched; a null pointer just asks whether the stamp is
// valid.
bool StampToTime(const std::string& stamp, CTime* time)
{
    if (stamp.size() < STAMP_LENGTH)
        return false;
    int year = Field(stamp, 0, 4);
    int month = Field(stamp, 4, 2);
    int day = Field(stamp, 6, 2);
    int hour = Field(stamp, 8, 2);
    int minute = Field(stamp, 10, 2);
    int second = Field(stamp, 12, 2);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    CTime value(year, month, day, hour, minute, second);
    // Times before 1970 (and times the C library cannot form) are refused.
    if (value.GetTime() <= 0)
        return false;
    if (time)
        *time = value;
    return true;
}

// Collects both ends in one pass over the folder. The newest end and the earliest start are found
// separately and may come from different files.
FolderStamps ReadFolderStamps(const std::string& folder)
{
    FolderStamps stamps;
    if (folder.empty())
        return stamps;
    std::string newestEnd, earliestStart;
    for (const std::string& name : ListFolder(folder, "*.ddd"))
    {
        // A directory whose name ends in .ddd is not a download.
        if (GetPathKind(JoinPath(folder, name)) != EPathKind::File)
            continue;
        const std::string end = TimestampFromFileName(name);
        if (!end.empty() && (newestEnd.empty() || end > newestEnd))
            newestEnd = end;
        const std::string start = StartTimestampFromFileName(name);
        if (!start.empty() && (earliestStart.empty() || start < earliestStart))
            earliestStart = start;
    }
    // Only the winning text is converted. If the newest end has month 13, there is no newest end
    // at all; the next best file is not tried.
    stamps.hasNewestEnd = !newestEnd.empty() && StampToTime(newestEnd, &stamps.newestEnd);
    stamps.hasEarliestStart = !earliestStart.empty() && StampToTime(earliestStart, &stamps.earliestStart);
    return stamps;
}

bool FindNewestTimestamp(const std::string& folder, CTime* time, bool earliestStart)
{
    const FolderStamps stamps = ReadFolderStamps(folder);
    if (!(earliestStart ? stamps.hasEarliestStart : stamps.hasNewestEnd))
        return false;
    if (time)
        *time = earliestStart ? stamps.earliestStart : stamps.newestEnd;
    return true;
}

// Allows a day of difference: a stamp exactly 86400 seconds ahead still passes, one second more
// does not.
bool StampIsAhead(CTime stamp, CTime now)
{
    return (stamp - now).GetTimeSpan() > 86400;
}

// Gives the newest end stamp that is not ahead of now, passing over those that are. With ends in
// 2031, 2030 and last week, the time is last week's and aheadStamp holds the 2031 text. If all are
// ahead the result is false, but aheadStamp is still filled.
bool FindCountedEndStamp(const std::string& folder, CTime now, CTime* time, std::string* aheadStamp)
{
    if (aheadStamp)
        aheadStamp->clear();
    std::vector<std::string> ends;
    if (!folder.empty())
        for (const std::string& name : ListFolder(folder, "*.ddd"))
        {
            const std::string end = TimestampFromFileName(name);
            if (!end.empty() && GetPathKind(JoinPath(folder, name)) == EPathKind::File)
                ends.push_back(end);
        }
    std::sort(ends.begin(), ends.end(), std::greater<>());
    for (const std::string& end : ends)
    {
        CTime value;
        // The newest stamp that is no time at all gives nothing, as in FindNewestTimestamp.
        if (!StampToTime(end, &value))
            return false;
        if (!StampIsAhead(value, now))
        {
            if (time)
                *time = value;
            return true;
        }
        // The stamps run from newest to oldest, so the first one kept is the furthest ahead.
        if (aheadStamp && aheadStamp->empty())
            *aheadStamp = end;
    }
    return false;
}

// Lists each parent folder once and answers later questions from that copy, which saves a disk
// access per id. A folder created after its parent was read is not noticed. A path without a slash
// has no parent to list, so it is answered with true unless empty.
bool IdFolderNames::MayExist(const std::string& idFolder)
{
    const std::size_t slash = idFolder.rfind('/');
    if (idFolder.empty() || slash == std::string::npos)
        return !idFolder.empty();
    const std::string parent = idFolder.substr(0, slash);
    auto known = names.find(parent);
    if (known == names.end())
    {
        std::unordered_set<std::string> read;
        for (std::string& name : ListFolder(parent, "*"))
            read.insert(std::move(name));
        known = names.emplace(parent, std::move(read)).first;
    }
    return known->second.count(idFolder.substr(slash + 1)) != 0;
}

// Chooses by the whole file name and then reads that name's end stamp, so the text before the
// stamp counts first: "B_2023..." is taken as newer than "A_2024...". If the chosen name has no
// valid stamp, no other file is tried.
bool FindTimestampByFileName(const std::string& folder, CTime* time, bool earliest)
{
    if (folder.empty())
        return false;
    std::string kept;
    bool found = false;
    for (const std::string& name : ListFolder(folder, "*.ddd"))
    {
        if (GetPathKind(JoinPath(folder, name)) != EPathKind::File)
            continue;
        if (!found || (earliest ? name < kept : name > kept))
            kept = name;
        found = true;
    }
    if (!found)
        return false;
    std::string stamp = TimestampFromFileName(kept);
    return !stamp.empty() && StampToTime(stamp, time);
}

// Gives dd/mm/yy in local time, or "00/00/00" when the time cannot be broken down.
QString FormatDate(CTime time)
{
    struct tm fields {};
    int day = 0;
    int month = 0;
    int year = 0;
    if (time.GetLocalTm(fields))
    {
        day = fields.tm_mday;
        month = fields.tm_mon + 1;
        year = (fields.tm_year + 1900) % 100;
    }
    return QString::fromStdString(TwoDigits(day) + "/" + TwoDigits(month) + "/" + TwoDigits(year));
}

std::string FormatTimestamp(CTime time)
{
    struct tm fields {};
    // Fourteen zeros keep the usual length, and StampToTime refuses them because year 0 is below
    // 1900.
    if (!time.GetLocalTm(fields))
        return std::string(STAMP_LENGTH, '0');
    return std::to_string(fields.tm_year + 1900) + TwoDigits(fields.tm_mon + 1) + TwoDigits(fields.tm_mday) +
        TwoDigits(fields.tm_hour) + TwoDigits(fields.tm_min) + TwoDigits(fields.tm_sec);
}
