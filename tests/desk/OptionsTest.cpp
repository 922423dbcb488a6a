// The settings dialog and the auto-export trigger dialog, driven through
// their widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "autoexport.h"
#include "options.h"
#include "zolvexdesk.h"

namespace
{
// Finds a child widget by object name and type. A wrong name ends the program through qFatal with
// the name in the message, so callers use the result without a null check.
template <typename Widget>
Widget* Find(QWidget* dialog, const char* name)
{
    Widget* widget = dialog->findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Clicks close to the left edge, halfway down. Check boxes and radio buttons react on their mark
// and label alone, so the centre of one stretched wider than its label could miss.
void Click(QWidget* dialog, const char* name)
{
    QAbstractButton* button = Find<QAbstractButton>(dialog, name);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
}

// Accepts a dialog the way a user does, through the Ok button of its button box.
void PressOk(QWidget* dialog)
{
    QTest::mouseClick(Find<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Gives default settings in which just the trigger is set, so a test depends on nothing else.
CAppSettings WithTrigger(const char* trigger)
{
    CAppSettings settings;
    settings.SetAutoExportTrigger(trigger);
    return settings;
}
} // namespace

// Tests two dialogs through their widgets: Options with the general settings, and AutoExport,
// which edits the trigger of the automatic export. The dialogs are filled from a CAppSettings,
// changed by clicks or setters, and read back through their getters. A trigger is a text of
// digits: six for the time, one for the rule (0 daily, 1 weekly, 2 monthly), then the weekday or
// the day of the month. One test adds a main window, as the edit buttons of Options store through
// it at once and do not wait for Ok.
class OptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    void FillingFromStoredSettingsCountsAsAChange()
    {
        CAppSettings settings;
        settings.SetZolvexUsername("ivy");
        settings.SetExportTimeLimit(false);
        settings.SetExportTimeLimitDays(45);
        Options dialog;
        // A new dialog reports no change, so the flags seen further down come from SetSettings.
        QVERIFY(!dialog.GetCredentialsChanged() && !dialog.GetExportLimitChanged());
        dialog.SetSettings(&settings);
        QVERIFY(dialog.GetCredentialsChanged());
        QVERIFY(dialog.GetExportLimitChanged());
        // This box keeps the state it had, so filling the dialog does not count as a change for
        // it.
        QVERIFY(!dialog.GetFileDateFirstChanged());
        QCOMPARE(dialog.GetZolvexUsername(), QStringLiteral("ivy"));
        QCOMPARE(dialog.GetZolvexPassword(), QStringLiteral("_______"));
        // Neither server nor port was set above; these are the values shown by default.
        QCOMPARE(dialog.GetZolvexServer(), QStringLiteral("localhost"));
        QCOMPARE(dialog.GetZolvexServerPort(), QStringLiteral("9876"));
        QCOMPARE(dialog.GetExportTimeLimitDays(), 45);
        QVERIFY(!dialog.GetExportTimeLimit());
        // The days field is disabled while the limit is off, yet it keeps the stored 45.
        QVERIFY(!Find<QLineEdit>(&dialog, "lineEditExportTimeLimit")->isEnabled());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    }

    void StoredServerAndPortAreShownAsStored()
    {
        CAppSettings settings;
        settings.SetZolvexServer("fleet.example");
        settings.SetZolvexServerPort("4000");
        Options dialog;
        dialog.SetSettings(&settings);
        QCOMPARE(dialog.GetZolvexServer(), QStringLiteral("fleet.example"));
        QCOMPARE(dialog.GetZolvexServerPort(), QStringLiteral("4000"));
    }

    void TheTimeLimitBoxTogglesTheDaysField()
    {
        CAppSettings settings;
        Options dialog;
        dialog.SetSettings(&settings);
        // isVisible is true just for widgets that are on screen, so the dialog must be shown
        // before the frame can be checked.
        dialog.show();
        // The two buttons take turns: this one opens the frame and disappears, and the one inside
        // the frame brings it back.
        Click(&dialog, "pushButtonAdvanced");
        QVERIFY(Find<QWidget>(&dialog, "frame")->isVisible());
        QVERIFY(!Find<QWidget>(&dialog, "pushButtonAdvanced")->isVisible());
        QLineEdit* days = Find<QLineEdit>(&dialog, "lineEditExportTimeLimit");
        QVERIFY(days->isEnabled());
        Click(&dialog, "checkBoxExportTimeLimit");
        QVERIFY(!dialog.GetExportTimeLimit());
        QVERIFY(!days->isEnabled());
        Click(&dialog, "checkBoxExportFileDateFirst");
        QVERIFY(dialog.GetFileDateFirstChanged());
        QVERIFY(dialog.GetExportFileDateFirst());
        days->clear();
        // An emptied field reads as 0 days.
        QCOMPARE(dialog.GetExportTimeLimitDays(), 0);
        Click(&dialog, "pushButtonHideAdvanced");
        QVERIFY(!Find<QWidget>(&dialog, "frame")->isVisible());
        QVERIFY(Find<QWidget>(&dialog, "pushButtonAdvanced")->isVisible());
    }

    void TheTriggerIsShownInWords()
    {
        // Read as 070000, 2 and 22: at 07:00:00, monthly, on day 22.
        CAppSettings settings = WithTrigger("070000222");
        Options dialog;
        dialog.SetSettings(&settings);
        QCOMPARE(Find<QLineEdit>(&dialog, "lineEditAutoExport")->text(),
                 QStringLiteral("Every 22nd day of the month at 07:00:00"));
    }

    void WithoutTheMainWindowTheEditButtonsStoreNothing()
    {
        CAppSettings settings;
        Options dialog;
        dialog.SetSettings(&settings);
        // The folder the scripted prompts answer with when the dialog asks for one. The question
        // is asked, but without a main window the answer is neither stored nor shown.
        prompts->folder = QStringLiteral("/srv/export");
        dialog.OnEditAutoExportPath();
        QCOMPARE(prompts->asked, QStringList{QStringLiteral("Auto-export directory")});
        QVERIFY(settings.GetAutoExportPath().empty());
        QVERIFY(Find<QLineEdit>(&dialog, "lineEditAutoExportFolder")->text().isEmpty());
        dialog.OnEditAutoExport();
        QVERIFY(settings.GetAutoExportTrigger().empty());
    }

    void TheTriggerAndFolderAreSavedAtOnceOnAFreshCopy()
    {
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("jack");
        ZolvexDesk window(fleet);
        // GetAppSettings hands over a copy that the caller must delete, hence the unique_ptr.
        std::unique_ptr<CAppSettings> copy(window.GetAppSettings());
        Options dialog(&window);
        dialog.SetSettings(copy.get());
        // The export thread moves the stamp on while the dialog is open.
        fleet->settings.SetAutoExportLastTime("20260301120000");
        // Drops the calls made while the window started, so the lists below hold those of the
        // dialog.
        fleet->TakeCalls();

        WhenModal<AutoExport>([](AutoExport* trigger) {
            Click(trigger, "radioButtonRuleWeek");
            // The list starts with Sunday at index 0 and the trigger counts from 1, so index 5 is
            // Friday and is written as 6.
            Find<QComboBox>(trigger, "comboBoxRuleWeek")->setCurrentIndex(5);
            Find<QTimeEdit>(trigger, "timeEdit")->setTime(QTime(18, 0, 0));
            PressOk(trigger);
        });
        dialog.OnEditAutoExport();
        // Exactly one call, made although Ok was not pressed in the Options dialog.
        QCOMPARE(fleet->TakeCalls(), QStringList{QStringLiteral("SetAppSettings")});
        // 180000 for the time, 1 for weekly, 6 for Friday.
        QCOMPARE(fleet->settings.GetAutoExportTrigger(), std::string("18000016"));
        // The dialog was filled before the stamp moved. That the new stamp survives proves the
        // trigger was put into freshly read settings and not into the older copy.
        QCOMPARE(fleet->settings.GetAutoExportLastTime(), std::string("20260301120000"));
        QCOMPARE(Find<QLineEdit>(&dialog, "lineEditAutoExport")->text(), QStringLiteral("Every Friday at 18:00:00"));

        prompts->folder = QStringLiteral("/srv/export");
        dialog.OnEditAutoExportPath();
        QCOMPARE(fleet->TakeCalls(), QStringList{QStringLiteral("SetAppSettings")});
        QCOMPARE(fleet->settings.GetAutoExportPath(), std::string("/srv/export"));
        // The folder already shown stores nothing.
        dialog.OnEditAutoExportPath();
        QVERIFY(fleet->TakeCalls().isEmpty());
        // An empty answer stands for a cancelled chooser: the folder stays as it was.
        prompts->folder.clear();
        dialog.OnEditAutoExportPath();
        QVERIFY(fleet->TakeCalls().isEmpty());
    }

    void TriggerDialogReadsAndWritesTriggers_data()
    {
        // stored goes into the dialog, written is what it gives back unedited, and ticked names
        // the radio button that must be on, empty for none.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("ticked");
        QTest::newRow("monthly day 31") << "183000231"
                                        << "183000231"
                                        << "radioButtonRuleMonth";
        QTest::newRow("daily") << "06300000"
                               << "06300000"
                               << "radioButtonRuleDay";
        QTest::newRow("weekly friday") << "18000016"
                                       << "18000016"
                                       << "radioButtonRuleWeek";
        // Without a trigger no rule is ticked and the time is midnight, so the six digits of the
        // time are all that is written.
        QTest::newRow("empty") << ""
                               << "000000"
                               << "";
        QTest::newRow("time only") << "123456"
                                   << "123456"
                                   << "";
        // A weekday outside 1 to 7 selects none and comes back as 0; the time and the weekly rule
        // stay.
        QTest::newRow("weekday 9") << "10000019"
                                   << "10000010"
                                   << "radioButtonRuleWeek";
        // A day above the month's range is cut to 31, and day 0 in the next row is raised to 1.
        QTest::newRow("month day 45") << "100000245"
                                      << "100000231"
                                      << "radioButtonRuleMonth";
        QTest::newRow("month day 0") << "10000020"
                                     << "10000021"
                                     << "radioButtonRuleMonth";
        // A time that does not exist becomes 000000, while the daily rule is kept.
        QTest::newRow("hour 25") << "25000000"
                                 << "00000000"
                                 << "radioButtonRuleDay";
    }

    void TriggerDialogReadsAndWritesTriggers()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QFETCH(QString, ticked);
        CAppSettings settings = WithTrigger(stored.toLatin1().constData());
        AutoExport dialog;
        dialog.SetSettings(&settings);
        // All three buttons are compared, so a second ticked one fails too; with ticked empty,
        // none may be on.
        for (const char* name : {"radioButtonRuleDay", "radioButtonRuleWeek", "radioButtonRuleMonth"})
            QCOMPARE(Find<QRadioButton>(&dialog, name)->isChecked(), ticked == QLatin1String(name));
        QCOMPARE(dialog.GetTrigger(), written);
    }

    void TriggerDialogStartsEmptyAndEnablesByKind()
    {
        AutoExport dialog;
        CAppSettings settings;
        dialog.SetSettings(&settings);
        dialog.show();
        QComboBox* weekday = Find<QComboBox>(&dialog, "comboBoxRuleWeek");
        QSpinBox* day = Find<QSpinBox>(&dialog, "spinBoxRuleMonth");
        QCOMPARE(Find<QTimeEdit>(&dialog, "timeEdit")->time(), QTime(0, 0, 0));
        QCOMPARE(weekday->currentText(), QStringLiteral("Sunday"));
        QCOMPARE(day->value(), 1);
        // As long as no rule is chosen, both fields can be used; choosing one leaves just the
        // field it needs.
        QVERIFY(weekday->isEnabled() && day->isEnabled());

        Click(&dialog, "radioButtonRuleDay");
        QVERIFY(!weekday->isEnabled() && !day->isEnabled());
        Find<QTimeEdit>(&dialog, "timeEdit")->setTime(QTime(6, 30, 0));
        QCOMPARE(dialog.GetTrigger(), QStringLiteral("06300000"));
        Click(&dialog, "radioButtonRuleMonth");
        QVERIFY(!weekday->isEnabled() && day->isEnabled());
        day->setValue(5);
        Find<QTimeEdit>(&dialog, "timeEdit")->setTime(QTime(7, 0, 0));
        // The day is written without a leading zero: 070000, 2 and 5. Day 22 at the same time
        // gives the longer 070000222.
        QCOMPARE(dialog.GetTrigger(), QStringLiteral("07000025"));
        Click(&dialog, "radioButtonRuleWeek");
        QVERIFY(weekday->isEnabled() && !day->isEnabled());
        QVERIFY(!Find<QRadioButton>(&dialog, "radioButtonRuleMonth")->isChecked());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Auto-export "));
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

// Supplies a main with a QApplication, which the widgets need, and runs the test slots.
QTEST_MAIN(OptionsTest)
#include "OptionsTest.moc"
