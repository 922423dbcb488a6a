// The real window on the real library and the demonstration fleet while the
// sqlite3 shell holds the store, first exclusively (BEGIN EXCLUSIVE), then as
// a writer (BEGIN IMMEDIATE and one update). During each hold a user works
// on: ticks an "Auto Download" box every second, opens "Settings..." and
// presses OK, starts "Download now" for a unit that serves its data and
// scrolls the tables. Measured: the longest time the GUI thread did not
// answer during the hold (the lateness of a 10 ms timer) and all waits over
// 100 ms together, then the time from the end of the hold until what was kept
// meanwhile is written.
// Run: scripts/build.sh bench && build/bench/bin/bench_deskstorehold [SECONDS]
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DeskBench.h"
#include "DeskTestSupport.h"
#include "SqliteShell.h"
#include "model/DataFolder.h"
#include "options.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const int kVehicle = 101;
const int kAutoDownloadColumn = 10;

int RowOf(QTableWidget* table, int id)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == QString::number(id))
            return row;
    return -1;
}

QString StoreFile()
{
    return QString::fromStdString(GetDataFolder()) + "/Database/TachoDB_demo";
}

bool Measure(const char* name, const char* hold, int seconds)
{
    ZolvexDesk window;
    window.resize(1280, 1024);
    window.show();
    QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
    RunUntil([&] { return RowOf(vehicles, kVehicle) >= 0; });
    if (RowOf(vehicles, kVehicle) < 0)
    {
        std::fprintf(stderr, "the demonstration fleet was not shown\n");
        return false;
    }
    QTextEdit* log = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
    const QString writtenAgain = "The database " + StoreFile() + " is written again";
    const int writtenBefore = log->toPlainText().count(writtenAgain);

    HeldStore held;
    if (!held.Hold(StoreFile(), hold))
    {
        std::fprintf(stderr, "the sqlite3 shell could not hold the store\n");
        return false;
    }
    StallMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    bool settingsDone = false, downloadStarted = false;
    while (clock.elapsed() < seconds * 1000LL)
    {
        const int row = RowOf(vehicles, kVehicle);
        if (clock.elapsed() >= (ticks + 1) * 1000LL)
        {
            ClickRowControl(vehicles, (row + ticks) % vehicles->rowCount(), kAutoDownloadColumn);
            ++ticks;
        }
        if (!downloadStarted && clock.elapsed() >= 1500)
        {
            ClickRowControl(vehicles, row, 12, "download_now");
            downloadStarted = true;
        }
        if (!settingsDone && clock.elapsed() >= 2500)
        {
            WhenModal<Options>([](Options* dialog) {
                QTest::mouseClick(
                    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
            });
            window.OnSettings();
            settingsDone = true;
        }
        vehicles->verticalScrollBar()->setValue((ticks * 7) % (vehicles->verticalScrollBar()->maximum() + 1));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double worst = meter.WorstMs();
    const double over100 = meter.Over100S();
    held.Release();
    const double written =
        RunUntil([&] { return log->toPlainText().count(writtenAgain) > writtenBefore; }, 60000);
    std::printf("| %s | %d s | %d ticks, settings OK, Download now | %.0f ms | %.2f s | %.2f s |\n", name, seconds,
        ticks, worst, over100, written);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Brussels");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    auto prompts = StartDeskTest();
    TheWorkerTimings().autoDownloadFirstWait = 1000000;
    TheWorkerTimings().autoExportFirstWait = 1000000;

    QProcess demo;
    const QString ready = home.path() + "/demo-ready";
    demo.start(QCoreApplication::applicationDirPath() + "/zolvex-demo-fleet",
        {"--prepare-user", "--ready-file", ready, "--minutes", "30"});
    if (!demo.waitForStarted(10000))
    {
        std::fprintf(stderr, "zolvex-demo-fleet did not start: %s\n", qPrintable(demo.errorString()));
        return 1;
    }
    RunUntil([&] { return QFile::exists(ready) || demo.state() == QProcess::NotRunning; });
    std::printf("| hold | length | meanwhile | longest GUI wait | waits over 100 ms | written after the hold |\n"
                "|---|---|---|---|---|---|\n");
    const bool ok = QFile::exists(ready) && Measure("exclusive", kExclusiveHold, seconds) &&
                    Measure("writer", kWriterHold, seconds);
    demo.terminate();
    if (!demo.waitForFinished(20000))
        demo.kill();
    return ok ? 0 : 1;
}
