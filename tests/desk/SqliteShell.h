#pragma once
// The sqlite3 shell as another program beside the window: one-off statements
// on a store file, or a lock held on it until released.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "ScriptedPrompts.h"

// The shell's output of the statements; empty when it failed.
inline QByteArray RunSqlite(const QString& file, const QString& statements)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, statements});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QByteArray();
    return shell.readAllStandardOutput();
}

// The holds another program takes: no other connection reads or writes the
// file, or others read it but none writes.
constexpr const char* kExclusiveHold = "BEGIN EXCLUSIVE;";
constexpr const char* kWriterHold = "BEGIN IMMEDIATE; UPDATE Settings SET Username=Username;";

// A hold in a shell of its own, until Release.
class HeldStore
{
public:
    // True once the shell holds the lock.
    bool Hold(const QString& file, const char* hold = kExclusiveHold)
    {
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
        if (!shell.waitForStarted(10000))
            return false;
        shell.write(QByteArray(hold) + "\nSELECT 'held';\n");
        QByteArray said;
        while (!said.contains("held"))
        {
            if (!shell.waitForReadyRead(10000))
                return false;
            said += shell.readAllStandardOutput();
        }
        return true;
    }
    void Release()
    {
        if (shell.state() == QProcess::NotRunning)
            return;
        shell.write("COMMIT;\n.quit\n");
        shell.closeWriteChannel();
        if (!shell.waitForFinished(10000))
            shell.kill();
    }
    bool Released() const { return shell.state() == QProcess::NotRunning; }
    ~HeldStore()
    {
        Release();
        shell.waitForFinished(10000);
    }

private:
    QProcess shell;
};

// A store held by another program while the window waits for it: when the
// retry question came, whether the file and its folder were as before then;
// the other program lets go a second after the question.
class HeldStoreWatch
{
public:
    // False when the shell could not take the lock.
    bool Hold(const QString& file, const char* hold = kExclusiveHold)
    {
        path = file;
        before = Contents();
        return holder.Hold(file, hold);
    }
    // From now on the question is timed.
    void Watch(ScriptedPrompts& prompts)
    {
        prompts.onRetryQuit = [this] {
            askedAfter = started.elapsed();
            unchangedMeanwhile = Contents() == before;
            QTimer::singleShot(1000, [this] { holder.Release(); });
        };
        started.start();
    }
    bool AskedWithin(qint64 milliseconds) const { return askedAfter >= 0 && askedAfter < milliseconds; }
    qint64 AskedAfter() const { return askedAfter; }
    bool UnchangedMeanwhile() const { return unchangedMeanwhile; }
    // No file of its name was moved aside as damaged.
    bool NoneKeptAside() const
    {
        const QFileInfo file(path);
        return file.dir().entryList({file.fileName() + ".damaged-*"}, QDir::Files).isEmpty();
    }

private:
    // The file's bytes and the names beside it that start with its name.
    QByteArray Contents() const
    {
        QFile file(path);
        QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QFileInfo info(path);
        for (const QString& name : info.dir().entryList({info.fileName() + ".*"}, QDir::Files))
            bytes += "\n" + name.toUtf8();
        return bytes;
    }

    QString path;
    QByteArray before;
    HeldStore holder;
    QElapsedTimer started;
    qint64 askedAfter = -1;
    bool unchangedMeanwhile = false;
};
