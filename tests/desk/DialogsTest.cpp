// The download rule, vehicle details and content view dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "ScriptedPrompts.h"
#include "addrule.h"
#include "contentview.h"
#include "vehicledetails.h"

namespace
{
// Stops the whole program through qFatal with the missing name, so callers can use the result
// without a null check. A widget that exists under that name but is not a T counts as missing too.
template <typename T>
T* Find(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Looks the widget up as QAbstractButton, so one helper serves check boxes, radio buttons and push
// buttons. The click goes through mouse events, so a disabled button stays as it is.
void Click(QWidget* dialog, const char* name)
{
    QAbstractButton* button = Find<QAbstractButton>(dialog, name);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// A main window with a vehicles table, as the dialog finds it.
struct VehiclesWindow
{
    // The window owns the table as its child and central widget, so nothing here deletes it. The
    // object name must stay the one the dialog searches for.
    VehiclesWindow()
    {
        table = new QTableWidget(0, 2, &window);
        table->setObjectName(QStringLiteral("tableWidgetOverviewVehicles"));
        window.setCentralWidget(table);
    }
    // A null id leaves the first cell without an item, while an empty string such as "" still
    // creates an item with empty text. The two cases differ for code that reads the cell.
    void AddRow(const QString& id, const QString& name)
    {
        int row = table->rowCount();
        table->setRowCount(row + 1);
        if (!id.isNull())
            table->setItem(row, 0, new QTableWidgetItem(id));
        table->setItem(row, 1, new QTableWidgetItem(name));
    }
    QMainWindow window;
    QTableWidget* table;
};

// What the fake fleet answers for one vehicle; kind is the number behind the brand list.
struct Vehicle
{
    QString name, vin, plate;
    int kind;
};
} // namespace

// Qt Test runs the private slots in the order of their declaration. The first two tests depend on
// that and must stay neighbours; the others build their own dialogs and fakes.
class DialogsTest : public QObject
{
    Q_OBJECT
    // What the watch of the first of the two tests below has done.
    std::shared_ptr<int> staleWatchSteps = std::make_shared<int>(0);

private slots:
    void initTestCase() { DeskDataHome(); }
    // Has to run before each test, because Qt Test forgets the warning patterns at the end of
    // every test function.
    void init() { FailOnConnectionWarnings(); }

    // A watch for a dialog that does not come in its own test ends with it:
    // the next test's dialog is that test's.
    void AWatchForADialogThatDoesNotComeIsLeftArmed()
    {
        // The lambda holds its own shared pointer to the counter, so the count stays valid after
        // this function has returned with the timer still pending.
        WhenModal<AddRule>([steps = staleWatchSteps](AddRule* dialog) {
            ++*steps;
            dialog->reject();
        });
    }

    void TheNextTestsDialogIsNotTheWatchsOwn()
    {
        AddRule dialog;
        // The 300 ms leave a watch that polls every 10 ms ample time to act. If the earlier one
        // were still alive, it would reject this dialog first, and both the result and the counter
        // would show it.
        QTimer::singleShot(300, &dialog, &QDialog::accept);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(*staleWatchSteps, 0);
    }

    void AddRuleAcceptedAtOnceIsADailyRuleOfNothing()
    {
        // Taken before the dialog is built, so the default time may lie up to a second later.
        QTime before = QTime::currentTime();
        AddRule dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Rule"));
        QCOMPARE(dialog.GetPlanningType(), 0);
        QCOMPARE(dialog.GetDay(), 0);
        // Seven fields, each closed by a bar. The tests below show the second to be the activities
        // period, the fourth detailed speed and the last two the driver card slots.
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("0|0|0|0|0|0|0|"));
        QVERIFY(qAbs(dialog.GetTime().secsTo(before)) <= 1);
        QVERIFY(!Find<QComboBox>(&dialog, "comboBoxRuleWeek")->isEnabled());
        QVERIFY(!Find<QRadioButton>(&dialog, "radioActivitiesLastWeek")->isEnabled());
        // The period is preselected although its button is disabled, so the activities field must
        // depend on the check box and not on the radio button alone.
        QVERIFY(Find<QRadioButton>(&dialog, "radioActivitiesLastWeek")->isChecked());
        QVERIFY(Find<QRadioButton>(&dialog, "radioButtonRuleDay")->isChecked());
    }

    void AddRuleFrequencies()
    {
        AddRule dialog;
        dialog.show();
        Click(&dialog, "radioButtonRuleWeek");
        QCOMPARE(dialog.GetPlanningType(), 1);
        QCOMPARE(dialog.GetDay(), 1);
        QVERIFY(Find<QComboBox>(&dialog, "comboBoxRuleWeek")->isEnabled());
        Find<QComboBox>(&dialog, "comboBoxRuleWeek")->setCurrentIndex(2);
        // Weekdays count from 1, so index 2 gives day 3; the monthly rule below returns the spin
        // box value itself.
        QCOMPARE(dialog.GetDay(), 3);
        // The period buttons are not in the frequency group.
        QVERIFY(Find<QRadioButton>(&dialog, "radioActivitiesLastWeek")->isChecked());

        Click(&dialog, "radioButtonRuleMonth");
        Find<QSpinBox>(&dialog, "spinBoxRuleMonth")->setValue(15);
        QCOMPARE(dialog.GetPlanningType(), 2);
        QCOMPARE(dialog.GetDay(), 15);
        QVERIFY(!Find<QComboBox>(&dialog, "comboBoxRuleWeek")->isEnabled());

        Click(&dialog, "radioButtonRuleDay");
        QCOMPARE(dialog.GetPlanningType(), 0);
        // The spin box was set to 15 above, yet a daily rule reports 0: the day comes from the
        // chosen frequency, not from what the other inputs hold.
        QCOMPARE(dialog.GetDay(), 0);
        QVERIFY(!Find<QComboBox>(&dialog, "comboBoxRuleWeek")->isEnabled());
        QVERIFY(!Find<QSpinBox>(&dialog, "spinBoxRuleMonth")->isEnabled());

        Find<QTimeEdit>(&dialog, "timeEdit")->setTime(QTime(6, 30, 15));
        QCOMPARE(dialog.GetTime(), QTime(6, 30, 15));
    }

    void AddRuleDownloadTypes()
    {
        AddRule dialog;
        dialog.show();
        Click(&dialog, "checkBoxActivities");
        QVERIFY(Find<QRadioButton>(&dialog, "radioActivitiesToday")->isEnabled());
        // The preselected last week becomes 2 as soon as the box is ticked; unticking it brings
        // the field back to 0.
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("0|2|0|0|0|0|0|"));
        Click(&dialog, "checkBoxActivities");
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("0|0|0|0|0|0|0|"));

        Click(&dialog, "checkBoxOverview");
        Click(&dialog, "checkBoxActivities");
        // Works only after the activities box is ticked, since the period buttons are disabled
        // until then. Last month turns the field from 2 into 5.
        Click(&dialog, "radioActivitiesLastMonth");
        Click(&dialog, "checkBoxEvents");
        Click(&dialog, "checkBoxTechnicalData");
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("1|5|1|0|1|0|0|"));

        // Both slots were unchecked: ticking "Driver cards" checks both again.
        Click(&dialog, "checkBoxDriverCards");
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("1|5|1|0|1|1|1|"));
        Click(&dialog, "checkBoxDriverSlot");
        Click(&dialog, "checkBoxCoDriverSlot");
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("1|5|1|0|1|0|0|"));
        // Two clicks return this box to the state it had, but on the way it is ticked once, and
        // that checks both slots again.
        Click(&dialog, "checkBoxDriverCards");
        Click(&dialog, "checkBoxDriverCards");
        QVERIFY(Find<QCheckBox>(&dialog, "checkBoxDriverSlot")->isChecked());
        QVERIFY(Find<QCheckBox>(&dialog, "checkBoxCoDriverSlot")->isChecked());
        Click(&dialog, "checkBoxDetailedSpeed");
        QCOMPARE(dialog.GetDownloadType(), QStringLiteral("1|5|1|1|1|1|1|"));
    }

    void VehicleDetailsShowsTheFirstVehicleAndStoresOnlyEdits()
    {
        FakeFleet fleet;
        VehiclesWindow window;
        window.AddRow("17", "Truck (blue)");
        window.AddRow("", "no id");
        window.AddRow("23", "Van");
        QMap<int, Vehicle> vehicles{{17, {"Truck (blue)", "VIN17", "P17", 1}}, {23, {"Van", "VIN23", "P23", 9}}};
        // Declared ahead of the hook, which captures it by reference, because the dialog needs the
        // fleet to be constructed. It must point to the dialog before the combo is filled, as the
        // answers are posted to it.
        VehicleDetails* dialog = nullptr;
        fleet.onVehicleDetails = [&](int id) {
            if (vehicles.contains(id))
            {
                // The posted lambda captures by value, so it carries its own copy of the vehicle
                // and does not depend on this reference when it runs later.
                const Vehicle& v = vehicles[id];
                // Delivered after the current event, as the window posts it.
                QMetaObject::invokeMethod(
                    dialog, [=] { dialog->ShowVehicleDetails(id, v.name, v.vin, v.plate, v.kind); },
                    Qt::QueuedConnection);
            }
        };
        VehicleDetails details(&fleet, &window.window);
        dialog = &details;
        QCOMPARE(details.windowTitle(), QStringLiteral("Vehicle details"));
        details.FillVehicleCombo();
        QComboBox* list = Find<QComboBox>(&details, "comboBoxVehicle");
        // Three rows give two entries, because the row with the empty id is left out. The brackets
        // in "Truck (blue)" must not disturb the id 17.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(0), QStringLiteral("Truck (blue) (17)"));
        QCOMPARE(details.GetSelectedVehicleId(), 17);
        QTRY_COMPARE(Find<QLineEdit>(&details, "lineEditVIN")->text(), QStringLiteral("VIN17"));
        QCOMPARE(Find<QLineEdit>(&details, "lineEditZolvexID")->text(), QStringLiteral("17"));
        QCOMPARE(Find<QComboBox>(&details, "comboBoxTacho")->currentText(), QStringLiteral("VDO"));
        QCOMPARE(Find<QComboBox>(&details, "comboBoxTacho")->count(), 4);
        // Filling the fields from an answer must not count as an edit, or every change of vehicle
        // would ask about saving.
        QVERIFY(!details.HasUnsavedChanges());
        // Empties the record, so that the comparison after Apply sees only what Apply sent.
        fleet.TakeCalls();

        // Only the brand changes: Apply stores kind 3 and nothing else.
        details.show();
        Find<QComboBox>(&details, "comboBoxTacho")->setCurrentIndex(3);
        QVERIFY(details.HasUnsavedChanges());
        QPushButton* apply = Find<QDialogButtonBox>(&details, "buttonBox")->button(QDialogButtonBox::Apply);
        QTest::mouseClick(apply, Qt::LeftButton);
        // The exact list also proves that the unchanged VIN and plate are not sent. The details
        // are requested again after the store.
        QCOMPARE(fleet.TakeCalls(), QStringList({"StoreVehicleTachoKind 17 3", "RequestVehicleDetails 17"}));
        QVERIFY(details.isVisible());

        // A kind outside the list shows as auto-detect and is no edit.
        list->setCurrentIndex(1);
        QTRY_COMPARE(Find<QLineEdit>(&details, "lineEditVIN")->text(), QStringLiteral("VIN23"));
        // Van has kind 9, while the list has four entries.
        QCOMPARE(Find<QComboBox>(&details, "comboBoxTacho")->currentText(), QStringLiteral("Auto-detect"));
        QVERIFY(!details.HasUnsavedChanges());
        // A late answer for another vehicle is dropped.
        details.ShowVehicleDetails(17, "x", "late", "late", 0);
        QCOMPARE(Find<QLineEdit>(&details, "lineEditVIN")->text(), QStringLiteral("VIN23"));
    }

    void VehicleDetailsAsksBeforeLeavingEdits()
    {
        FakeFleet fleet;
        VehiclesWindow window;
        window.AddRow("17", "Truck");
        window.AddRow("23", "Van");
        VehicleDetails details(&fleet, &window.window);
        // Here the dialog already exists, so the hook can refer to it directly.
        fleet.onVehicleDetails = [&](int id) {
            QMetaObject::invokeMethod(
                &details, [&details, id] { details.ShowVehicleDetails(id, "n", QString("VIN%1").arg(id), "P", 1); },
                Qt::QueuedConnection);
        };
        details.FillVehicleCombo();
        QLineEdit* vin = Find<QLineEdit>(&details, "lineEditVIN");
        QTRY_COMPARE(vin->text(), QStringLiteral("VIN17"));

        ScriptedPrompts prompts;
        prompts.okAnswers = {true, false};
        vin->setText("NEW17");
        fleet.TakeCalls();
        Find<QComboBox>(&details, "comboBoxVehicle")->setCurrentIndex(1);
        QCOMPARE(prompts.asked, QStringList({"Save changes for the vehicle first?"}));
        // The old vehicle is stored and requested again before the new one is requested. The
        // answer for 17 then arrives while 23 is selected and is dropped, so the field ends at
        // VIN23.
        QCOMPARE(fleet.TakeCalls(),
                 QStringList({"StoreVehicleVIN 17 NEW17", "RequestVehicleDetails 17", "RequestVehicleDetails 23"}));
        QTRY_COMPARE(vin->text(), QStringLiteral("VIN23"));

        // Cancel drops the edit; the new vehicle is shown either way.
        vin->setText("NEW23");
        Find<QComboBox>(&details, "comboBoxVehicle")->setCurrentIndex(0);
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(fleet.TakeCalls(), QStringList({"RequestVehicleDetails 17"}));
        QTRY_COMPARE(vin->text(), QStringLiteral("VIN17"));

        // Cancelled with an edit, then opened again: refilling asks; OK stores it.
        vin->setText("EDIT17");
        // exec() blocks, so the reject is queued first and runs inside the dialog's own event
        // loop.
        QTimer::singleShot(0, &details, [&details] { details.reject(); });
        details.exec();
        prompts.okAnswers = {true};
        details.FillVehicleCombo();
        QCOMPARE(prompts.asked.size(), 3);
        QVERIFY(fleet.Calls().contains("StoreVehicleVIN 17 EDIT17"));
        QCOMPARE(details.GetSelectedVehicleId(), 17);

        // OK stores and closes.
        QTRY_COMPARE(vin->text(), QStringLiteral("VIN17"));
        // The edit has to follow the wait for VIN17, since an answer still queued would overwrite
        // the fields.
        Find<QLineEdit>(&details, "lineEditLicenseplate")->setText("PLATE");
        fleet.TakeCalls();
        QTimer::singleShot(0, &details, [&details] {
            QTest::mouseClick(Find<QDialogButtonBox>(&details, "buttonBox")->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
        QCOMPARE(details.exec(), int(QDialog::Accepted));
        QCOMPARE(fleet.TakeCalls(), QStringList({"StoreVehicleLicensePlate 17 PLATE", "RequestVehicleDetails 17"}));
    }

    void VehicleDetailsWithoutAMainWindowDoesNothing()
    {
        FakeFleet fleet;
        QWidget parent;
        VehicleDetails details(&fleet, &parent);
        details.FillVehicleCombo();
        QCOMPARE(Find<QComboBox>(&details, "comboBoxVehicle")->count(), 0);
        QCOMPARE(details.GetSelectedVehicleId(), 0);
        details.SaveChanges();
        // Without a table there is no selection, so the id is 0. Filling and saving together store
        // nothing and make one request, for vehicle 0.
        QCOMPARE(fleet.TakeCalls(), QStringList({"RequestVehicleDetails 0"}));
    }

    void ContentViewTestButtonChangesNothing()
    {
        ContentView view;
        QCOMPARE(view.windowTitle(), QStringLiteral("Content view"));
        view.show();
        // Connected before the click, so a dialog closed by the test button would be counted;
        // Escape then has to bring the count to exactly 1.
        QSignalSpy finished(&view, &QDialog::finished);
        Click(&view, "pushButtonTest");
        QVERIFY(view.isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(Find<QPushButton>(&view, "pushButtonTest")->text(), QStringLiteral("Test"));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(finished.count(), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
