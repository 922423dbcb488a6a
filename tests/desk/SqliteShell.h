#pragma once
// The sqlite3 shell as another program beside the window: one-off statements
// on a store file, or a lock held on it until released.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The shell's output of the statements; empty when it failed.
inline QByteArray RunSqlite(const QString& file, const QString& statements)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, statements});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QByteArray();
    return shell.readAllStandardOutput();
}

// BEGIN EXCLUSIVE in a shell of its own: no other connection reads or writes
// the file until Release.
class HeldStore
{
public:
    // True once the shell holds the lock.
    bool Hold(const QString& file)
    {
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
        if (!shell.waitForStarted(10000))
            return false;
        shell.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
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
    ~HeldStore()
    {
        Release();
        shell.waitForFinished(10000);
    }

private:
    QProcess shell;
};
