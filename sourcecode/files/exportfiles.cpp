#include "exportfiles.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/DownloadFileNames.h"
#include "platform/Files.h"

namespace
{
// A folder entry's name is one component already; this guards the names
// built from it.
bool StaysInFolder(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Names from the fleet server become one part of a file name.
std::string SafeNamePart(const std::string& text)
{
    std::string safe;
    for (unsigned char c : text)
        safe.push_back((c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c));
    if (safe == "." || safe == "..")
        safe.assign(safe.size(), '_');
    return safe;
}

std::string JoinExportName(const std::string& name, const std::string& id, bool fileDateFirst)
{
    std::size_t first = name.find('_');
    if (first == std::string::npos)
        return id + "_" + name;
    std::string withId = name.substr(0, first) + "_" + id + name.substr(first);
    if (!fileDateFirst)
        return withId;
    std::size_t last = name.rfind('_');
    std::string kind = name.compare(0, 3, "STV") == 0 ? "M_" : "C_";
    return kind + name.substr(last + 1, 14) + "_" + withId;
}
} // namespace

std::string ExportName(const std::string& name, const std::string& id, bool fileDateFirst)
{
    const std::string exportName = JoinExportName(name, id, fileDateFirst);
    // Names of older downloads may leave no room for what the export adds:
    // their fleet parts are cut, the stamps and the id stay whole.
    const std::size_t limit = MaxExportNameBytes();
    if (exportName.size() <= limit)
        return exportName;
    const std::size_t excess = exportName.size() - limit;
    if (excess >= name.size())
        return exportName;
    return JoinExportName(ShortenDownloadFileName(name, name.size() - excess), id, fileDateFirst);
}

std::string ExportFolderProblem(const std::string& toPath)
{
    if (toPath.empty())
        return "no export folder is set";
    if (!PathIsFolder(toPath))
        return "the folder does not exist";
    if (::access(toPath.c_str(), W_OK | X_OK) != 0)
        return std::generic_category().message(errno);
    return std::string();
}

QStringList ExportProblemLines(const ExportOutcome& outcome, const QString& target)
{
    QStringList lines;
    if (!outcome.folderProblem.empty())
        lines << QString("Could not export to %1: %2").arg(target, QString::fromStdString(outcome.folderProblem));
    for (const ExportFailure& failure : outcome.failures)
        lines << QString("Could not export %1 to %2: %3")
                     .arg(QFile::decodeName(QByteArray::fromStdString(failure.name)), target,
                         QString::fromStdString(failure.reason));
    return lines;
}

ExportOutcome CopyDownloadFiles(const std::string& fromPath, const std::string& toPath, const std::string& id,
    const ExportOptions& options, const QDateTime& now, const std::function<bool()>& keepGoing)
{
    ExportOutcome outcome;
    if (toPath.empty() || fromPath.empty())
        return outcome;
    const qint64 oldestMs = now.addDays(-options.timeLimitDays).toMSecsSinceEpoch();
    bool folderChecked = false;
    // The kinds come with the names: no look at each file.
    std::vector<std::string> names;
    const bool listed = ForEachFolderEntry(fromPath, "*.ddd", [&](const char* name, EPathKind kind) {
        if (kind == EPathKind::File)
            names.emplace_back(name);
    });
    // No folder yet: nothing was downloaded. One that cannot be read is no
    // empty one, and the export is not complete.
    if (!listed && errno != ENOENT)
    {
        outcome.failures.push_back({fromPath, std::generic_category().message(errno)});
        outcome.folderUnreadable = true;
        return outcome;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::string source = JoinPath(fromPath, name);
        std::string exportName = ExportName(name, id, options.fileDateFirst);
        if (!StaysInFolder(exportName))
            continue;
        const std::string target = JoinPath(toPath, exportName);
        // Once the folder is known to take copies, a file already there is
        // passed over with one look (the copy would refuse it anyway).
        struct stat existing {};
        if (folderChecked && ::lstat(target.c_str(), &existing) == 0)
            continue;
        if (options.timeLimit)
        {
            struct stat info {};
            const qint64 written = ::stat(source.c_str(), &info) == 0
                ? qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000
                : 0;
            if (written < oldestMs)
                continue;
        }
        // One word about the folder rather than one for every file.
        if (!folderChecked)
        {
            folderChecked = true;
            outcome.folderProblem = ExportFolderProblem(toPath);
            if (!outcome.folderProblem.empty())
                break;
            if (::lstat(target.c_str(), &existing) == 0)
                continue;
        }
        // Asked only where a copy is still to be made: a stop then cuts something.
        if (keepGoing && !keepGoing())
        {
            outcome.stopped = true;
            break;
        }
        // Never replaces a file already in the export folder. What killed
        // copies left is the export pass's to clear, once for the folder.
        if (CopyFilePath(source, target, true, 0600, keepGoing, false))
            ++outcome.copied;
        else if (errno == ECANCELED)
            outcome.stopped = true;
        else if (errno != EEXIST)
            outcome.failures.push_back({name, std::generic_category().message(errno)});
        if (outcome.stopped)
            break;
    }
    return outcome;
}

std::string MergedExportName(bool vehicle, int id, const std::string& name, const QDateTime& now)
{
    std::string stamp = now.toString(QStringLiteral("yyyy-MM-dd_hh-mm")).toStdString();
    return std::string(vehicle ? "VEH_" : "DRI_") + std::to_string(id) + "_" + SafeNamePart(name) + "_" + stamp +
        ".ddd";
}
