#pragma once
// Shared by the GUI tests: a private data folder and the warnings that fail a test.
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <string>

#include "TempFolder.h"

// The data folder of the whole test program lies in a fresh temp folder, so
// settings, lastuser.txt and the store never touch the user's own; so does
// its state folder ("state" there).
inline const std::string& DeskDataHome()
{
    static TempFolder folder;
    static const bool set = ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1) == 0 &&
                            ::setenv("XDG_STATE_HOME", (folder.Path() + "/state").c_str(), 1) == 0;
    (void)set;
    return folder.Path();
}

// A broken signal or slot connection fails the test that made it; call from init().
inline void FailOnConnectionWarnings()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("No such (method|slot|signal)|QObject::connect")));
}

#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include "rowcontrols.h"

// The check boxes or buttons drawn in a column of an overview table; null
// when the column has none (or none of that object name).
inline RowControls* RowControlsOf(QTableWidget* table, int column, const QString& name = QString())
{
    auto* controls = qobject_cast<RowControls*>(table->itemDelegateForColumn(column));
    return controls && (name.isEmpty() || controls->objectName() == name) ? controls : nullptr;
}

// Clicks a row's control where a user would: at its place in the viewport,
// scrolled into view first. False when the cell has no such control.
inline bool ClickRowControl(QTableWidget* table, int row, int column, const QString& name = QString())
{
    RowControls* controls = RowControlsOf(table, column, name);
    if (!controls || row < 0 || row >= table->rowCount())
        return false;
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    const QPoint place = controls->ControlRect(table->visualRect(index)).center();
    if (!table->viewport()->rect().contains(place))
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, place);
    return true;
}

// Whether a row's check box is ticked.
inline bool IsTicked(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

#include <functional>
#include <memory>

#include "ScriptedPrompts.h"

// The test function and data row that run now.
inline QString CurrentTestRow()
{
    return QString::fromLatin1(QTest::currentTestFunction()) + '/' + QString::fromLatin1(QTest::currentDataTag());
}

template <typename Dialog>
void WhenModalIn(const QString& row, std::function<void(Dialog*)> step, int attempts)
{
    QTimer::singleShot(0, [row, step, attempts] {
        // A watch ends with its test row: a later row's dialog is not its
        // own, and what its step refers to may be gone.
        if (CurrentTestRow() != row)
            return;
        if (Dialog* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget()))
            step(dialog);
        else if (attempts > 0)
            QTimer::singleShot(10, [row, step, attempts] { WhenModalIn<Dialog>(row, step, attempts - 1); });
    });
}

// Runs the step once the next modal dialog of type Dialog is up (a zero-delay
// timer re-armed until it is), within the test row that asked; the step
// usually ends the dialog.
template <typename Dialog>
void WhenModal(std::function<void(Dialog*)> step, int attempts = 500)
{
    WhenModalIn<Dialog>(CurrentTestRow(), std::move(step), attempts);
}

// A window test's start: broken connections fail it, and no prompt waits
// for a user (the scripted answers live as long as the returned object).
inline std::unique_ptr<ScriptedPrompts> StartDeskTest()
{
    FailOnConnectionWarnings();
    return std::make_unique<ScriptedPrompts>();
}
