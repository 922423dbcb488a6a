// The real window on the real library and the demonstration fleet while
// the store it runs on takes no writes: another program (the sqlite3 shell)
// holds it, its folder (a small file system of this test's own) is full or
// read-only, from the start or later. The settings dialog shows the
// office's settings and OK keeps the user, a tick changed and a download
// finished meanwhile reach the store once it takes writes again and are
// there after a restart, each trouble is told once and its end once, and
// the GUI thread goes on answering; what is still held at the end is named
// in the status log.
// ZOLVEX_TEST_HOLD_MS sets how long the hold lasts at least (longer than a
// statement waits for another program's lock).
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>


#include "DeskBench.h"
#include "DeskTestSupport.h"
#include "FullDisk.h"
#include "fleet/FleetTimings.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "options.h"
#include "OwnMounts.h"
#include "SqliteShell.h"
#include "stopsignals.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const int kVehicle = 101; // a unit that serves its data
const int kAutoDownloadColumn = 10;

// Finds a vehicle by the text in column 0. The result -1 doubles as "not listed yet" in the waits
// below, and callers look the row up again rather than keep it over a wait in which the table may
// change.
int RowOf(QTableWidget* table, int id)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == QString::number(id))
            return row;
    return -1;
}

int HoldMs()
{
    // A variable that is unset, not a number, zero or negative gives 7000, since the Qt call
    // returns 0 for what it cannot read.
    const int set = qEnvironmentVariableIntValue("ZOLVEX_TEST_HOLD_MS");
    return set > 0 ? set : 7000;
}

QString StoreFile()
{
    return QString::fromStdString(GetDataFolder()) + "/Database/TachoDB_demo";
}

// Asks the file through a separate sqlite3 process, so the answer is what really reached the store
// and not what the window has in memory. An empty result can mean no row, a failed statement or a
// store locked against reading.
QByteArray Stored(const QString& statement)
{
    return RunSqlite(StoreFile(), statement).trimmed();
}

QString StoreFolder()
{
    return QString::fromStdString(GetDataFolder()) + "/Database";
}

// The store's folder becomes a small file system of this test's own, in a
// mount namespace of its own, with the files it held; false where the test
// may not mount.
bool StoreFolderOnItsOwnDisk()
{
    // The files are copied aside, the new file system is mounted over the folder and the files are
    // copied back, because a mount hides what the folder held. This must be done before a window
    // opens the store: an open file would stay on the old file system.
    const QDir folder(StoreFolder());
    const QString aside = QString::fromStdString(DeskDataHome()) + "/database-aside";
    if (!QDir().mkpath(aside) || !OwnMountsBelow(StoreFolder().toStdString()).empty())
        return false;
    const QStringList files = folder.entryList(QDir::Files);
    for (const QString& name : files)
        if (!QFile::copy(folder.filePath(name), aside + "/" + name))
            return false;
    // The small size limit lets the folder be filled without touching the machine's real disk.
    if (::mount("tmpfs", StoreFolder().toUtf8().constData(), "tmpfs", 0, "size=16m,mode=0700") != 0)
        return false;
    for (const QString& name : files)
        if (!QFile::copy(aside + "/" + name, folder.filePath(name)))
            return false;
    return true;
}

// What keeps writes from the store: another program's hold, or the store
// folder's disk full or read-only.
class StoreTrouble
{
public:
    // The kind is either one of the words "full" and "read-only" or, for anything else, the SQL
    // text that HeldStore sends to the shell to take its lock.
    explicit StoreTrouble(QByteArray kind) : mKind(std::move(kind)) {}
    // A failed check leaves a test function early, so the destructor is what frees the store for
    // the tests that follow.
    ~StoreTrouble() { End(); }
    bool Make()
    {
        // Set before the attempt, so that End also clears up after one that failed halfway, such
        // as a disk only partly filled.
        mMade = true;
        const std::string folder = StoreFolder().toStdString();
        if (mKind == "full")
            return FillDisk(folder);
        // A remount changes only the flags of the existing mount; the files in it stay.
        if (mKind == "read-only")
            return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        return mHeld.Hold(StoreFile(), mKind.constData());
    }
    void End()
    {
        if (!mMade)
            return;
        // Cleared first, so the destructor does nothing after an explicit End.
        mMade = false;
        const std::string folder = StoreFolder().toStdString();
        if (mKind == "full")
            EmptyDisk(folder);
        else if (mKind == "read-only")
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, nullptr);
        else
            mHeld.Release();
    }
    bool OnOwnDisk() const { return mKind == "full" || mKind == "read-only"; }

private:
    QByteArray mKind;
    bool mMade = false;
    HeldStore mHeld;
};
} // namespace

namespace
{
// Its presence in the environment makes this same program play the child, and its value is "wait",
// "quit" or "signal".
const char* const END_WAY = "ZOLVEX_TEST_END_WAY";

// The child's part: the real window on the demonstration fleet, a tick
// changed while another program holds the store, then the end by the given
// way: File > Exit answered "Wait" (the other program lets go meanwhile) or
// "Quit without them", or a stop signal.
int RunEnd(int argc, char* argv[], const QString& way)
{
    QApplication application(argc, argv);
    StopSignals stopSignals;
    ScriptedPrompts prompts;
    TheWorkerTimings().autoDownloadFirstWait = 1000000;
    TheWorkerTimings().autoExportFirstWait = 1000000;
    SFleetTimings timings = GetFleetTimings();
    timings.keptWriteFinishMs = 300;
    SetFleetTimings(timings);
    // Declared before the window and so destroyed after it: when the event loop returns after a
    // stop signal, the window goes down while the store is still held.
    HeldStore held;
    // Ends the child at once, without taking the window down. Code 3 makes the parent's check for
    // 0 fail, and the reason appears in the parent's output because the channels are forwarded.
    auto fail = [](const char* why) {
        std::fprintf(stderr, "the end child failed: %s\n", why);
        std::fflush(stderr);
        ::_exit(3);
    };
    // Runs inside AskRetryQuit before an answer is looked for. For "wait" no answer is scripted,
    // so that loop keeps processing events, the timer fires after 300 ms and releases the store,
    // and the question ends as settled.
    prompts.onRetryQuit = [&] {
        if (!prompts.retryQuestions.last().startsWith("Not stored yet: vehicle 101 ("))
            fail(qPrintable(prompts.retryQuestions.last()));
        if (way == "wait")
            QTimer::singleShot(300, [&held] { held.Release(); });
    };
    // The one scripted false is taken on the first pass of the question and means Quit.
    if (way == "quit")
        prompts.retryAnswers = {false};
    ZolvexDesk window;
    window.show();
    QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
    QTextEdit* log = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // Step 0 waits for the vehicle to be listed, then takes the lock and clicks the tick. Step 1
    // waits until the log reports the hold, then starts the end. Step 2 means there is nothing
    // left to do.
    int step = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > 60000)
            fail("no step in time");
        if (step == 0 && RowOf(vehicles, kVehicle) >= 0)
        {
            // The lock has to be there before the click, or the tick would go straight into the
            // store and nothing would be kept back.
            if (!held.Hold(StoreFile()) || !ClickRowControl(vehicles, RowOf(vehicles, kVehicle), kAutoDownloadColumn))
                fail("no hold or no tick");
            step = 1;
        }
        else if (step == 1 && log->toPlainText().contains("is in use by another program"))
        {
            step = 2;
            // The poll stops before the exit is triggered, because the question processes events:
            // a tick of the timer inside it could reach the one-minute limit and fail the child.
            poll.stop();
            if (way == "signal")
                ::kill(::getpid(), SIGTERM);
            else
                window.findChild<QAction*>("actionExit")->trigger();
        }
    });
    poll.start(20);
    const int result = application.exec();
    // Only the stop signal is expected to come back through the event loop. File > Exit has to end
    // the process with code 0 by itself, so getting here on "wait" or "quit" gives 5 and fails the
    // parent's check.
    return way == "signal" ? result : 5;
}
} // namespace

class StoreHoldTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        // No automatic pass may take the company card meanwhile.
        TheWorkerTimings().autoDownloadFirstWait = 1000000;
        TheWorkerTimings().autoExportFirstWait = 1000000;
        const QString binaries = qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/";
        readyFile = QString::fromStdString(DeskDataHome()) + "/demo-ready";
        statusLogCopy = QString::fromStdString(DeskDataHome()) + "/status-log.txt";
        // The windows in this process and the child, which inherits the environment, get the same
        // path for the copy, so the log can be read after its window is gone.
        qputenv("ZOLVEX_STATUS_LOG_COPY", statusLogCopy.toUtf8());
        demo.setProcessChannelMode(QProcess::ForwardedChannels);
        demo.start(binaries + "zolvex-demo-fleet", {"--prepare-user", "--ready-file", readyFile, "--minutes", "15"});
        QVERIFY2(demo.waitForStarted(10000), qPrintable(demo.errorString()));
        // Waits for the ready file or for the process to end, so a fleet that fails to start is
        // reported without sitting out the minute.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(readyFile) || demo.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(readyFile), "the demonstration fleet did not start");
        // The fleet has prepared the user's store by now, so there are files to carry over, and no
        // window has opened it yet. Where mounting is not allowed this stays false, and the cases
        // that need it are skipped.
        ownDisk = StoreFolderOnItsOwnDisk();
    }

    void cleanupTestCase()
    {
        demo.terminate();
        if (!demo.waitForFinished(20000))
            demo.kill();
    }

    void WhatChangesDuringAHoldIsStoredOnceFreeAndTheWindowGoesOn_data()
    {
        // The first column goes to StoreTrouble, the second tells whether the trouble exists
        // before the window is built, and the third is the text the status log must show exactly
        // once.
        QTest::addColumn<QByteArray>("hold");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("told");
        const QString held = "is in use by another program";
        QTest::newRow("exclusive") << QByteArray(kExclusiveHold) << false << held;
        // This hold still lets others read, so for it the test can also check that nothing was
        // written meanwhile.
        QTest::newRow("writer") << QByteArray(kWriterHold) << false << held;
        QTest::newRow("full disk") << QByteArray("full") << false << "cannot be written: the disk is full";
        QTest::newRow("full disk at start") << QByteArray("full") << true << "cannot be written: the disk is full";
        // Read-only while the store is open it cannot be made: a file open
        // for writing keeps its file system writable.
        QTest::newRow("read-only folder at start")
            << QByteArray("read-only") << true << "cannot be written: its folder is on a read-only file system";
    }

    void WhatChangesDuringAHoldIsStoredOnceFreeAndTheWindowGoesOn()
    {
        QFETCH(QByteArray, hold);
        QFETCH(bool, atStart);
        QFETCH(QString, told);
        StoreTrouble trouble(hold);
        if (trouble.OnOwnDisk() && !ownDisk)
            QSKIP("the store folder cannot be a small file system of this test's own here (no mount namespace)");
        auto prompts = StartDeskTest();
        bool signInAsked = false;
        // Should a sign-in dialog appear, it is dismissed and noted instead of blocking the test.
        // The flag must still be false at the end, after both windows.
        WhenModal<Options>([&signInAsked](Options* dialog) {
            signInAsked = true;
            dialog->reject();
        }, 50);
        // Read before the trouble starts, since an exclusive hold would block it. The shell
        // separates the columns with "|", so a good row splits into three parts; a failed read
        // gives one empty part and stops at the size check.
        const QByteArray settingsBefore = Stored("SELECT Username, Server, ServerPort FROM Settings;");
        const QList<QByteArray> office = settingsBefore.split('|');
        QCOMPARE(office.size(), 3);
        QCOMPARE(office[0], QByteArray("demo"));

        bool ticked = false;
        double worstMs = 0;
        QString log;
        if (atStart)
            QVERIFY(trouble.Make());
        {
            ZolvexDesk window;
            QVERIFY(!signInAsked);
            window.show();
            QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
            QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
            int row = RowOf(vehicles, kVehicle);
            // The state before the click decides every later expectation: if it was ticked, the
            // store must keep "1" during the hold and have "0" afterwards.
            ticked = IsTicked(vehicles, row, kAutoDownloadColumn);
            const QByteArray authenticatedBefore =
                Stored(QString("SELECT LastAuthentication FROM Vehicle WHERE ID=%1;").arg(kVehicle));

            QTextEdit* text = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            // A store that cannot be written is told as soon as it opens.
            if (atStart)
                QVERIFY2(text->toPlainText().contains("The database " + StoreFile() + " " + told),
                    qPrintable(text->toPlainText()));
            else
                QVERIFY(trouble.Make());
            // Measuring starts once the trouble is in place, so the window's own start does not
            // count.
            StallMeter meter;
            meter.Start();
            QElapsedTimer since;
            since.start();

            QVERIFY(ClickRowControl(vehicles, row, 12, "download_now"));
            QVERIFY(ClickRowControl(vehicles, row, kAutoDownloadColumn));
            // The table must show the new tick at once, although the store cannot take it yet.
            QCOMPARE(IsTicked(vehicles, row, kAutoDownloadColumn), !ticked);

            QStringList shown;
            // Queued before OnSettings, which returns only when the dialog has closed. The fields
            // are copied before OK is clicked and compared once the dialog is gone.
            WhenModal<Options>([&shown](Options* dialog) {
                for (const char* name : {"lineEditZolvexUsername", "lineEditZolvexServer", "lineEditZolvexServerPort"})
                    shown << dialog->findChild<QLineEdit*>(name)->text();
                QTest::mouseClick(
                    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
            });
            window.OnSettings();
            // The dialog has to show the values read before the trouble, even under the exclusive
            // hold, where they cannot be read from the file.
            QCOMPARE(shown, QStringList({QString(office[0]), QString(office[1]), QString(office[2])}));

            QTRY_COMPARE_WITH_TIMEOUT(vehicles->item(RowOf(vehicles, kVehicle), 9)->text(),
                QStringLiteral("DOWNLOAD COMPLETED"), 180000);
            // Only the rest of the hold is waited out: with 7000 ms, a download that took 4
            // seconds leaves 3 more, and one that took 10 leaves none.
            RunUntil([&] { return since.elapsed() >= HoldMs(); }, HoldMs());
            // Taken before the queries below, because each of them blocks this thread while it
            // waits for the shell.
            worstMs = meter.WorstMs();
            // Nothing reached the store meanwhile (which another program's
            // exclusive hold lets no one read).
            if (hold != kExclusiveHold)
            {
                QCOMPARE(Stored(QString("SELECT LastAuthentication FROM Vehicle WHERE ID=%1;").arg(kVehicle)),
                    authenticatedBefore);
                QCOMPARE(Stored(QString("SELECT AutoDownload FROM Vehicle WHERE ID=%1;").arg(kVehicle)),
                    QByteArray(ticked ? "1" : "0"));
            }
            trouble.End();

            // Once free, every change went in, the tick and the stamp of the download among them.
            QTRY_COMPARE_WITH_TIMEOUT(Stored(QString("SELECT AutoDownload FROM Vehicle WHERE ID=%1;").arg(kVehicle)),
                QByteArray(ticked ? "0" : "1"), 30000);
            const QByteArray authenticated =
                Stored(QString("SELECT LastAuthentication FROM Vehicle WHERE ID=%1;").arg(kVehicle));
            // A changed value alone would not do, as a failed read is empty and differs as well;
            // the length of 14 rules that out.
            QVERIFY2(authenticated != authenticatedBefore && authenticated.size() == 14, authenticated.constData());
            QTRY_VERIFY(text->toPlainText().contains("The database " + StoreFile() + " is written again"));
            // Copied while the window lives, because the text field goes with it. The counts below
            // cover everything up to the end of the trouble.
            log = text->toPlainText();
        }
        QVERIFY2(log.count("The database " + StoreFile() + " " + told) == 1, qPrintable(log));
        QVERIFY2(log.count("The database " + StoreFile() + " is written again") == 1, qPrintable(log));
        QVERIFY2(!log.contains("no server address is set"), qPrintable(log));
        QVERIFY2(!log.contains("could not be written"), qPrintable(log));
        // OK in the dialog during the trouble must not have changed what the store holds for the
        // user and the server.
        QCOMPARE(Stored("SELECT Username, Server, ServerPort FROM Settings;"), settingsBefore);
        QFile lastUser(QString::fromStdString(GetDataFolder()) + "/lastuser.txt");
        QVERIFY(lastUser.open(QIODevice::ReadOnly));
        QCOMPARE(lastUser.readAll(), QByteArray("demo"));

        // The next start signs in as before and shows the tick as changed.
        {
            // The first window is gone by now, so the tick shown here has to come from the store.
            ZolvexDesk window;
            QVERIFY(!signInAsked);
            window.show();
            QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
            QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
            QCOMPARE(IsTicked(vehicles, RowOf(vehicles, kVehicle), kAutoDownloadColumn), !ticked);
        }
        QVERIFY(!signInAsked);
        // Far from the seconds a statement waits for the other program's
        // lock; the benchmark measures it closely.
        QVERIFY2(worstMs < 2000, qPrintable(QString::number(worstMs)));
        qInfo("longest wait of the GUI thread during the hold: %.0f ms", worstMs);
    }

    void WhatTheStoreStillCannotTakeAtTheEndIsNamedInTheStatusLog()
    {
        auto prompts = StartDeskTest();
        const SFleetTimings saved = GetFleetTimings();
        SFleetTimings timings = saved;
        timings.keptWriteFinishMs = 300;
        SetFleetTimings(timings);
        // Must be read before the hold, which lets nobody else read the file.
        const QByteArray storedBefore = Stored(QString("SELECT AutoDownload FROM Vehicle WHERE ID=%1;").arg(kVehicle));
        // Lives outside the window's block, so the lock is still there while the window is
        // destroyed, which is the moment under test.
        HeldStore held;
        {
            ZolvexDesk window;
            window.show();
            QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
            QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
            QVERIFY(held.Hold(StoreFile()));
            QVERIFY(ClickRowControl(vehicles, RowOf(vehicles, kVehicle), kAutoDownloadColumn));
            QTextEdit* text = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            // Waiting for this line makes sure the hold has been noticed before the window goes
            // down.
            QTRY_VERIFY_WITH_TIMEOUT(
                text->toPlainText().contains("The database " + StoreFile() + " is in use by another program"), 10000);
        }
        // The lock has to go before the last query, which would otherwise come back empty.
        held.Release();
        SetFleetTimings(saved);
        QFile copy(statusLogCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(copy.readAll());
        QVERIFY2(log.contains(" Not written to the database " + StoreFile() +
                              ", which another program still holds: vehicle 101 ("),
            qPrintable(log));
        // The old value must still be there after the release: the change was only named in the
        // log, not written late.
        QCOMPARE(Stored(QString("SELECT AutoDownload FROM Vehicle WHERE ID=%1;").arg(kVehicle)), storedBefore);
    }


    void WhatIsKeptAtTheEndIsWaitedForLeftOrKeptForTheNextStart_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("File > Exit, wait") << "wait";
        QTest::newRow("File > Exit, quit without them") << "quit";
        QTest::newRow("stop signal") << "signal";
    }

    void WhatIsKeptAtTheEndIsWaitedForLeftOrKeptForTheNextStart()
    {
        QFETCH(QString, way);
        auto prompts = StartDeskTest();
        const QString autoDownload = QString("SELECT AutoDownload FROM Vehicle WHERE ID=%1;").arg(kVehicle);
        const QByteArray before = Stored(autoDownload);
        // The value the child's click should lead to: "1" becomes "0", and "0" becomes "1".
        const QByteArray changed = before == "1" ? "0" : "1";
        const QDir state(QString::fromStdString(DeskDataHome()) + "/state/ZolvexTacho");
        // Earlier windows wrote to the same path, so the old copy is removed and the log read
        // below is the child's alone.
        QFile(statusLogCopy).remove();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(END_WAY, way);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child is this same program without arguments; the variable set above sends its main
        // into RunEnd.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Code 3 would mean that a step in the child failed, and 5 that File > Exit let the event
        // loop return.
        QCOMPARE(child.exitCode(), 0);
        QFile copy(statusLogCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(copy.readAll());
        // The other program's shell ends with the child.
        QTRY_VERIFY_WITH_TIMEOUT(!Stored(autoDownload).isEmpty(), 10000);
        if (way == "wait")
        {
            QCOMPARE(Stored(autoDownload), changed);
            QVERIFY2(!log.contains("Not written to the database"), qPrintable(log));
            return;
        }
        // For "quit" and "signal" the store must still have the old value; they differ in whether
        // the change was dropped or put in a file.
        QCOMPARE(Stored(autoDownload), before);
        const QString left = "Not written to the database " + StoreFile() + ", which another program still holds";
        if (way == "quit")
        {
            QVERIFY2(log.contains(left + ": vehicle 101 ("), qPrintable(log));
            // Quitting without the changes gives them up, so no file may wait for the next start.
            QVERIFY(state.entryList({"KeptChanges-*"}, QDir::Files).isEmpty());
            return;
        }
        const QStringList files = state.entryList({"KeptChanges-*"}, QDir::Files);
        // The stop signal asks no question, so the change has to be in a file, and exactly one.
        QCOMPARE(files.size(), 1);
        const QString file = state.filePath(files.first());
        QVERIFY2(log.contains(left + "; kept in " + file + " and written into it at the next start: vehicle 101 ("),
            qPrintable(log));
        // The next start stores it and says so.
        {
            ZolvexDesk window;
            QTextEdit* text = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().contains("The changes kept in " + file +
                                                                  " when Zolvex Tacho was last stopped are now "
                                                                  "stored in the database " +
                                                                  StoreFile() + ": vehicle 101 ("),
                10000);
            QCOMPARE(Stored(autoDownload), changed);
            // The file must be gone once its changes are stored, or a later start would find them
            // again.
            QVERIFY(!QFile::exists(file));
        }
    }

    void AFleetChangeRefusedAtTheStartIsShownOnceTheStoreIsMended()
    {
        // Creating the object changes nothing yet, so the test can still be skipped and the store
        // prepared before Make.
        StoreTrouble trouble("read-only");
        if (!ownDisk)
            QSKIP("the store folder cannot be a small file system of this test's own here (no mount namespace)");
        auto prompts = StartDeskTest();
        const QString name = QString("SELECT Name FROM Vehicle WHERE ID=%1;").arg(kVehicle);
        const QByteArray listed = Stored(name);
        QVERIFY(!listed.isEmpty());
        // An UPDATE prints nothing, just like a failed run, so the extra SELECT gives success an
        // output that can be told apart.
        QVERIFY(!RunSqlite(StoreFile(), QString("UPDATE Vehicle SET Name='Old name' WHERE ID=%1; SELECT 'done';")
                                            .arg(kVehicle))
                     .isEmpty());
        // Must come before the window, since the remount fails while a file there is open for
        // writing.
        QVERIFY(trouble.Make());
        ZolvexDesk window;
        window.show();
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTextEdit* text = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
        QTRY_VERIFY(text->toPlainText().contains("The database " + StoreFile() + " cannot be written"));
        // The fleet's lists come and are refused: the renamed vehicle is not stored.
        RunUntil([&] { return RowOf(vehicles, kVehicle) >= 0; }, 3000);
        QCOMPARE(RowOf(vehicles, kVehicle), -1);
        trouble.End();
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 20000);
        // The name has to be the fleet's own again, in the table and in the store, in place of
        // "Old name".
        QCOMPARE(vehicles->item(RowOf(vehicles, kVehicle), 1)->text(), QString::fromUtf8(listed));
        QCOMPARE(Stored(name), listed);
        qInfo("the fleet's change shown %lld ms after the store was mended", since.elapsed());
    }

    void ASwitchOntoAStoreHeldForSecondsShowsTheFleetSoonAfterTheRelease()
    {
        auto prompts = StartDeskTest();
        // Another user of the same server is signed in first; the server
        // knows only the demonstration's.
        const QString other = StoreFolder() + "/TachoDB_before";
        // QFile::copy does not overwrite, so a file left by an earlier run would make it fail.
        QFile::remove(other);
        QVERIFY(QFile::copy(StoreFile(), other));
        // With its vehicles deleted, this store cannot supply vehicle 101; the row can only appear
        // after the switch to the demonstration's store.
        QVERIFY(!RunSqlite(other, "UPDATE Settings SET Username='before'; DELETE FROM Vehicle; DELETE FROM Driver; "
                                  "SELECT 'done';")
                     .isEmpty());
        CAppSettings signedIn;
        signedIn.SetZolvexUsername("before");
        {
            ZolvexDesk window;
            window.show();
            QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
            HeldStore held;
            // The window is running on the other user's store at this point, so the hold affects
            // only the one it is about to switch to.
            QVERIFY(held.Hold(StoreFile()));
            QElapsedTimer sinceRelease;
            // The five seconds count from the question, not from the hold. With no scripted answer
            // the question stays up and processes events, so the timer can fire, release the store
            // and start the clock.
            prompts->onRetryQuit = [&] {
                QTimer::singleShot(5000, [&] {
                    held.Release();
                    sinceRelease.start();
                });
            };
            WhenModal<Options>([](Options* dialog) {
                QLineEdit* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditZolvexUsername"));
                // Without the selection the typed text would be added to the name already there
                // and give "beforedemo".
                user->selectAll();
                QTest::keyClicks(user, QStringLiteral("demo"));
                QTest::mouseClick(
                    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
            });
            window.OnSettings();
            // OnSettings has returned, so the switch is over; a single question means the user was
            // not asked again during the hold.
            QCOMPARE(prompts->retryQuestions.size(), 1);
            // The lists asked while it was held are merged once it is free,
            // not at the next retry a minute later.
            QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 30000);
            // The clock is valid only once the release has happened, so a row that showed up
            // earlier would fail here.
            QVERIFY(sinceRelease.isValid());
            // Fifteen seconds leave room for a slow machine but stay well below the minute of the
            // regular retry.
            QVERIFY2(sinceRelease.elapsed() < 15000, qPrintable(QString::number(sinceRelease.elapsed())));
            qInfo("the new user's fleet shown %lld ms after the release", sinceRelease.elapsed());
        }
        QFile::remove(other);
    }

private:
    QProcess demo;
    bool ownDisk = false;
    QString readyFile;
    QString statusLogCopy;
};

int main(int argc, char* argv[])
{
    // Decided before an application object exists, because RunEnd makes its own and a process may
    // have only one at a time.
    if (qEnvironmentVariableIsSet(END_WAY))
        return RunEnd(argc, argv, qEnvironmentVariable(END_WAY));
    QApplication application(argc, argv);
    StoreHoldTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "StoreHoldTest.moc"
