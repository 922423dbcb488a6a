#pragma once
// The status logs' entries: plain text, newest first, bounded in length.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The kept length of a log before a new entry goes in front of it.
constexpr int kStatusLogKeep = 10000;

// "yyyy/MM/dd-hh:mm:ss", ", id=" and the id unless it is -1, a blank, the
// message and a newline.
QString FormatLogEntry(const QDateTime& time, const QString& message, int id);
// The same for the local time now. The time text is made once a second per
// thread: a burst of entries would otherwise read the time zone for each.
QString FormatLogEntryNow(const QString& message, int id);
// The entry in front of the log's first kStatusLogKeep characters.
QString PrependToLog(const QString& entry, const QString& log);

// Every entry also goes, in the order of the requests, to the end of the
// file that the environment's ZOLVEX_STATUS_LOG_COPY names, one line each
// after "vehicles: " or "drivers: " (the demonstration prints that file).
// Nothing without it. Any thread: the entry is written when it is requested,
// so the file's lines keep the order of their times.
void CopyLogEntries(int logIndex, const QStringList& entries);
