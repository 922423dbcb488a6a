#include "downloadfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/DataFolder.h"
#include "platform/Files.h"

namespace
{
const std::size_t STAMP_LENGTH = 14;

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

std::string StartTimestampFromFileName(const std::string& fileName)
{
    std::size_t last = fileName.rfind('_');
    if (last == std::string::npos || last == 0)
        return std::string();
    return StampAfter(fileName, fileName.rfind('_', last - 1));
}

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

namespace
{
// What the ".ddd" file names of one folder say, kept while the folder's
// names stay as they were.
struct FolderSummary
{
    std::string newestEnd;
    std::string earliestStart;
    // Every end stamp, newest first.
    std::vector<std::uint64_t> ends;
};

// A folder read this long after its last change cannot change again under
// the same change time, whatever the file system's time steps.
constexpr long long SETTLED_NS = 2000000000LL;

struct CachedFolder
{
    long long changeTime = 0;
    bool settled = false;
    std::shared_ptr<const FolderSummary> summary;
};

std::mutex cacheLock;
std::unordered_map<std::string, CachedFolder> cache;

long long NowNs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string StampText(std::uint64_t stamp)
{
    char text[32];
    std::snprintf(text, sizeof text, "%014llu", static_cast<unsigned long long>(stamp));
    return text;
}

// The 14 digits after the underscore at position underscore, as a number;
// false as for StampAfter.
bool StampNumberAfter(std::string_view name, std::size_t underscore, std::uint64_t* stamp)
{
    if (underscore == std::string_view::npos || name.size() < underscore + 1 + STAMP_LENGTH)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = underscore + 1; i < underscore + 1 + STAMP_LENGTH; ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + std::uint64_t(name[i] - '0');
    }
    *stamp = value;
    return true;
}

// Null, with errno telling why, when the folder's names cannot be read.
std::shared_ptr<const FolderSummary> ReadSummary(const std::string& folder)
{
    auto summary = std::make_shared<FolderSummary>();
    // Stamps of 14 digits order as their numbers do.
    bool hasEnd = false, hasStart = false;
    std::uint64_t newestEnd = 0, earliestStart = 0;
    const bool listed = ForEachFolderEntry(folder, "*.ddd", [&](const char* entryName, EPathKind kind) {
        if (kind != EPathKind::File)
            return;
        const std::string_view name(entryName);
        const std::size_t last = name.rfind('_');
        std::uint64_t stamp = 0;
        if (StampNumberAfter(name, last, &stamp))
        {
            if (!hasEnd || stamp > newestEnd)
                newestEnd = stamp;
            hasEnd = true;
            summary->ends.push_back(stamp);
        }
        if (last != std::string_view::npos && last != 0 && StampNumberAfter(name, name.rfind('_', last - 1), &stamp))
        {
            if (!hasStart || stamp < earliestStart)
                earliestStart = stamp;
            hasStart = true;
        }
    });
    if (!listed)
        return nullptr;
    if (hasEnd)
        summary->newestEnd = StampText(newestEnd);
    if (hasStart)
        summary->earliestStart = StampText(earliestStart);
    std::sort(summary->ends.begin(), summary->ends.end(), std::greater<>());
    return summary;
}

// The folder's summary: read again only when its names may have changed
// since the last read (its change time moved, or that read came too soon
// after a change to tell a later one apart). Null when it is no folder, or
// when it cannot be read: then readError gets errno.
std::shared_ptr<const FolderSummary> FolderSummaryOf(const std::string& folder, int* readError = nullptr)
{
    if (readError)
        *readError = 0;
    if (folder.empty())
        return nullptr;
    const long long now = NowNs();
    long long changeTime = 0;
    if (!GetFolderChangeTime(folder, &changeTime))
    {
        // Missing, or something else than a folder: no files. Any other
        // failure says nothing of them.
        const int error = errno;
        if (error != 0 && error != ENOENT && error != ENOTDIR)
        {
            if (readError)
                *readError = error;
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(cacheLock);
        cache.erase(folder);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        auto known = cache.find(folder);
        if (known != cache.end() && known->second.settled && known->second.changeTime == changeTime)
            return known->second.summary;
    }
    // Read outside the lock: the threads that ask do not wait on each other's folders.
    CachedFolder entry;
    entry.changeTime = changeTime;
    entry.settled = now - changeTime > SETTLED_NS;
    entry.summary = ReadSummary(folder);
    if (!entry.summary)
    {
        // Not kept: a failed listing is no empty folder.
        const int error = errno;
        if (readError)
            *readError = error != 0 ? error : EIO;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(cacheLock);
    cache[folder] = entry;
    return entry.summary;
}

} // namespace

FolderStamps ReadFolderStamps(const std::string& folder)
{
    FolderStamps stamps;
    const std::shared_ptr<const FolderSummary> summary = FolderSummaryOf(folder, &stamps.readError);
    if (!summary)
        return stamps;
    stamps.hasNewestEnd = !summary->newestEnd.empty() && StampToTime(summary->newestEnd, &stamps.newestEnd);
    stamps.hasEarliestStart =
        !summary->earliestStart.empty() && StampToTime(summary->earliestStart, &stamps.earliestStart);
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

bool StampIsAhead(CTime stamp, CTime now)
{
    return (stamp - now).GetTimeSpan() > 86400;
}

bool FindCountedEndStamp(const std::string& folder, CTime now, CTime* time, std::string* aheadStamp, int* readError)
{
    if (aheadStamp)
        aheadStamp->clear();
    const std::shared_ptr<const FolderSummary> summary = FolderSummaryOf(folder, readError);
    if (!summary)
        return false;
    for (std::uint64_t stamp : summary->ends)
    {
        const std::string end = StampText(stamp);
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
        if (aheadStamp && aheadStamp->empty())
            *aheadStamp = end;
    }
    return false;
}

bool FindTimestampByFileName(const std::string& folder, CTime* time, bool earliest)
{
    if (folder.empty())
        return false;
    std::string kept;
    bool found = false;
    ForEachFolderEntry(folder, "*.ddd", [&](const char* name, EPathKind kind) {
        if (kind != EPathKind::File)
            return;
        if (!found || (earliest ? name < kept : name > kept))
            kept = name;
        found = true;
    });
    if (!found)
        return false;
    std::string stamp = TimestampFromFileName(kept);
    return !stamp.empty() && StampToTime(stamp, time);
}

std::string UnreadableFolderLine(const std::string& folder, int error)
{
    char buffer[128] = {};
    // The GNU form returns its text, which need not be the buffer.
    const std::string why = strerror_r(error, buffer, sizeof buffer);
    return "The download folder " + folder + " cannot be read (" + why +
           "): its row keeps what was last known, and no download is asked for it until it can be read";
}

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
    if (!time.GetLocalTm(fields))
        return std::string(STAMP_LENGTH, '0');
    return std::to_string(fields.tm_year + 1900) + TwoDigits(fields.tm_mon + 1) + TwoDigits(fields.tm_mday) +
        TwoDigits(fields.tm_hour) + TwoDigits(fields.tm_min) + TwoDigits(fields.tm_sec);
}
