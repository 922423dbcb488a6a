// One copy of the real program per data folder, with real processes on a
// real X server: a second start says so in a message box and on standard
// error, brings the running copy's window to the front and ends without
// touching the data folder; a copy killed outright blocks nothing. A data
// folder that cannot be made or written is told the same way. A copy that is
// an X server's only client comes up as well.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OwnMounts.h"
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
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(
                       info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

struct XWindow
{
    QString id;
    qint64 pid = 0;
    QString title;
};

// The viewable top-level windows, bottom to top.
QList<XWindow> XWindows()
{
    QProcess tool;
    tool.start(qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/zolvex-xwindows", {QStringLiteral("list")});
    tool.waitForFinished(20000);
    QList<XWindow> windows;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    {
        const QStringList parts = line.split(' ');
        if (parts.size() >= 2)
            windows.append({parts[0], parts[1].toLongLong(), parts.mid(2).join(' ')});
    }
    return windows;
}

// The place of the process's first window in the stacking order; -1 without one.
int StackPlace(const QList<XWindow>& windows, qint64 pid, QString* id = nullptr, QString* title = nullptr)
{
    for (int place = 0; place < windows.size(); ++place)
        if (windows[place].pid == pid)
        {
            if (id)
                *id = windows[place].id;
            if (title)
                *title = windows[place].title;
            return place;
        }
    return -1;
}

// Also when the end has been seen already (waiting then fails at once).
bool Ended(QProcess* process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(60000);
}

void CloseWindow(const QString& id)
{
    QProcess::execute(qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/zolvex-xwindows", {QStringLiteral("close"), id});
}

// Whether a process holds the lock: this one cannot take it.
bool LockIsHeld(const std::string& dataFolder)
{
    const int fd = ::open(InstanceLockPath(dataFolder).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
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
        dataFolder = home->Path() + "/ZolvexTacho";
    }

    void cleanup()
    {
        for (QProcess* process : started)
        {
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
        const QStringList before = Snapshot(QString::fromStdString(home->Path()));
        QProcess* second = Start();
        CloseTheBoxOf(second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(Ended(second), "the second copy did not end");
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
        QTRY_VERIFY_WITH_TIMEOUT(StackPlace(XWindows(), first->processId()) >= 0 ||
                                     first->state() == QProcess::NotRunning, 60000);
        QVERIFY2(first->state() == QProcess::Running,
                 qPrintable("the first copy ended by itself: " + first->readAllStandardError()));
        QVERIFY(LockIsHeld(dataFolder));
        // Another program's window over the first copy's.
        QProcess* cover = Start({}, qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/zolvex-xwindows",
                                {QStringLiteral("cover")});
        QVERIFY(cover->waitForReadyRead(20000));
        const QString coverId = QString::fromLatin1(cover->readLine()).trimmed();
        // -1 before the cover is up, else whether the first copy's window is above it.
        auto firstAboveCover = [&] {
            const QList<XWindow> windows = XWindows();
            for (int place = 0; place < windows.size(); ++place)
                if (windows[place].id == coverId)
                    return StackPlace(windows, first->processId()) > place ? 1 : 0;
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(firstAboveCover(), 0, 20000);

        QProcess* second = Start();
        // The first copy's window comes to the front, and the box says why
        // nothing else happens.
        QTRY_COMPARE_WITH_TIMEOUT(firstAboveCover(), 1, 20000);
        CloseTheBoxOf(second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(Ended(second), "the second copy did not end");
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(second->readAllStandardError().contains("already running"));
        // The first copy goes on and still holds the folder.
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(LockIsHeld(dataFolder));

        // Killed outright, it leaves its lock file and socket behind but no lock.
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(20000));
        QVERIFY(QFileInfo::exists(QString::fromStdString(InstanceLockPath(dataFolder))));
        QProcess* third = Start();
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder) || third->state() == QProcess::NotRunning, 60000);
        const QByteArray thirdErrors = third->readAllStandardError();
        QVERIFY2(third->state() == QProcess::Running, qPrintable("the third copy ended by itself: " + thirdErrors));
        QVERIFY(!thirdErrors.contains("already running"));
        // A later start knocks at the third copy, not at the dead socket.
        QTRY_VERIFY_WITH_TIMEOUT(AskRunningCopyToRaise(dataFolder, 1000), 30000);
    }

    void ADataFolderThatCannotBeUsedIsToldAndLeftAlone_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::addRow("read-only, used before") << true << QString::fromLocal8Bit(std::strerror(EROFS));
        QTest::addRow("a file in the way") << false << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }
    void ADataFolderThatCannotBeUsedIsToldAndLeftAlone()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        const QString data = QString::fromStdString(home->Path());
        QString folder = QString::fromStdString(dataFolder);
        QProcess* start = nullptr;
        if (readOnly)
        {
            // Left by an earlier run, lock file and all, then mounted read-only.
            QCOMPARE(LockDataFolder(dataFolder, 0), EInstanceLock::Acquired);
            QVERIFY(QDir().mkpath(folder + "/Database"));
            const QStringList before = Snapshot(data);
            // Where "/" is no mount point (a chroot), only the folder's own
            // mount is made private, when the mounts there can be the test's own.
            QStringList wrapper{QStringLiteral("--mount")};
            QString bind = QStringLiteral("mount --bind -o ro \"$0\" \"$0\" && exec \"$1\"");
            if (::geteuid() != 0)
                wrapper << QStringLiteral("--map-root-user");
            else
            {
                if (const std::string missing = OwnMountsMissing(dataFolder); !missing.empty())
                    QSKIP(missing.c_str());
                wrapper << QStringLiteral("--propagation") << QStringLiteral("unchanged");
                bind.prepend(QStringLiteral("mount --make-rprivate / 2>/dev/null || "
                                            "mount --make-rprivate \"$(findmnt -no TARGET -T \"$0\")\" 2>/dev/null; "));
            }
            wrapper << QStringLiteral("sh") << QStringLiteral("-c") << bind << folder << ProgramPath();
            start = Start({}, QStringLiteral("unshare"), wrapper);
            CloseTheBoxOf(start);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(Ended(start), "the program did not end");
            QCOMPARE(Snapshot(data), before);
        }
        else
        {
            // The data folder would lie below a file.
            QFile file(data + "/file");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            folder = data + "/file/ZolvexTacho";
            const QStringList before = Snapshot(data);
            start = Start({}, ProgramPath(), {}, data + "/file");
            CloseTheBoxOf(start);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(Ended(start), "the program did not end");
            QCOMPARE(Snapshot(data), before);
        }
        QCOMPARE(start->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(start->readAllStandardError());
        QVERIFY2(errors.startsWith("Zolvex Tacho cannot start. The data folder " + folder + " cannot be "), qPrintable(errors));
        QVERIFY2(errors.endsWith(": " + reason + "\n"), qPrintable(errors));
        QCOMPARE(errors.count('\n'), 1);
    }

    void ARestartWaitsForTheCrashedCopyToBeGone()
    {
        // The crashed copy's lock, held by a child that ends a moment later.
        const pid_t crashed = ::fork();
        QVERIFY(crashed >= 0);
        if (crashed == 0)
        {
            if (LockDataFolder(dataFolder, 0) != EInstanceLock::Acquired)
                ::_exit(2);
            ::usleep(1500 * 1000);
            ::_exit(0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder), 20000);
        QProcess* restarted = Start({QStringLiteral("/restart")});
        int status = 0;
        QCOMPARE(::waitpid(crashed, &status, 0), crashed);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(LockIsHeld(dataFolder) || restarted->state() == QProcess::NotRunning, 60000);
        QCOMPARE(restarted->state(), QProcess::Running);
    }

    void TheOnlyClientOfAnXServerComesUp()
    {
        // An X server left without clients resets, and drops a client that
        // connects meanwhile: the program's display check must not be the
        // last to leave before Qt connects. The race is short: many rounds.
        for (int round = 0; round < 20; ++round)
        {
            auto* server = new QProcess();
            started << server;
            const QString display = StartResettingServer(server);
            QVERIFY2(!display.isEmpty(), qPrintable("Xvfb did not start: " + server->readAllStandardError()));
            // A first start each time, as the first of a new user.
            home = std::make_unique<TempFolder>();
            dataFolder = home->Path() + "/ZolvexTacho";
            QProcess* program = Start({}, {}, {}, {}, display);
            QTRY_VERIFY_WITH_TIMEOUT(
                AskRunningCopyToRaise(dataFolder, 1000) || program->state() == QProcess::NotRunning, 60000);
            QVERIFY2(program->state() == QProcess::Running,
                     qPrintable(QStringLiteral("round %1: the program ended: ").arg(round) +
                                program->readAllStandardError()));
            // Killed: this case is about coming up; the stop-signal tests own how it stops.
            program->kill();
            QVERIFY2(Ended(program), "the program did not stop");
            server->terminate();
            QVERIFY(server->waitForFinished(20000));
        }
    }

private:
    // An X server of its own that keeps the default of resetting whenever its
    // last client leaves; its display (":N"), empty when it does not come up.
    static QString StartResettingServer(QProcess* server)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return {};
        const int writeEnd = ready[1];
        // Only the server gets the write end: the display number comes
        // through it once it takes clients.
        server->setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
        server->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        ::close(writeEnd);
        QByteArray number;
        char byte = 0;
        // Ends on the line, or when the server ends first; generous for a busy machine.
        pollfd wait{ready[0], POLLIN, 0};
        while (::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte != '\n')
            number += byte;
        ::close(ready[0]);
        return number.isEmpty() ? QString() : ':' + QString::fromLatin1(number);
    }

    QProcess* Start(const QStringList& arguments = {}, const QString& program = QString(),
                    const QStringList& programArguments = {}, const QString& dataHome = QString(),
                    const QString& display = QString())
    {
        auto* process = new QProcess();
        started << process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        // The sanitizer's list of suppressions used is not the program's output.
        if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
            environment.insert(QStringLiteral("LSAN_OPTIONS"),
                               environment.value(QStringLiteral("LSAN_OPTIONS")) + ":print_suppressions=0");
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           dataHome.isEmpty() ? QString::fromStdString(home->Path()) : dataHome);
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        process->setProcessEnvironment(environment);
        if (program.isEmpty())
            process->start(ProgramPath(), arguments);
        else
            process->start(program, programArguments);
        if (!process->waitForStarted(20000))
            qWarning("%s", qPrintable(process->errorString()));
        return process;
    }

    // Waits for the message box of the process (of its child, for a wrapper)
    // and closes it as a user would. The caller stops when this fails: the
    // failure has read the process's standard error already.
    void CloseTheBoxOf(QProcess* process)
    {
        QString id, title;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && process->state() == QProcess::Running)
        {
            const QList<XWindow> windows = XWindows();
            for (const XWindow& window : windows)
                if (window.pid == process->processId() || ParentOf(window.pid) == process->processId())
                {
                    id = window.id;
                    title = window.title;
                }
            if (!id.isEmpty())
                break;
            QTest::qWait(50);
        }
        if (id.isEmpty())
            QFAIL(qPrintable("no message box came up: " + process->readAllStandardError()));
        QCOMPARE(title, QStringLiteral("Zolvex Tacho"));
        // Again while it stays: a close that comes before the box is ready goes unseen.
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            CloseWindow(id);
            QTest::qWait(250);
            const QList<XWindow> windows = XWindows();
            if (std::none_of(windows.begin(), windows.end(), [&id](const XWindow& window) { return window.id == id; }))
                return;
        }
        QFAIL("the message box does not close");
    }

    static qint64 ParentOf(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = status.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : -1;
    }

    std::unique_ptr<TempFolder> home;
    // Qt's own runtime files, away from the data home.
    TempFolder runtime;
    std::string dataFolder;
    QList<QProcess*> started;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
