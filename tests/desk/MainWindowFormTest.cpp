// The main window's form: widgets under their object names, the menus and the table columns.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>

#include "DeskTestSupport.h"
#include "zolvexdesk.h"

class MainWindowFormTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init() { FailOnConnectionWarnings(); }

    void SetCellGrowsTheTableAndMakesReadOnlyItems()
    {
        ZolvexDesk window;
        QTableWidget table;
        table.setColumnCount(2);
        window.SetCell(&table, QStringLiteral("x"), 2, 1, true);
        QCOMPARE(table.rowCount(), 3);
        QVERIFY(table.item(0, 1) == nullptr);
        QVERIFY(table.item(1, 1) == nullptr);
        QCOMPARE(table.item(2, 1)->text(), QStringLiteral("x"));
        QCOMPARE(table.item(2, 1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        window.SetCell(nullptr, QStringLiteral("y"), 0, 0, true);
    }

    void AddColumnAppendsAHeaderAndHidesOnRequest()
    {
        ZolvexDesk window;
        QTableWidget table;
        window.AddColumn(&table, QStringLiteral("A"), 70, true);
        window.AddColumn(&table, QStringLiteral("B"), 40, false);
        QCOMPARE(table.columnCount(), 2);
        QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("B"));
        QCOMPARE(table.columnWidth(0), 70);
        QVERIFY(!table.isColumnHidden(0));
        QVERIFY(table.isColumnHidden(1));
    }
};

QTEST_MAIN(MainWindowFormTest)
#include "MainWindowFormTest.moc"
