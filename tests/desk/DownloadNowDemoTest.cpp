// "Download now" in the real window on the real library, against the
// demonstration fleet (simulated fleet server, vehicle units and the virtual
// company card behind the real pcscd), which runs as a program of its own;
// and the same fleet once the store another program held is free.
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <filesystem>

#include "DeskTestSupport.h"
#include "agecolours.h"
#include "downloadfiles.h"
#include "model/DataFolder.h"
#include "SqliteShell.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const int kVehicle = 101; // a unit that serves its data

int RowOf(QTableWidget* table, int id)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == QString::number(id))
            return row;
    return -1;
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = row < 0 ? nullptr : table->item(row, column);
    return item ? item->text() : QString();
}
} // namespace

class DownloadNowDemoTest : public QObject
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
        demo.setProcessChannelMode(QProcess::ForwardedChannels);
        demo.start(binaries + "zolvex-demo-fleet",
            {"--prepare-user", "--ready-file", readyFile, "--minutes", "10"});
        QVERIFY2(demo.waitForStarted(10000), qPrintable(demo.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(readyFile) || demo.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(readyFile), "the demonstration fleet did not start");
    }

    void cleanupTestCase()
    {
        demo.terminate();
        if (!demo.waitForFinished(20000))
            demo.kill();
    }

    void DownloadNowEndsInACompletedDownloadWithFreshFileColumns()
    {
        auto prompts = StartDeskTest();
        // The prepared user is signed in: a settings dialog means the library
        // front keeps no settings yet.
        bool askedForSettings = false;
        WhenModal<QDialog>([&askedForSettings](QDialog* dialog) {
            askedForSettings = true;
            dialog->reject();
        }, 50);
        ZolvexDesk window;
        if (askedForSettings)
            QSKIP("the library front keeps no settings yet");
        window.show();
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
        const int row = RowOf(vehicles, kVehicle);
        QTRY_COMPARE(Cell(vehicles, row, 5), QStringLiteral("-"));

        QCOMPARE(RowControlsOf(vehicles, 12, "download_now")->Caption(), QStringLiteral("Download now"));
        QVERIFY(ClickRowControl(vehicles, row, 12, "download_now"));
        QCOMPARE(vehicles->currentRow(), row);

        QTRY_COMPARE_WITH_TIMEOUT(Cell(vehicles, row, 9), QStringLiteral("DOWNLOAD COMPLETED"), 180000);
        // The file columns were refreshed from the new file. A first download
        // covers 31 days from 186 days before the installation; the
        // demonstration's installation dates make it end yesterday.
        CTime newest, earliest;
        QVERIFY(FindNewestTimestamp(VehicleDownloadFolder("demo", kVehicle), &newest, false));
        QVERIFY(FindNewestTimestamp(VehicleDownloadFolder("demo", kVehicle), &earliest, true));
        QTRY_COMPARE(Cell(vehicles, row, 5), FormatDate(newest));
        QCOMPARE(Cell(vehicles, row, 4), FormatDate(earliest));
        QCOMPARE(vehicles->item(row, 5)->background().color(), AgeColour(newest, CTime::GetCurrentTime()));
        QCOMPARE(vehicles->item(row, 5)->background().color(), QColor(255, 255, 255));
        const QString log = window.findChild<QTextEdit*>("textEditVehicleStatusLog")->toPlainText();
        QVERIFY2(log.contains(QString(", id=%1 Status update: DOWNLOAD COMPLETED").arg(kVehicle)), qPrintable(log));
        QVERIFY(log.contains(QString(", id=%1 Status update: AUTHENTICATION SUCCEEDED").arg(kVehicle)));
        QVERIFY(prompts->informed.isEmpty());
    }

    void AStoreHeldByAnotherProgramIsWaitedForAndItsFleetShownOnceFree()
    {
        auto prompts = StartDeskTest();
        const QString store = QString::fromStdString(GetDataFolder()) + "/Database/TachoDB_demo";
        QVERIFY(QFile::exists(store));
        HeldStoreWatch held;
        QVERIFY(held.Hold(store));
        bool askedForSettings = false;
        WhenModal<QDialog>([&askedForSettings](QDialog* dialog) {
            askedForSettings = true;
            dialog->reject();
        }, 50);
        held.Watch(*prompts);
        ZolvexDesk window;
        QVERIFY(!askedForSettings);
        QCOMPARE(prompts->retryQuestions.size(), 1);
        QVERIFY2(held.AskedWithin(2000), qPrintable(QString::number(held.AskedAfter())));
        QVERIFY(held.UnchangedMeanwhile());
        window.show();
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
        QVERIFY(held.NoneKeptAside());
    }

private:
    QProcess demo;
    QString readyFile;
};

QTEST_MAIN(DownloadNowDemoTest)
#include "DownloadNowDemoTest.moc"
