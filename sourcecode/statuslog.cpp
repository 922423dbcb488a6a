/*
 * Formats status log entries and puts the newest first, keeping at most kStatusLogKeep characters
 * of the older text.
 */
#include "statuslog.h"

QString FormatLogEntry(const QDateTime& time, const QString& message, int id)
{
    QString entry = time.toString(QStringLiteral("yyyy/MM/dd-hh:mm:ss"));
    if (id != -1)
        entry += QStringLiteral(", id=") + QString::number(id);
    return entry + QLatin1Char(' ') + message + QLatin1Char('\n');
}

QString PrependToLog(const QString& entry, const QString& log)
{
    // The limit excludes the new entry, and the cut may fall inside an old line.
    return entry + log.left(kStatusLogKeep);
}
