/*
 * Formats log lines, puts new ones in front of a bounded log text, and appends copies to an
 * optional file. Both formatters end in EntryWithTimeText, so they differ only in where the time
 * text comes from. The state kept between calls is a time text per thread and one copy file per
 * process.
 */
#include "statuslog.h"

#include <QFile>

#include <limits>
#include <mutex>
#include <memory>

namespace
{
QString TimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy/MM/dd-hh:mm:ss"));
}

QString EntryWithTimeText(QString entry, const QString& message, int id)
{
    if (id != -1)
        entry += QStringLiteral(", id=") + QString::number(id);
    return entry + QLatin1Char(' ') + message + QLatin1Char('\n');
}
} // namespace

QString FormatLogEntry(const QDateTime& time, const QString& message, int id)
{
    return EntryWithTimeText(TimeText(time), message, id);
}

QString FormatLogEntryNow(const QString& message, int id)
{
    // Keyed by the second since the epoch: a local time shown to the second
    // does not change within one.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const qint64 nowSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    // The starting minimum matches no current second, so a thread's first call fills the text.
    if (nowSecond != second)
    {
        text = TimeText(QDateTime::fromMSecsSinceEpoch(nowSecond * 1000));
        second = nowSecond;
    }
    return EntryWithTimeText(text, message, id);
}

// The cut comes before the join: a 60-character entry on a full log gives 10060 characters, and
// the next call trims again.
QString PrependToLog(const QString& entry, const QString& log)
{
    return entry + log.left(kStatusLogKeep);
}

void CopyLogEntries(int logIndex, const QStringList& entries)
{
    // The initializer runs once, at the first call; if the file cannot be opened, the pointer
    // stays null and copying is off for the rest of the process.
    static const std::unique_ptr<QFile> copy = [] {
        const QString path = qEnvironmentVariable("ZOLVEX_STATUS_LOG_COPY");
        std::unique_ptr<QFile> file;
        if (!path.isEmpty())
        {
            file = std::make_unique<QFile>(path);
            // Unbuffered, since OnExit leaves through _exit, which runs no QFile destructor to
            // flush pending lines.
            if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                file.reset();
        }
        return file;
    }();
    if (!copy)
        return;
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    const QByteArray prefix = logIndex == 0 ? "vehicles: " : "drivers: ";
    QByteArray lines;
    for (const QString& entry : entries)
        lines += prefix + entry.toUtf8();
    copy->write(lines);
}
