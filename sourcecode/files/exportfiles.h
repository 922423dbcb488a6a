#pragma once
// Copies of download files in an export folder, named so that the files of
// many vehicles and drivers can lie side by side.
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

struct ExportOptions
{
    bool fileDateFirst = false;
    bool timeLimit = false;
    int timeLimitDays = 0;
};

// The name of a file's copy: the id as the second field, and with
// fileDateFirst a kind letter and the end stamp in front. A name that would
// not leave room for the copy's temporary has its fleet parts cut.
std::string ExportName(const std::string& name, const std::string& id, bool fileDateFirst);
struct ExportFailure
{
    std::string name; // the download file's own name, or the download folder that cannot be read
    std::string reason;
};

// What an export did. Files already in the target folder count neither as
// copied nor as failed.
struct ExportOutcome
{
    int copied = 0;
    // Why nothing could be copied into the folder (missing, not writable).
    std::string folderProblem;
    std::vector<ExportFailure> failures;
    // The download folder could not be listed (its failure is the first).
    bool folderUnreadable = false;
    // Stopped on request before every file was copied.
    bool stopped = false;

    bool Complete() const { return folderProblem.empty() && failures.empty() && !stopped; }
};

// The status log lines of what an export into target could not copy.
QStringList ExportProblemLines(const ExportOutcome& outcome, const QString& target);
// Why files cannot be copied into the folder, or empty when they can.
std::string ExportFolderProblem(const std::string& toPath);
// Copies the ".ddd" files of fromPath into toPath under their export names;
// with the time limit, files last written before now minus the days are
// left out. Never replaces a file; copies are owner-only, and a copy that
// fails or is stopped leaves nothing under its export name. keepGoing is
// asked before each copy and during it. The temporaries of killed copies
// are left to the export pass (RemoveStaleCopies once per folder).
ExportOutcome CopyDownloadFiles(const std::string& fromPath, const std::string& toPath, const std::string& id,
    const ExportOptions& options, const QDateTime& now, const std::function<bool()>& keepGoing = {});
// "VEH_" or "DRI_", the id, "_", the name made safe as part of a file name,
// "_", the time as yyyy-MM-dd_hh-mm, ".ddd".
std::string MergedExportName(bool vehicle, int id, const std::string& name, const QDateTime& now);
