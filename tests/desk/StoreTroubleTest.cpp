// The window on the real library front with a store in trouble: one that
// cannot be read is told in a message box before the sign-in and what still
// reads of it comes back, one that another program holds is waited for, and
// one that cannot be written is told once in the status log, where the
// automatic export whose time cannot be saved says so once and waits for its
// next pass.
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTest>
#include <QTextEdit>

#include <sched.h>
#include <sys/mount.h>

#include <memory>

#include "DamagedPages.h"
#include "DeskTestSupport.h"
#include "FileSizeLimit.h"
#include "OwnMounts.h"
#include "fleet/CFleetInterface.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "options.h"
#include "SqliteShell.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
// Worked out afresh at each call and not kept, so it follows a data folder that is moved while the
// tests run, as the UTF-8 test does through XDG_DATA_HOME.
QString DatabaseFolder()
{
    return QString::fromStdString(GetDataFolder()) + "/Database";
}

// Replaces whatever the file held. QVERIFY here leaves only this helper when it fails: the failure
// is recorded, but the calling test goes on to its next line.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int Count(const QString& text, const QString& part)
{
    return text.count(part);
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller has to
// compare with content that is not empty.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's store as the library makes it, with these settings.
void MakeStore(const std::string& user, const QString& exportFolder)
{
    // The front is deleted before the function returns, so the test can damage or lock the file
    // afterwards. The user name decides the file: "held" gives TachoDB_held in DatabaseFolder().
    CFleetInterface* fleet = new CFleetInterface();
    CAppSettings settings;
    settings.SetZolvexUsername(user);
    settings.SetZolvexServer("");
    settings.SetZolvexServerPort("9876");
    settings.SetLastCompanyCard("Test PCD 00 01");
    settings.SetAutoExportPath(exportFolder.toStdString());
    settings.SetAutoExportTrigger("00000110");
    fleet->SetAppSettings(&settings);
    delete fleet;
}
} // namespace

// The tests share one process, one data folder and the worker timings. They stay apart because the
// store under test belongs to a user name no other test uses; "before" is the exception, and
// serves only as the user a window starts with. Qt Test runs the slots in the order declared, so
// the timings changed in the last test do not reach the ones above it.
class StoreTroubleTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        QVERIFY(QDir().mkpath(DatabaseFolder()));
        // Puts the first automatic download off beyond the length of a run, so that no download
        // job adds work or log lines to what the tests look at.
        TheWorkerTimings().autoDownloadFirstWait = 1000000;
    }
    // Each test, and each data row, gets prompts of its own, so the counts of boxes and questions
    // start from nothing. Qt Test calls cleanup after a failed test too.
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    // The order of box and sign-in is checked by copying the list of boxes at the moment the
    // sign-in dialog is up. A box shown later would be missing from that copy, and a dialog that
    // never came would leave it empty; both fail the first check.
    void AnUnreadableStoreIsToldBeforeTheSignIn()
    {
        const QString store = DatabaseFolder() + "/TachoDB_damaged";
        // SQLite knows its files by a fixed header at the start. This text lacks it, which gives
        // the "file is not a database" expected in the box below.
        WriteFile(store, QByteArray("not a database at all, but long enough to be taken for one"));
        WriteFile(QString::fromStdString(GetDataFolder()) + "/lastuser.txt", "damaged");
        // This object is not read afterwards. Setting the name matters for its effect outside the
        // object: the next window starts with that user and so opens TachoDB_damaged.
        CAppSettings lastUser;
        lastUser.SetZolvexUsername("damaged");

        QStringList toldBeforeSignIn;
        WhenModal<Options>([&](Options* dialog) {
            toldBeforeSignIn = prompts->informed;
            // The dialog is modal and holds up the window's constructor until it is closed.
            dialog->reject();
        });
        {
            ZolvexDesk window;
        }
        QVERIFY2(!toldBeforeSignIn.isEmpty(), "no message box before the sign-in");
        const QString box = toldBeforeSignIn.first();
        QVERIFY2(box.startsWith("The database " + store + " cannot be read: file is not a database."),
            qPrintable(box));
        // The unreadable file is kept under its own name with ".damaged-" and a suffix. There must
        // be exactly one such file, and the box must give its full path so that the user can find
        // it.
        const QStringList kept = QDir(DatabaseFolder()).entryList({"TachoDB_damaged.damaged-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(box.contains(DatabaseFolder() + "/" + kept.first()));
    }

    // The library makes the tables, the sqlite3 shell fills them, and one page in the middle of
    // Download is then overwritten in the file itself. The small tables must come back whole, the
    // history in part, and the window must open with the settings read back instead of asking for
    // them.
    void ADamagedStoreComesBackWithItsSettingsAndNoSignIn()
    {
        const QString store = DatabaseFolder() + "/TachoDB_mended";
        const QString exportFolder = QString::fromStdString(DeskDataHome()) + "/Büro export";
        MakeStore("mended", exportFolder);
        // A fleet and a long download history, each row whole as the store
        // writes it; then one page of the history goes bad.
        const QByteArray root = RunSqlite(
            store,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40) "
            "INSERT INTO Vehicle (ID, Name, VIN, LicensePlate, InstallationDate, AutoDownload, LastAuthentication, "
            "TachoKind, TachoInited, AutoExport) SELECT i, 'vehicle '||i, 'VIN'||i, 'PL-'||i, '20240101000000', i%2, "
            "'20000101000000', '0', '0', '0' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
            "INSERT INTO Download (ObjectType, ObjectID, Status, NrRetries, StartTimestamp, ModifiedTimestamp, "
            "Trigger, DownloadDescription) "
            "SELECT 0, i%40+1, 4, 0, '20240301000000', '20240301000000', 'AUTO', 'job '||i FROM n;"
            "SELECT rootpage FROM sqlite_master WHERE name='Download';");
        // Of the statements above only the last SELECT prints anything, so empty output means that
        // the shell failed. What it prints is the root page of Download, where the search for a
        // leaf starts.
        QVERIFY2(!root.isEmpty(), "the sqlite3 shell did not fill the store");
        QByteArray bytes = Bytes(store);
        std::string raw = bytes.toStdString();
        // With 3000 rows the history spreads over many pages. A leaf from the middle leaves
        // readable rows on both sides of the gap, which is what makes the reading back partial.
        const unsigned leaf = damaged_pages::MiddleLeaf(raw, root.trimmed().toUInt());
        // Page 1 of an SQLite file holds the header and the schema. Damage there would hit the
        // whole store and not just the history.
        QVERIFY(leaf > 1);
        damaged_pages::Overwrite(raw, leaf);
        WriteFile(store, QByteArray::fromStdString(raw));
        CAppSettings lastUser;
        lastUser.SetZolvexUsername("mended");

        bool signInAsked = false;
        // No sign-in is expected. If one comes all the same, the handler notes it and closes it,
        // so that the test fails at a check instead of hanging in a modal dialog.
        WhenModal<Options>([&](Options* dialog) {
            signInAsked = true;
            dialog->reject();
        }, 100);
        {
            ZolvexDesk window;
            QVERIFY(!signInAsked);
            // The caller owns the settings object that GetAppSettings returns.
            std::unique_ptr<CAppSettings> settings(window.GetAppSettings());
            QVERIFY(settings);
            QCOMPARE(settings->GetZolvexUsername(), std::string("mended"));
            QCOMPARE(settings->GetZolvexServerPort(), std::string("9876"));
            QCOMPARE(settings->GetLastCompanyCard(), std::string("Test PCD 00 01"));
            QCOMPARE(QString::fromStdString(settings->GetAutoExportPath()), exportFolder);
            QCOMPARE(settings->GetAutoExportTrigger(), std::string("00000110"));
        }
        QVERIFY(!signInAsked);
        const QStringList boxes = prompts->informed.filter("The database " + store + " cannot be read: ");
        QCOMPARE(boxes.size(), 1);
        const QString box = boxes.first();
        // The counts follow from what was put in: one settings row from MakeStore, 40 vehicles,
        // and nothing in the tables for drivers and download rules.
        QVERIFY2(box.contains("Read back in full: settings (1 of 1 row), vehicles (40 of 40 rows), drivers (none "
                              "stored) and download rules (none stored). Read back in part, the rest is lost: "
                              "download history ("),
                 qPrintable(box));
        // The number of rows on the lost page cannot be told, so the box gives the rows read back
        // without a total.
        QVERIFY2(box.contains(" rows; how many it held is not known)."), qPrintable(box));
        QVERIFY2(!box.contains("Auto Download"), qPrintable(box));
        const QStringList kept = QDir(DatabaseFolder()).entryList({"TachoDB_mended.damaged-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(box.contains(DatabaseFolder() + "/" + kept.first()));
        // The file kept aside must equal the damaged bytes exactly: nothing may be written to it
        // before it is put away.
        QCOMPARE(Bytes(DatabaseFolder() + "/" + kept.first()), QByteArray::fromStdString(raw));
        // The store now under the old name holds the vehicles again. AutoDownload was i%2 for i
        // from 1 to 40, which is 1 for the 20 odd numbers, hence 40|20.
        QCOMPARE(RunSqlite(store, "SELECT COUNT(*), SUM(AutoDownload) FROM Vehicle;").trimmed(), QByteArray("40|20"));
    }

    void AStoreHeldByAnotherProgramIsWaitedForWithoutASignIn_data()
    {
        // The column name and type must match the QFETCH in the test of the same name without
        // _data.
        QTest::addColumn<QByteArray>("hold");
        QTest::newRow("exclusive") << QByteArray(kExclusiveHold);
        // Others may read the file, but nothing this program changes could be stored.
        QTest::newRow("writer") << QByteArray(kWriterHold);
    }
    // A lock is not damage: the user is asked once whether to try again, and afterwards the
    // settings come from the untouched store. No box about the file and no copy kept aside may
    // result.
    void AStoreHeldByAnotherProgramIsWaitedForWithoutASignIn()
    {
        QFETCH(QByteArray, hold);
        const QString store = DatabaseFolder() + "/TachoDB_held";
        MakeStore("held", QString());
        HeldStoreWatch held;
        QVERIFY(held.Hold(store, hold.constData()));
        bool signInAsked = false;
        WhenModal<Options>([&signInAsked](Options* dialog) {
            signInAsked = true;
            dialog->reject();
        }, 100);
        // Has to come before the window is made, because the question is asked while the
        // constructor runs.
        held.Watch(*prompts);
        {
            ZolvexDesk window;
            QCOMPARE(prompts->retryQuestions.size(), 1);
            QVERIFY2(prompts->retryQuestions.first().contains("The database " + store + " is in use by another program"),
                qPrintable(prompts->retryQuestions.first()));
            QVERIFY2(held.AskedWithin(2000), qPrintable(QString::number(held.AskedAfter())));
            QVERIFY(held.UnchangedMeanwhile());
            QVERIFY(!signInAsked);
            std::unique_ptr<CAppSettings> settings(window.GetAppSettings());
            QVERIFY(settings);
            QCOMPARE(settings->GetZolvexUsername(), std::string("held"));
            QCOMPARE(settings->GetZolvexServerPort(), std::string("9876"));
        }
        QVERIFY(!signInAsked);
        QVERIFY(prompts->informed.filter("TachoDB_held").isEmpty());
        QVERIFY(held.NoneKeptAside());
    }

    // The store is locked only after the window has opened with another user, so it is the switch
    // in the settings dialog that meets the lock, not the start.
    void AUserSwitchToAStoreHeldByAnotherProgramWaitsForIt()
    {
        const QString store = DatabaseFolder() + "/TachoDB_after";
        MakeStore("after", QString());
        // Made last on purpose: making a store also sets the last user, so the window opens as
        // "before" and not as "after".
        MakeStore("before", QString());
        ZolvexDesk window;
        HeldStoreWatch held;
        QVERIFY(held.Hold(store));
        WhenModal<Options>([](Options* dialog) {
            QLineEdit* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditZolvexUsername"));
            // Selects the name already in the field, so that the typed one replaces it instead of
            // being added to it.
            user->selectAll();
            QTest::keyClicks(user, QStringLiteral("after"));
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                Qt::LeftButton);
        });
        held.Watch(*prompts);
        window.OnSettings();
        QCOMPARE(prompts->retryQuestions.size(), 1);
        QVERIFY(prompts->retryQuestions.first().contains("The database " + store + " is in use by another program"));
        QVERIFY2(held.AskedWithin(2000), qPrintable(QString::number(held.AskedAfter())));
        QVERIFY(held.UnchangedMeanwhile());
        // Once free, the new user's settings went into the new user's own store.
        std::unique_ptr<CAppSettings> settings(window.GetAppSettings());
        QVERIFY(settings);
        QCOMPARE(settings->GetZolvexUsername(), std::string("after"));
        // Asked again for up to ten seconds, as the row need not be in the file when OnSettings
        // returns. A count of 1 shows that the settings replaced the old row and did not add a
        // second; MIN then simply gives that row's name.
        QTRY_COMPARE_WITH_TIMEOUT(
            RunSqlite(store, "SELECT COUNT(*), MIN(Username) FROM Settings;").trimmed(), QByteArray("1|after"), 10000);
        QVERIFY(held.NoneKeptAside());
    }

    void ASignInToAStoreHeldForAMomentOrLongerKeepsTheTypedSettings_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("150 ms") << 150;
        QTest::newRow("2 s") << 2000;
    }

    void ASignInToAStoreHeldForAMomentOrLongerKeepsTheTypedSettings()
    {
        QFETCH(int, holdMs);
        // Each data row gets its own user, such as moment150 with TachoDB_moment150, so the second
        // row does not find a store the first has already changed.
        const std::string user = "moment" + std::to_string(holdMs);
        const QString store = DatabaseFolder() + "/TachoDB_" + QString::fromStdString(user);
        MakeStore(user, QString());
        MakeStore("before", QString());
        ZolvexDesk window;
        HeldStore held;
        QVERIFY(held.Hold(store));
        WhenModal<Options>([&](Options* dialog) {
            auto type = [dialog](const char* name, const QString& text) {
                QLineEdit* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
                field->selectAll();
                QTest::keyClicks(field, text);
            };
            type("lineEditZolvexUsername", QString::fromStdString(user));
            type("lineEditZolvexServer", QStringLiteral("typed.example"));
            // The other program lets go while the sign-in goes on.
            QTimer::singleShot(holdMs, [&held] { held.Release(); });
            // The timer is started before this click, so the store is still locked when the dialog
            // is accepted, and the lock ends while OnSettings is at work.
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                Qt::LeftButton);
        });
        window.OnSettings();
        // The program goes on with the settings typed, and the store gets them.
        std::unique_ptr<CAppSettings> settings(window.GetAppSettings());
        QVERIFY(settings);
        QCOMPARE(settings->GetZolvexUsername(), user);
        QCOMPARE(settings->GetZolvexServer(), std::string("typed.example"));
        // MakeStore left the server empty, so "typed.example" in the file can only have come from
        // the dialog. For the first data row the whole answer is 1|moment150|typed.example.
        QTRY_COMPARE_WITH_TIMEOUT(RunSqlite(store, "SELECT COUNT(*), MIN(Username), MIN(Server) FROM Settings;").trimmed(),
            QByteArray("1|" + QByteArray::fromStdString(user) + "|typed.example"), 10000);
        // The timer's handler refers to the local held, so the test must not end before it has
        // run, even if the settings were saved sooner.
        QTRY_VERIFY(held.Released());
    }

    void AStoreNoticeNamesAFolderInUtf8()
    {
        // A data folder whose name is no ASCII.
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const QString folder = QString::fromStdString(DeskDataHome()) + "/Büro Åsa";
        QVERIFY(QDir().mkpath(folder));
        // From here on DatabaseFolder() lies below the new folder, which is why its path has to be
        // made again on the next line.
        qputenv("XDG_DATA_HOME", folder.toUtf8());
        QVERIFY(QDir().mkpath(DatabaseFolder()));
        const QString store = DatabaseFolder() + "/TachoDB_utf";
        // Only the Settings table is made, so the library finds Vehicle missing and has a notice
        // to write that names the store. The closing SELECT prints a word so that success can be
        // told from a shell that failed.
        QVERIFY(!RunSqlite(store, "CREATE TABLE Settings (ID INTEGER PRIMARY KEY, Username TEXT, Password TEXT, "
                                  "Server TEXT, ServerPort TEXT); INSERT INTO Settings (Username, Server, ServerPort) "
                                  "VALUES ('utf', '', '9876'); SELECT 'made';")
                     .isEmpty());
        CAppSettings lastUser;
        lastUser.SetZolvexUsername("utf");
        // No server is set, so the settings dialog comes up first.
        WhenModal<Options>([](Options* dialog) { dialog->reject(); });
        QString log;
        {
            ZolvexDesk window;
            QTextEdit* vehicles = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            // The expected line carries the path with its ü and Å. Path bytes decoded as anything
            // but UTF-8 on the way to the log would show other characters and not match.
            const QString line = "The table Vehicle was missing from the database " + store + " and has been made anew";
            QTRY_VERIFY_WITH_TIMEOUT(vehicles->toPlainText().contains(line), 10000);
        }
        // The test after this one finds its store through the same variable, so the old value has
        // to be back.
        qputenv("XDG_DATA_HOME", home);
    }

    // The store is made while its folder can still be written, then writing is blocked and the
    // window is opened. The export itself must succeed, as its folder lies outside the blocked
    // one; only the time of the export cannot reach the store.
    void AStoreThatCannotBeWrittenIsToldOnceAndTheAutoExportStampIsKept()
    {
        // A signed-in user whose automatic export is due at once.
        const QString exportFolder = QString::fromStdString(DeskDataHome()) + "/export";
        QVERIFY(QDir().mkpath(exportFolder));
        {
            CFleetInterface* fleet = new CFleetInterface();
            CAppSettings settings;
            settings.SetZolvexUsername("stamped");
            settings.SetZolvexServer("");
            settings.SetZolvexServerPort("9876");
            settings.SetAutoExportTrigger("00000000");
            settings.SetAutoExportPath(exportFolder.toStdString());
            fleet->SetAppSettings(&settings);
            delete fleet;
        }
        // The store folder read-only where this test may mount; otherwise
        // no file of the process may grow, as on a full disk.
        const std::string folder = DatabaseFolder().toStdString();
        // Linux ignores the read-only flag when a bind mount is first made, so the folder is bound
        // onto itself and then remounted read-only. The conditions are taken in order, and a step
        // that is refused, for want of rights for instance, leads to the size limit below.
        const bool readOnly = OwnMountsBelow(folder).empty() &&
                              ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                              ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        std::unique_ptr<FileSizeLimit> full;
        if (!readOnly)
            full = std::make_unique<FileSizeLimit>(1024);

        // The first pass comes at once and others follow shortly, so that several fall within the
        // wait below.
        TheWorkerTimings().autoExportFirstWait = 0;
        TheWorkerTimings().autoExportPeriod = 1;
        TheWorkerTimings().stepMs = 50;
        QString log;
        {
            ZolvexDesk window;
            QTextEdit* vehicles = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            // The stamp is kept for the store, and known meanwhile: the
            // passes after it find the export done.
            QTRY_VERIFY_WITH_TIMEOUT(vehicles->toPlainText().contains("Auto-export done in"), 30000);
            // Leaves time for further passes. One that did not know of the finished export would
            // write a second start line, which the counts at the end would catch.
            QTest::qWait(3500);
            log = vehicles->toPlainText();
        }
        // Both blocks are lifted before the log is checked, because a failed check leaves the test
        // at once and would leave them in place. MNT_DETACH takes the mount away even if something
        // still has a file open there.
        if (readOnly)
            ::umount2(folder.c_str(), MNT_DETACH);
        full.reset();
        QCOMPARE(Count(log, "The database " + DatabaseFolder() + "/TachoDB_stamped cannot be written: "), 1);
        // This reason belongs to the read-only mount; under the size limit the cause is another,
        // so just the common start of the message is checked.
        if (readOnly)
            QVERIFY2(log.contains("cannot be written: its folder is on a read-only file system"), qPrintable(log));
        QCOMPARE(Count(log, "The time of this auto-export could not be saved"), 0);
        QCOMPARE(Count(log, "Start auto-export to"), 1);
        QCOMPARE(Count(log, "Auto-export done in"), 1);
    }

private:
    // Set by init before each test, so the tests and their dialog handlers can use it without
    // asking whether it is there.
    std::unique_ptr<ScriptedPrompts> prompts;
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because a class with Q_OBJECT declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(StoreTroubleTest)
#include "StoreTroubleTest.moc"
