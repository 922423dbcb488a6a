// The overview tables on the screen at hand (run offscreen and under Xvfb at
// several widths): every header and every full-length value whole, and each
// table fitted to the screen as far as the columns' needs allow.
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "zolvexdesk.h"

namespace
{
// Values as long as the column's values ever are.
const QStringList kCardNumbers = {"CARD000000000001", "DF00000000001100", "MORGA753116SM9IJ"};
const QStringList kVins = {"WDB9634031L100101", "WVWZZZ1KZAW000001", "WMWXM5C55ET000001"};
} // namespace

class TableFitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init()
    {
        prompts = StartDeskTest();
        fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("fit");
        window.reset(new ZolvexDesk(fleet));
        // A large fleet: six-digit row numbers.
        for (int id = 1; id <= 100000; id += 10000)
        {
            window->AddVehicleRow(id, "Actros 1845 LS", kVins.value(id % 3), "ZX-101-AB", true, false);
            window->AddDriverRow(id, "Alexandra", "Mustermann", kCardNumbers.value(id % 3), "1", true, true, false);
        }
        window->ui.tableWidgetOverviewVehicles->setRowCount(100000);
        window->ui.tableWidgetOverviewDrivers->setRowCount(100000);
    }
    void cleanup()
    {
        window.reset();
        prompts.reset();
    }

    void EveryHeaderAndFullLengthValueIsWhole()
    {
        const struct
        {
            QTableWidget* table;
            int column;
            QStringList values;
        } contents[] = {
            {window->ui.tableWidgetOverviewDrivers, 3, kCardNumbers},
            {window->ui.tableWidgetOverviewVehicles, 2, kVins},
        };
        for (QTableWidget* table : {window->ui.tableWidgetOverviewVehicles, window->ui.tableWidgetOverviewDrivers})
        {
            QHeaderView* header = table->horizontalHeader();
            QFont bold = header->font();
            bold.setBold(true);
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int column = 0; column < table->columnCount(); ++column)
            {
                const QString text = table->horizontalHeaderItem(column)->text();
                if (!table->isColumnHidden(column))
                    QVERIFY2(table->columnWidth(column) >= QFontMetrics(bold).horizontalAdvance(text) + margins,
                        qPrintable(text));
            }
        }
        for (const auto& expected : contents)
        {
            // The item's text keeps a focus margin each side, and the grid takes a pixel.
            const int margins =
                2 * (expected.table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, expected.table) + 1) + 1;
            const QFontMetrics metrics(expected.table->font());
            for (const QString& value : expected.values)
                QVERIFY2(expected.table->columnWidth(expected.column) >= metrics.horizontalAdvance(value) + margins,
                    qPrintable(QStringLiteral("%1 in %2 px").arg(value).arg(expected.table->columnWidth(expected.column))));
        }
    }

    // A table is in view whole, row controls included, or else the window
    // takes the whole width of the screen and the columns give way; on an
    // office monitor both are whole. The window is never wider than the
    // screen (nor narrower than the form).
    void BothTablesFitTheScreen()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const int screenWidth = window->screen()->availableGeometry().width();
        QVERIFY2(window->width() <= qMax(screenWidth, 879), qPrintable(QString::number(window->width())));
        for (int tab : {0, 1})
        {
            window->ui.tabWidgetMain->setCurrentIndex(tab);
            QTableWidget* table = tab == 0 ? window->ui.tableWidgetOverviewVehicles : window->ui.tableWidgetOverviewDrivers;
            QTRY_VERIFY(table->isVisible());
            QTest::qWait(20);
            const int last = table->columnCount() - 1;
            const int right = table->horizontalHeader()->sectionViewportPosition(last) + table->columnWidth(last);
            const bool whole = table->horizontalScrollBar()->maximum() == 0 && right <= table->viewport()->width();
            const QString state = QStringLiteral("%1: columns end at %2, viewport %3 wide, window %4, screen %5")
                                      .arg(table->objectName())
                                      .arg(right)
                                      .arg(table->viewport()->width())
                                      .arg(window->width())
                                      .arg(screenWidth);
            QVERIFY2(whole || window->width() >= screenWidth, qPrintable(state));
            // Where the whole table does not fit, the form's wider names give
            // way; where it does, they keep the form's widths.
            if (table == window->ui.tableWidgetOverviewDrivers)
                for (int column : {1, 2})
                    QVERIFY2(whole ? table->columnWidth(column) >= 150 : table->columnWidth(column) < 150,
                        qPrintable(state));
            if (screenWidth >= 1920)
                QVERIFY2(whole, qPrintable(state));
        }
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
    FakeFleet* fleet = nullptr;
    std::unique_ptr<ZolvexDesk> window;
};

QTEST_MAIN(TableFitTest)
#include "TableFitTest.moc"
