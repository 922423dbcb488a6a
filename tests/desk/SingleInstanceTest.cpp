// One copy of the real program per data folder, with real processes: a
// second start says so on standard error and ends without touching the data
// folder; a copy killed outright blocks nothing.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "singleinstance.h"

namespace
{
QString ProgramPath()
{
    return qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/ZolvexDesk";
}

// Names, sizes and change times of everything below the folder.
QStringList Snapshot(const QString& folder)
{
    // Size and change time are both kept, so a file rewritten with the same bytes still shows as a
    // difference.
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(
                       info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two snapshots compare equal only when sorted.
    entries.sort();
    return entries;
}

// Whether a process holds the lock: this one cannot take it.
bool LockIsHeld(const std::string& dataFolder)
{
    // Without O_CREAT the probe cannot make the lock file itself; a file that is missing counts as
    // not held.
    const int fd = ::open(InstanceLockPath(dataFolder).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock ties the lock to the open file, not to the process, so a lock this test took through
    // another descriptor is reported as held too. A free lock is taken here for a moment and
    // dropped by the close.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}
} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        home = std::make_unique<TempFolder>();
        // This must be the folder the program derives from the XDG_DATA_HOME that Start gives it,
        // or the test and the program would look at different locks.
        dataFolder = home->Path() + "/ZolvexTacho";
    }

    void cleanup()
    {
        for (QProcess* process : started)
        {
            // Copies still running are killed and waited for before the temporary folder under
            // them is removed.
            if (process->state() != QProcess::NotRunning)
            {
                process->kill();
                process->waitForFinished(20000);
            }
            delete process;
        }
        started.clear();
        home.reset();
    }

    void ASecondStartSaysSoTouchesNothingAndEnds()
    {
        // The first copy, as far as the lock goes, is this test.
        QCOMPARE(LockDataFolder(dataFolder, 0), EInstanceLock::Acquired);
        // The snapshot comes after the lock is taken, so the lock file is in both lists and only
        // the second copy can cause a difference.
        const QStringList before = Snapshot(QString::fromStdString(home->Path()));
        QProcess* second = Start();
        QVERIFY2(second->waitForFinished(60000), "the second copy did not end");
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(second->readAllStandardError());
        QCOMPARE(errors, QStringLiteral("Zolvex Tacho is already running on the data folder %1\n")
                             .arg(QString::fromStdString(dataFolder)));
        QVERIFY(second->readAllStandardOutput().isEmpty());
        QCOMPARE(Snapshot(QString::fromStdString(home->Path())), before);
    }

    void TwoRealCopiesAndAKilledOne()
    {
        QProcess* first = Start();
        // The wait also ends when the copy exits, so an early failure is reported at once by the
        // next check instead of after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder) || first->state() == QProcess::NotRunning, 60000);
        QVERIFY2(first->state() == QProcess::Running, "the first copy ended by itself");

        QProcess* second = Start();
        QVERIFY2(second->waitForFinished(60000), "the second copy did not end");
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(second->readAllStandardError().contains("already running"));
        // The first copy goes on and still holds the folder.
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(LockIsHeld(dataFolder));

        // Killed outright, it leaves its lock file behind but no lock.
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        // The wait matters for the third start: the kernel drops the dead copy's lock when its
        // descriptors close, and only then is the folder free.
        QVERIFY(first->waitForFinished(20000));
        QVERIFY(QFileInfo::exists(QString::fromStdString(InstanceLockPath(dataFolder))));
        QProcess* third = Start();
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder) || third->state() == QProcess::NotRunning, 60000);
        QCOMPARE(third->state(), QProcess::Running);
        QVERIFY(!third->readAllStandardError().contains("already running"));
    }

    void ARestartWaitsForTheCrashedCopyToBeGone()
    {
        // The crashed copy's lock, held by a child that ends a moment later.
        const pid_t crashed = ::fork();
        QVERIFY(crashed >= 0);
        if (crashed == 0)
        {
            // The child leaves by _exit on both paths, so it never runs the test's own clean-up or
            // the rest of the tests. Code 2 tells the parent that the lock was not taken.
            if (LockDataFolder(dataFolder, 0) != EInstanceLock::Acquired)
                ::_exit(2);
            ::usleep(1500 * 1000);
            ::_exit(0);
        }
        // The child must hold the lock before the program starts, otherwise the program could take
        // it first and would have nothing to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder), 20000);
        QProcess* restarted = Start({QStringLiteral("/restart")});
        int status = 0;
        // Once the child is gone, a lock found held below can only be the restarted copy's.
        QCOMPARE(::waitpid(crashed, &status, 0), crashed);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder) || restarted->state() == QProcess::NotRunning, 60000);
        QCOMPARE(restarted->state(), QProcess::Running);
    }

private:
    QProcess* Start(const QStringList& arguments = {})
    {
        auto* process = new QProcess();
        // The process is listed before it starts, so cleanup deletes it even when the start fails.
        // A failed start only warns here; the caller's own checks then fail.
        started << process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home->Path()));
        // The offscreen platform lets the real program run where there is no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->start(ProgramPath(), arguments);
        if (!process->waitForStarted(20000))
            qWarning("%s", qPrintable(process->errorString()));
        return process;
    }

    std::unique_ptr<TempFolder> home;
    std::string dataFolder;
    QList<QProcess*> started;
};

// The test process shows no window itself; only the copies it starts do.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
