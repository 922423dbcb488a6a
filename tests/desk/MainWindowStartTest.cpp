// The main window's start-up, settings action, about box and exit, on a
// stand-in library front.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <unistd.h>

#include <thread>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "model/CVehicle.h"
#include "options.h"
#include "platform/DebugOutput.h"
#include "zolvexdesk.h"

// Set for the copy of this program whose window ends through File > Exit.
static const char* const EXIT_CHILD = "ZOLVEX_TEST_EXIT_CHILD";

namespace
{
// Replaces the text of a line edit with typed keys. Selecting the old text first makes the first
// key overwrite it, and real key events reach the dialog's handlers as a user's typing would. A
// failed QVERIFY leaves just this helper; the caller goes on, with the test already marked as
// failed.
void Type(Options* dialog, const char* field, const QString& text)
{
    QLineEdit* edit = dialog->findChild<QLineEdit*>(QLatin1String(field));
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Clicks a standard button of the dialog's buttonBox. The WhenModal callbacks end with it, because
// the call that opened the modal dialog returns when the dialog is closed.
void Press(Options* dialog, QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Looks through the top-level widgets for a visible main window. The first-start test asks this
// from inside the Options dialog, while the constructor of the window is still running and no
// finished object could be asked.
bool AnyDeskVisible()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ZolvexDesk*>(widget) && widget->isVisible())
            return true;
    return false;
}

// Gets the digest by passing the text through the password setter of a throw-away CAppSettings, so
// the expected value is made the same way as the stored one.
std::string Md5Of(const std::string& text)
{
    CAppSettings digest;
    digest.SetZolvexPassword(text);
    return digest.GetZolvexPassword();
}
} // namespace

// Tests what happens around the main window's life: the sign-in at the first start, the settings
// action, a change of user, the about box, message boxes from another thread and the exit. Most
// tests prepare the settings of a FakeFleet, build a window on it, and then compare the calls the
// fleet recorded and the settings it ended up with. WhenModal registers what to do with a dialog
// before the call that opens it, as that call blocks until the dialog closes. There is no shared
// window; each test builds its own after its settings are ready.
class MainWindowStartTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    void FirstStartSignsInThroughOptionsBeforeTheWindowShows()
    {
        FakeFleet* fleet = new FakeFleet();
        bool shownFirst = false;
        // Registered before the window is built, because the constructor itself opens the dialog
        // and waits for it. The lambda writes to a local by reference, which lives until the test
        // ends.
        WhenModal<Options>([&](Options* dialog) {
            shownFirst = !AnyDeskVisible();
            Type(dialog, "lineEditZolvexUsername", QStringLiteral("alice"));
            Type(dialog, "lineEditZolvexPassword", QStringLiteral("secret"));
            Press(dialog, QDialogButtonBox::Ok);
        });
        ZolvexDesk window(fleet);
        QVERIFY(shownFirst);
        QCOMPARE(fleet->settings.GetZolvexUsername(), std::string("alice"));
        QCOMPARE(fleet->settings.GetZolvexPassword(), Md5Of("secret"));
        // The port was not typed, so this is the value the dialog offered by itself.
        QCOMPARE(fleet->settings.GetZolvexServerPort(), std::string("9876"));
        const QStringList calls = fleet->Calls();
        // indexOf gives -1 for a missing call, which would pass as "earlier". This check makes the
        // first index at least 0, so the two comparisons below also prove that the later calls
        // took place: SetAppSettings, then RequestAllVehicles, then StartProcessing.
        QVERIFY(calls.contains(QStringLiteral("SetAppSettings")));
        QVERIFY(calls.indexOf(QStringLiteral("RequestAllVehicles")) < calls.indexOf(QStringLiteral("StartProcessing")));
        QVERIFY(calls.indexOf(QStringLiteral("SetAppSettings")) < calls.indexOf(QStringLiteral("RequestAllVehicles")));
    }

    void ACancelledFirstStartStoresNothingAndGoesOn()
    {
        FakeFleet* fleet = new FakeFleet();
        WhenModal<Options>([](Options* dialog) {
            Type(dialog, "lineEditZolvexUsername", QStringLiteral("bob"));
            Press(dialog, QDialogButtonBox::Cancel);
        });
        ZolvexDesk window(fleet);
        QVERIFY(!fleet->Calls().contains(QStringLiteral("SetAppSettings")));
        // The name typed before Cancel must not have reached the settings.
        QVERIFY(fleet->settings.GetZolvexUsername().empty());
        QVERIFY(fleet->Calls().contains(QStringLiteral("RequestAllVehicles")));
        // One line tells how to sign in later.
        const QString line = QStringLiteral("No fleet server is set; \"Settings...\" in the Options menu signs in.");
        // The log line arrives through the event loop, so it is waited for; once it is there, the
        // count below proves it was written once.
        QTRY_VERIFY(window.ui.textEditVehicleStatusLog->toPlainText().contains(line));
        QCOMPARE(window.ui.textEditVehicleStatusLog->toPlainText().count(QStringLiteral("No fleet server")), 1);
    }

    void WithAStoredUserNoDialogIsShown()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("carol");
        bool dialogShown = false;
        // The callback rejects the dialog, so one that opens by mistake is recorded in the flag
        // and does not block the constructor.
        WhenModal<Options>(
            [&](Options* dialog) {
                dialogShown = true;
                dialog->reject();
            },
            0);
        ZolvexDesk window(fleet);
        // Runs the event loop for a moment, so a dialog opened from a queued event would be
        // noticed as well.
        QTest::qWait(20);
        QVERIFY(!dialogShown);
        // The window registers as a listener before its first request, so the answers find it
        // listening.
        QCOMPARE(fleet->Calls().first(), QStringLiteral("AddListener"));
    }

    void TheUntouchedPasswordMarkKeepsTheDigest_data()
    {
        // The first row types nothing. The second types seven underscores, the same text the
        // dialog shows in place of a stored password, so the two cases must end alike.
        QTest::addColumn<QString>("typed");
        QTest::newRow("untouched") << QString();
        QTest::newRow("seven underscores typed") << QStringLiteral("_______");
    }

    void TheUntouchedPasswordMarkKeepsTheDigest()
    {
        QFETCH(QString, typed);
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("dave");
        // Stored as a ready digest, in contrast to SetZolvexPassword, which makes one from plain
        // text.
        fleet->settings.SetZolvexMD5Password("0123456789ABCDEF0123456789ABCDEF");
        ZolvexDesk window(fleet);
        WhenModal<Options>([&](Options* dialog) {
            // The dialog shows the mark and not the digest itself.
            QCOMPARE(dialog->GetZolvexPassword(), QStringLiteral("_______"));
            if (!typed.isEmpty())
                Type(dialog, "lineEditZolvexPassword", typed);
            Press(dialog, QDialogButtonBox::Ok);
        });
        window.OnSettings();
        QVERIFY(fleet->Calls().contains(QStringLiteral("SetAppSettings")));
        // SetAppSettings did run, so an equal digest proves that the mark was not digested as if
        // it were a new password.
        QCOMPARE(fleet->settings.GetZolvexPassword(), std::string("0123456789ABCDEF0123456789ABCDEF"));
    }

    void SettingsAreStoredOnlyOnOkAndOnlyTheDialogsFields()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("erin");
        fleet->settings.SetZolvexServer("fleet.example");
        fleet->settings.SetAutoExportLastTime("20260101000000");
        ZolvexDesk window(fleet);
        // Forgets the calls the constructor made, so the checks below see those of the settings
        // action alone.
        fleet->TakeCalls();

        WhenModal<Options>([](Options* dialog) {
            Type(dialog, "lineEditZolvexServer", QStringLiteral("other.example"));
            Press(dialog, QDialogButtonBox::Cancel);
        });
        window.OnSettings();
        QVERIFY(!fleet->Calls().contains(QStringLiteral("SetAppSettings")));
        QCOMPARE(fleet->settings.GetZolvexServer(), std::string("fleet.example"));

        WhenModal<Options>([&](Options* dialog) {
            Type(dialog, "lineEditZolvexServer", QStringLiteral("other.example"));
            // The export thread moves the stamp on while the dialog is open.
            CAppSettings moved = fleet->settings;
            // The copy still has the old server, so it changes nothing but the stamp.
            moved.SetAutoExportLastTime("20260301120000");
            fleet->SetAppSettings(&moved);
            Press(dialog, QDialogButtonBox::Ok);
        });
        window.OnSettings();
        QCOMPARE(fleet->settings.GetZolvexServer(), std::string("other.example"));
        // The stamp is newer than the one in force when the dialog opened. Writing back the whole
        // set of settings read at that time would return it to 20260101000000, and an export
        // already made would count as missing.
        QCOMPARE(fleet->settings.GetAutoExportLastTime(), std::string("20260301120000"));
    }

    void NewCredentialsAskForTheFleetAtOnce_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asked");
        // The first three rows each change one part of the sign-in, and the fleet must be asked
        // again. The last row changes a field outside it, so the settings are stored without a new
        // request.
        QTest::newRow("server") << "lineEditZolvexServer" << "other.example" << true;
        QTest::newRow("port") << "lineEditZolvexServerPort" << "9877" << true;
        QTest::newRow("password") << "lineEditZolvexPassword" << "new secret" << true;
        QTest::newRow("nothing of the sign-in") << "lineEditExportTimeLimit" << "30" << false;
    }

    void NewCredentialsAskForTheFleetAtOnce()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("hans");
        fleet->settings.SetZolvexServer("fleet.example");
        // Server and port are set so that the typed values really differ: 9877 replaces 9876.
        fleet->settings.SetZolvexServerPort("9876");
        ZolvexDesk window(fleet);
        fleet->TakeCalls();
        WhenModal<Options>([&](Options* dialog) {
            // The temporary byte array lives until the end of this statement, so the pointer stays
            // valid while Type runs.
            Type(dialog, field.toLatin1().constData(), typed);
            Press(dialog, QDialogButtonBox::Ok);
        });
        window.OnSettings();
        const QStringList calls = fleet->Calls();
        QCOMPARE(calls.contains(QStringLiteral("RequestAllVehicles")), asked);
        // The settings must be stored first, or the request would still go out under the old
        // credentials.
        if (asked)
            QVERIFY(calls.indexOf(QStringLiteral("SetAppSettings")) < calls.indexOf(QStringLiteral("RequestAllVehicles")));
    }

    void AUserSwitchEmptiesTheTablesAndAsksForTheNewUsersFleet()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("frank");
        ZolvexDesk window(fleet);
        QTableWidget* vehicles = window.ui.tableWidgetOverviewVehicles;
        CVehicle truck(1, "Franks truck", "VIN1", "AB-12", CTime(1000), true, true, TACHO_VDO, true, CTime(2000));
        window.OnVehicleEntryAdded(&truck);
        // The row is added by a queued event, so the first vehicle has to be in the table before
        // the switch is tried.
        QTRY_COMPARE(vehicles->rowCount(), 1);
        // Told before the switch, shown after it: still Frank's.
        CVehicle van(2, "Franks van", "VIN2", "CD-34", CTime(1000), true, true, TACHO_VDO, true, CTime(2000));
        window.OnVehicleEntryAdded(&van);

        CAppSettings gina = fleet->settings;
        gina.SetZolvexUsername("gina");
        fleet->TakeCalls();
        // The switch goes through the window and not straight to the fleet, because the window has
        // to notice the new name and empty its tables.
        window.SetAppSettings(&gina);
        // A fixed wait on purpose: waiting for 0 rows would succeed at once, before the queued
        // event of the second vehicle had its chance to add a row for the wrong user.
        QTest::qWait(50);
        QCOMPARE(vehicles->rowCount(), 0);
        // The whole list is compared, so emptying the tables must not cause other calls to the
        // library.
        QCOMPARE(fleet->Calls(), (QStringList{QStringLiteral("SetAppSettings"), QStringLiteral("RequestAllVehicles")}));

        CVehicle ginas(9, "Ginas bus", "VIN9", "EF-56", CTime(1000), true, true, TACHO_VDO, true, CTime(2000));
        window.OnVehicleEntryAdded(&ginas);
        QTRY_COMPARE(vehicles->rowCount(), 1);
        // Id 9 in row 0 shows that the one row belongs to the new user.
        QCOMPARE(vehicles->item(0, 0)->text(), QStringLiteral("9"));

        // Settings of the same user keep the tables.
        fleet->TakeCalls();
        window.SetAppSettings(&gina);
        QTest::qWait(20);
        QCOMPARE(vehicles->rowCount(), 1);
        QVERIFY(!fleet->Calls().contains(QStringLiteral("RequestAllVehicles")));
    }

    void AboutShowsTheVersion()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("frank");
        ZolvexDesk window(fleet);
        // Drops messages from the window's start, so the one counted below comes from OnAbout.
        prompts->informed.clear();
        window.OnAbout();
        QCOMPARE(prompts->informed.size(), 1);
        QVERIFY2(prompts->informed[0].startsWith(QStringLiteral("Zolvex Tacho v 1.21\n")),
                 qPrintable(prompts->informed[0]));
    }

    void TheLibrarysMessageBoxNeverBlocksALibraryThread()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("ivan");
        ZolvexDesk window(fleet);
        prompts->informed.clear();
        // The GUI thread runs no event loop meanwhile: a blocking hand-off would hang here.
        std::thread library([] { ShowMessageBox("No SCard reader available. (8010002e)"); });
        // Joining blocks the GUI thread until ShowMessageBox has returned in the other thread, so
        // that call cannot depend on the event loop.
        library.join();
        // Nothing is shown yet, as the text is still waiting in the queue; the wait below runs the
        // event loop that delivers it.
        QVERIFY(prompts->informed.isEmpty());
        QTRY_COMPARE(prompts->informed, QStringList{QStringLiteral("No SCard reader available. (8010002e)")});
        // On the GUI thread the box is shown before the call returns.
        ShowMessageBox("shown at once");
        QCOMPARE(prompts->informed.last(), QStringLiteral("shown at once"));
    }

    void ExitEndsTheProcessWithCodeZero()
    {
        // A program of its own: the exit ends the window's threads, which a
        // forked copy of this one's window would not have.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable sends the started program into the first branch of main, where it opens a
        // window and leaves through OnExit.
        environment.insert(EXIT_CHILD, QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // The child's output goes to this program's output, so its messages are seen when the test
        // fails.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // NormalExit rules out a crash. The code then tells the two other endings apart: 0 from
        // the exit itself, 9 when OnExit returned to main.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

// Written out instead of QTEST_MAIN because the program has two roles. With EXIT_CHILD set it
// opens one window and exits through it; otherwise it runs the tests, one of which starts it again
// in the first role.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(EXIT_CHILD))
    {
        ScriptedPrompts prompts;
        FakeFleet* fleet = new FakeFleet();
        // Without a user name the constructor would wait for the Options dialog, and the child
        // would not get to its exit.
        fleet->settings.SetZolvexUsername("gina");
        ZolvexDesk window(fleet);
        window.OnExit();
        // Reached if OnExit returns instead of ending the process; the parent expects 0, so its
        // test then fails.
        return 9;
    }
    MainWindowStartTest test;
    // QTEST_MAIN does this too; it tells Qt Test where the source lies, for looking up test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowStartTest.moc"
