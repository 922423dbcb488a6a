#pragma once
// Copies of download files in an export folder, named so that the files of
// many vehicles and drivers can lie side by side.
#include <QDateTime>
#include <string>

struct ExportOptions
{
    bool fileDateFirst = false;
    bool timeLimit = false;
    int timeLimitDays = 0;
};

// The name of a file's copy: the id as the second field, and with
// fileDateFirst a kind letter and the end stamp in front.
std::string ExportName(const std::string& name, const std::string& id, bool fileDateFirst);
// Copies the ".ddd" files of fromPath into toPath under their export names;
// with the time limit, files last written before now minus the days are
// left out. Never replaces a file; copies are owner-only. Returns the number
// of files copied.
int CopyDownloadFiles(const std::string& fromPath, const std::string& toPath, const std::string& id,
    const ExportOptions& options, const QDateTime& now);
// "VEH_" or "DRI_", the id, "_", the name made safe as part of a file name,
// "_", the time as yyyy-MM-dd_hh-mm, ".ddd".
std::string MergedExportName(bool vehicle, int id, const std::string& name, const QDateTime& now);
