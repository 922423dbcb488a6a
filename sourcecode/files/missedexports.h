#pragma once
// The rows that an automatic export missed, kept beside the user's store so
// that they are made up after a restart with the limits of their trigger.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

#include "exportfiles.h"

struct MissedExport
{
    bool vehicle = true;
    int id = 0;
    // The export folder of the export that missed it.
    QString path;
    // The download folder, when it was the one that could not be read.
    QString unreadableFolder;
    // The time of the trigger's export, which stands for now in its age
    // limit, and that export's names and limit.
    QDateTime trigger;
    ExportOptions options;
};

// What two exports of one row owe, as one: the names of the earlier
// trigger, and the age limit that reaches further back (none when either
// has none), with the time it counts from.
MissedExport OwedAsOne(const MissedExport& earlier, const MissedExport& later);

// The user's file of missed rows in the data folder's "Database" folder;
// empty when the user name cannot be one file name.
std::string MissedExportsFile(const std::string& user);

// The file's text, and the rows it holds: false when it is damaged.
QByteArray MissedExportsText(const std::vector<MissedExport>& rows);
bool ParseMissedExports(const QByteArray& text, std::vector<MissedExport>& rows);

struct MissedExportsRead
{
    std::vector<MissedExport> rows;
    // Why the file could not be read, or empty; a missing file holds none.
    std::string problem;
    // Read, but not as rows.
    bool damaged = false;
};
MissedExportsRead ReadMissedExports(const std::string& file);

// Replaces the file as a whole: a temporary, synced, renamed over it (no
// rows: the file goes). Empty, or why it failed; the old file then stays.
std::string WriteMissedExports(const std::string& file, const std::vector<MissedExport>& rows);

// Removes the temporaries that writes killed before their rename left.
void RemoveMissedExportsLeftovers(const std::string& file);

// Moves a file that could not be read out of the way, never over another;
// the name it now has, or empty when it stays where it is.
std::string SetAsideMissedExports(const std::string& file);
