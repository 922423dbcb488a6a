// The main window's form: widgets under their object names, the menus and the table columns.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "zolvexdesk.h"

// Checks the built main window against its expected form: how many columns both overview tables
// have and which are hidden, whether the widths hold their texts, and what the menu bar holds. Two
// further tests drive the window's helpers SetCell and AddColumn on bare tables of their own. init
// builds a new window on a FakeFleet before each test, and cleanup ends it before the scripted
// prompts go. The window is not shown, so the tests read properties of the widgets and send no
// clicks.
class MainWindowFormTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init()
    {
        // The prompts are set up before the window, so they are in place while its constructor
        // runs.
        prompts = StartDeskTest();
        fleet = new FakeFleet();
        // The user name must be stored before the window is built. With an empty one the
        // constructor opens the modal Options dialog, and nothing here would close it.
        fleet->settings.SetZolvexUsername("form");
        window.reset(new ZolvexDesk(fleet));
    }
    void cleanup()
    {
        // The window ends first, so the prompts are still there for whatever its destructor does.
        window.reset();
        prompts.reset();
    }

    void TheTablesShowTheirColumns()
    {
        // In each entry columns is shown plus the number of hidden ones: 14 = 11 + 3 for the
        // vehicles and 13 = 12 + 1 for the drivers.
        const struct
        {
            const char* table;
            int columns;
            int shown;
            QList<int> hidden;
        } tables[] = {{"tableWidgetOverviewVehicles", 14, 11, {6, 7, 8}}, {"tableWidgetOverviewDrivers", 13, 12, {4}}};
        for (const auto& expected : tables)
        {
            QTableWidget* table = window->findChild<QTableWidget*>(QLatin1String(expected.table));
            QVERIFY(table);
            QCOMPARE(table->columnCount(), expected.columns);
            QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
            int shown = 0;
            for (int column = 0; column < table->columnCount(); ++column)
            {
                shown += table->isColumnHidden(column) ? 0 : 1;
                QCOMPARE(table->isColumnHidden(column), expected.hidden.contains(column));
            }
            QCOMPARE(shown, expected.shown);
            QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Zolvex ID"));
            // The last two columns hold the row's buttons. Their header items must exist with an
            // empty text, as a missing item would be a null pointer here.
            QVERIFY(table->horizontalHeaderItem(expected.columns - 1)->text().isEmpty());
            QVERIFY(table->horizontalHeaderItem(expected.columns - 2)->text().isEmpty());
        }
        QCOMPARE(window->ui.tableWidgetOverviewVehicles->horizontalHeaderItem(2)->text(),
                 QStringLiteral("Vehicle Identication Number"));
        QVERIFY(window->ui.tableWidgetOverviewDrivers->columnWidth(8) >= 180);
    }

    // Headers are bold in the current row's columns; no header text, and no
    // usual content, may be cut in the font in use.
    void NoColumnIsNarrowerThanItsHeaderOrContent()
    {
        // The pairs give a column and a typical long text for it. The columns are counted with the
        // hidden ones, so they match the numbers used in the other tests.
        const struct
        {
            QTableWidget* table;
            QList<QPair<int, QString>> contents;
        } tables[] = {
            {window->ui.tableWidgetOverviewVehicles,
             {{2, "WDB9634031L100101"}, {5, "28/02/24"}, {9, "AUTHENTICATION SUCCEEDED"}, {12, "Download now"},
              {13, "Export now"}}},
            {window->ui.tableWidgetOverviewDrivers,
             {{3, "DF00000000001100"}, {6, "co-driver"}, {8, "AUTHENTICATION SUCCEEDED"}, {11, "Download now"},
              {12, "Export now"}}},
        };
        for (const auto& expected : tables)
        {
            QHeaderView* header = expected.table->horizontalHeader();
            QFont bold = header->font();
            bold.setBold(true);
            // The style's header margin is taken twice, for the left and the right side of the
            // text.
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int column = 0; column < expected.table->columnCount(); ++column)
            {
                // Qt reports a width of 0 for a hidden column, which would fail the comparison
                // below.
                if (expected.table->isColumnHidden(column))
                    continue;
                const QString text = expected.table->horizontalHeaderItem(column)->text();
                const int need = QFontMetrics(bold).horizontalAdvance(text) + margins;
                QVERIFY2(expected.table->columnWidth(column) >= need, qPrintable(text));
            }
            const QFontMetrics metrics(expected.table->font());
            for (const auto& [column, content] : expected.contents)
                QVERIFY2(expected.table->columnWidth(column) >= metrics.horizontalAdvance(content) + 6,
                    qPrintable(content));
        }
        // The window opens wide enough for every vehicles column when the screen allows it.
        ZolvexDesk& desk = *window;
        QTableWidget* vehicles = desk.ui.tableWidgetOverviewVehicles;
        int columns = 0;
        for (int column = 0; column < vehicles->columnCount(); ++column)
            columns += vehicles->isColumnHidden(column) ? 0 : vehicles->columnWidth(column);
        // With 1300 pixels of columns the window must be at least 1300 wide on a 1920 screen, but
        // just 1024 on a 1024 screen.
        QVERIFY(desk.width() >= qMin(columns, desk.screen()->availableGeometry().width()));
        // The 879 keeps the bound valid on a narrower screen: on one of 800 pixels the window may
        // still be 879 wide.
        QVERIFY(desk.width() <= qMax(879, desk.screen()->availableGeometry().width()));
        QCOMPARE(desk.height(), 818);
    }

    void TheMenusHoldTheirActionsAndHelpAndCredentialsNone()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Zolvex Tacho"));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->objectName(), QStringLiteral("ZolvexDeskClass"));
        QCOMPARE(window->ui.tabWidgetMain->currentIndex(), 0);
        QStringList menus;
        // Each menu becomes one string such as "File:actionExit". Comparing the whole list then
        // catches a missing, added or moved action, and a separator would show up as an empty
        // name.
        for (QAction* menu : window->menuBar()->actions())
        {
            QStringList items;
            for (QAction* action : menu->menu()->actions())
                items << action->objectName();
            menus << menu->text() + QStringLiteral(":") + items.join(QLatin1Char(','));
        }
        QCOMPARE(menus, QStringList({QStringLiteral("File:actionExit"),
                                     QStringLiteral("Options:actionSettings,actionVehicle_details"),
                                     QStringLiteral("Help:actionAbout")}));
        // These two actions exist in the form although the comparison above proves that no menu
        // holds them.
        QCOMPARE(window->ui.actionHelp->text(), QStringLiteral("Help"));
        QCOMPARE(window->ui.actionCredentials->text(), QStringLiteral("Credentials"));
        QVERIFY(window->ui.statusBar->currentMessage().isEmpty());
    }

    void SetCellGrowsTheTableAndMakesReadOnlyItems()
    {
        ZolvexDesk& window = *this->window;
        QTableWidget table;
        table.setColumnCount(2);
        // Row 2 of a table without rows makes it grow to three rows. The cells above the new one
        // stay without an item.
        window.SetCell(&table, QStringLiteral("x"), 2, 1, true);
        QCOMPARE(table.rowCount(), 3);
        QVERIFY(table.item(0, 1) == nullptr);
        QVERIFY(table.item(1, 1) == nullptr);
        QCOMPARE(table.item(2, 1)->text(), QStringLiteral("x"));
        // The flags are compared as a whole, so an editable or draggable item fails too.
        QCOMPARE(table.item(2, 1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // A null table must be ignored; the test passes by getting past this call.
        window.SetCell(nullptr, QStringLiteral("y"), 0, 0, true);
    }

    void AddColumnAppendsAHeaderAndHidesOnRequest()
    {
        ZolvexDesk& window = *this->window;
        QTableWidget table;
        window.AddColumn(&table, QStringLiteral("A"), 70, true);
        window.AddColumn(&table, QStringLiteral("B"), 40, false);
        QCOMPARE(table.columnCount(), 2);
        QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("B"));
        // Only the shown column's width is compared, since Qt gives 0 for the hidden one.
        QCOMPARE(table.columnWidth(0), 70);
        QVERIFY(!table.isColumnHidden(0));
        QVERIFY(table.isColumnHidden(1));
    }

private:
    // Declared before the window, so it is destroyed after it even when cleanup has not run.
    std::unique_ptr<ScriptedPrompts> prompts;
    FakeFleet* fleet = nullptr;
    std::unique_ptr<ZolvexDesk> window;
};

QTEST_MAIN(MainWindowFormTest)
#include "MainWindowFormTest.moc"
