// The whole road on the real parts: the demonstration fleet program (fleet
// server, vehicle units, virtual company card on a private pcscd) in a
// process of its own, and the desktop program's window in this one, driven
// by clicks on its row buttons. Downloads by hand and by the auto-download
// thread, exports, failing units, the decoder on every file, and a clean end
// with every helper process stopped.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <signal.h>

#include <cerrno>
#include <memory>

#include "DeskTestSupport.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "ScriptedPrompts.h"
#include "fleet/CFleetInterface.h"
#include "model/CAppSettings.h"
#include "link/LinkTimings.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const int kServing = 101;     // a vehicle whose unit serves its data
const int kAutomatic = 102;   // the one left ticked for the auto-download thread
const int kRefusing = 103;    // its unit refuses the company card
const int kSilent = 104;      // its unit never answers
const int kDriver = 11;       // the driver of kServing
const int kDownloadMs = 90000;

// Vehicles table columns.
const int kVehicleFirstActivities = 4, kVehicleLastActivities = 5, kVehicleStatus = 9, kVehicleAuto = 10,
          kVehicleDownload = 12, kVehicleExport = 13;
// Drivers table columns.
const int kDriverLastDownload = 7, kDriverStatus = 8, kDriverAuto = 9, kDriverDownload = 11;

// The process's threads but for Qt's own pool workers: painting large areas
// hands them work, and they end by themselves only 30 s after their last.
int ThreadCount()
{
    int count = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile name("/proc/self/task/" + task + "/comm");
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "Thread (pooled)")
            ++count;
    }
    return count;
}

bool Alive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}
} // namespace

class EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { FailOnConnectionWarnings(); }
    // A failed step leaves no window behind for the next.
    void cleanup() { mWindow.reset(); }

    void downloadsByHandExportsAndFailingUnits();
    void theAutoDownloadThreadDownloadsATickedVehicleByItself();
    void theDecoderRendersEveryDownloadedFile();

private:
    void OpenWindow();
    void CloseWindow();
    int Row(QTableWidget* table, int id) const;
    QString Cell(QTableWidget* table, int id, int column) const;
    // Clicks the control of the id's row in that column, on the table's own tab.
    bool Click(QTableWidget* table, int id, int column);
    bool Ticked(QTableWidget* table, int id, int column) const;
    QString Folder(const char* kind, int id) const;
    QStringList Files(const QString& folder, const QString& pattern) const;

    QString mData;
    QString mUser;
    QString mExport;
    QProcess mFleet;
    qint64 mPcscd = -1;
    int mBaselineThreads = 0;
    std::unique_ptr<ZolvexDesk> mWindow;
    QTableWidget* mVehicles = nullptr;
    QTableWidget* mDrivers = nullptr;
    QTextEdit* mVehicleLog = nullptr;
    QTextEdit* mDriverLog = nullptr;
};

void EndToEnd::initTestCase()
{
    mData = QString::fromStdString(DeskDataHome());
    mExport = mData + "/export";
    QVERIFY(QDir().mkpath(mExport));
    mBaselineThreads = ThreadCount();

    // The fleet program stores the demo user's settings for its server and reader.
    const QString ready = mData + "/fleet.ready";
    mFleet.setProcessChannelMode(QProcess::MergedChannels);
    mFleet.start(QString(qgetenv("ZOLVEX_BINARY_DIR")) + "/bin/zolvex-demo-fleet",
                 {"--prepare-user", "--private-reader", "--ready-file", ready, "--minutes", "20"});
    QVERIFY2(mFleet.waitForStarted(10000), qPrintable(mFleet.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(ready) || mFleet.state() == QProcess::NotRunning,
                              "the fleet did not get ready", 30000);
    QVERIFY2(QFile::exists(ready), mFleet.readAll().constData());
    QFile readyFile(ready);
    QVERIFY(readyFile.open(QIODevice::ReadOnly));
    for (const QByteArray& line : readyFile.readAll().split('\n'))
    {
        if (line.startsWith("user="))
            mUser = QString::fromUtf8(line.mid(5));
        if (line.startsWith("pcscd="))
            mPcscd = line.mid(6).toLongLong();
    }
    QVERIFY(!mUser.isEmpty());
    QVERIFY(Alive(mPcscd));
    {
        // The window would ask for a sign-in if the library front kept no settings.
        std::unique_ptr<CFleetInterface> front(new CFleetInterface());
        std::unique_ptr<CAppSettings> settings(front->GetAppSettings());
        if (!settings || settings->GetZolvexUsername() != mUser.toStdString())
            QSKIP("the library front keeps no settings");
    }

    // A unit that never answers fails after a few seconds, not two minutes.
    SLinkTimings timings = GetLinkTimings();
    timings.protocolTimeoutS = 8;
    SetLinkTimings(timings);
}

void EndToEnd::cleanupTestCase()
{
    mWindow.reset();
    if (mFleet.state() != QProcess::NotRunning)
    {
        mFleet.terminate();
        QVERIFY(mFleet.waitForFinished(20000));
        QCOMPARE(mFleet.exitStatus(), QProcess::NormalExit);
        QCOMPARE(mFleet.exitCode(), 0);
    }
    QVERIFY(QString::fromUtf8(mFleet.readAll()).contains(QRegularExpression("\ndemo fleet: [0-9/:-]+ stopped\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!Alive(mPcscd), 10000);
}

void EndToEnd::OpenWindow()
{
    mWindow = std::make_unique<ZolvexDesk>();
    mWindow->show();
    mVehicles = mWindow->findChild<QTableWidget*>("tableWidgetOverviewVehicles");
    mDrivers = mWindow->findChild<QTableWidget*>("tableWidgetOverviewDrivers");
    mVehicleLog = mWindow->findChild<QTextEdit*>("textEditVehicleStatusLog");
    mDriverLog = mWindow->findChild<QTextEdit*>("textEditDriverStatusLog");
    QVERIFY(mVehicles && mDrivers && mVehicleLog && mDriverLog);
}

void EndToEnd::CloseWindow()
{
    // Closing ends the window's and the library's threads; none may be left.
    QElapsedTimer clock;
    clock.start();
    mWindow.reset();
    QVERIFY2(clock.elapsed() < 30000, "the window took too long to end");
    QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), mBaselineThreads, 10000);
}

int EndToEnd::Row(QTableWidget* table, int id) const
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text().toInt() == id)
            return row;
    return -1;
}

QString EndToEnd::Cell(QTableWidget* table, int id, int column) const
{
    const int row = Row(table, id);
    return row >= 0 && table->item(row, column) ? table->item(row, column)->text() : QString();
}

bool EndToEnd::Click(QTableWidget* table, int id, int column)
{
    mWindow->ui.tabWidgetMain->setCurrentIndex(table == mDrivers ? 1 : 0);
    return ClickRowControl(table, Row(table, id), column);
}

bool EndToEnd::Ticked(QTableWidget* table, int id, int column) const
{
    return IsTicked(table, Row(table, id), column);
}

QString EndToEnd::Folder(const char* kind, int id) const
{
    return mData + "/ZolvexTacho/Downloads/" + mUser + "/" + kind + "/" + QString::number(id);
}

QStringList EndToEnd::Files(const QString& folder, const QString& pattern) const
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

void EndToEnd::downloadsByHandExportsAndFailingUnits()
{
    // No automatic download in this window.
    TheWorkerTimings().autoDownloadFirstWait = 3600;
    TheWorkerTimings().autoExportFirstWait = 3600;
    OpenWindow();

    // The tables show the fleet.
    QTRY_COMPARE_WITH_TIMEOUT(mVehicles->rowCount(), 4, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mDrivers->rowCount(), 4, 30000);
    QCOMPARE(Cell(mVehicles, kServing, 1), QString("Actros 1"));
    QCOMPARE(Cell(mVehicles, kServing, 2), QString("WDB9634031L100101"));
    QCOMPARE(Cell(mVehicles, kServing, 3), QString("ZX-101-A"));
    QCOMPARE(Cell(mDrivers, kDriver, 2), QString("Mustermann"));
    QTRY_COMPARE(Cell(mDrivers, kDriver, 5), QString("Actros 1"));
    QCOMPARE(Cell(mDrivers, 12, 6), QString("co-driver"));

    // Only kAutomatic stays ticked for the next window's auto-download thread.
    for (int id : {kServing, kRefusing, kSilent})
    {
        QVERIFY(Ticked(mVehicles, id, kVehicleAuto));
        QVERIFY(Click(mVehicles, id, kVehicleAuto));
        QVERIFY(!Ticked(mVehicles, id, kVehicleAuto));
    }
    for (int id : {11, 12, 13, 14})
    {
        if (Ticked(mDrivers, id, kDriverAuto))
            QVERIFY(Click(mDrivers, id, kDriverAuto));
        QVERIFY(!Ticked(mDrivers, id, kDriverAuto));
    }

    // "Download now" on a vehicle.
    QVERIFY(Files(Folder("Vehicles", kServing), "*.ddd").isEmpty());
    // The file columns are read off the GUI thread and written when read.
    QTRY_COMPARE(Cell(mVehicles, kServing, kVehicleLastActivities), QString("-"));
    QCOMPARE(RowControlsOf(mVehicles, kVehicleDownload)->Caption(), QString("Download now"));
    QVERIFY(Click(mVehicles, kServing, kVehicleDownload));
    QTRY_COMPARE_WITH_TIMEOUT(Cell(mVehicles, kServing, kVehicleStatus), QString("DOWNLOAD COMPLETED"), kDownloadMs);
    QCOMPARE(Files(Folder("Vehicles", kServing), "*.ddd").size(), 1);
    QVERIFY(Files(Folder("Vehicles", kServing), "*.partial_ddd").isEmpty());
    QVERIFY(Files(Folder("Vehicles", kServing), "*.ddd").first().startsWith("STV_WDB9634031L100101_ZX-101-A_"));
    QTRY_VERIFY(!QStringList({"", "-"}).contains(Cell(mVehicles, kServing, kVehicleLastActivities)));
    // The demonstration's first download reaches yesterday: its column is fresh.
    const QColor white(255, 255, 255);
    QCOMPARE(mVehicles->item(Row(mVehicles, kServing), kVehicleLastActivities)->background().color(), white);
    QVERIFY(Cell(mVehicles, kServing, kVehicleFirstActivities) != "-");
    QVERIFY(!Cell(mVehicles, kServing, kVehicleFirstActivities).isEmpty());
    QVERIFY(mVehicleLog->toPlainText().contains("id=" + QString::number(kServing) + " Status update: DOWNLOAD COMPLETED"));

    // A driver-card download likewise.
    QTRY_COMPARE(Cell(mDrivers, kDriver, kDriverLastDownload), QString("-"));
    QVERIFY(Click(mDrivers, kDriver, kDriverDownload));
    QTRY_COMPARE_WITH_TIMEOUT(Cell(mDrivers, kDriver, kDriverStatus), QString("DOWNLOAD COMPLETED"), kDownloadMs);
    QCOMPARE(Files(Folder("Drivers", kDriver), "STD__Erika Mustermann__*.ddd").size(), 1);
    QTRY_VERIFY(!QStringList({"", "-"}).contains(Cell(mDrivers, kDriver, kDriverLastDownload)));
    QCOMPARE(mDrivers->item(Row(mDrivers, kDriver), kDriverLastDownload)->background().color(), white);
    QVERIFY(mDriverLog->toPlainText().contains("Status update: DOWNLOAD COMPLETED"));

    // "Export now" copies the vehicle's files under their export names.
    {
        ScriptedPrompts prompts;
        prompts.folder = mExport;
        QCOMPARE(RowControlsOf(mVehicles, kVehicleExport)->Caption(), QString("Export now"));
        QVERIFY(Click(mVehicles, kServing, kVehicleExport));
        QTRY_COMPARE(Files(mExport, "*.ddd").size(), 1);
        QCOMPARE(prompts.asked, QStringList{"Export vehicle file(s)"});
        const QString source = Files(Folder("Vehicles", kServing), "*.ddd").first();
        QCOMPARE(Files(mExport, "*.ddd").first(), "STV_101" + source.mid(3));
        QFile original(Folder("Vehicles", kServing) + "/" + source);
        QFile copy(mExport + "/" + Files(mExport, "*.ddd").first());
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY2(copy.readAll() == bytes, "the export is not a whole copy of the download");
        QCOMPARE(QDir(mExport).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QTRY_VERIFY(mVehicleLog->toPlainText().contains(
            "id=" + QString::number(kServing) + " Exported 1 file(s) to " + mExport));
        QCOMPARE(prompts.informed, QStringList());
    }

    // The failing units: their rows show "QUEUED" again, their logs the failure.
    for (int id : {kRefusing, kSilent})
    {
        QVERIFY(Click(mVehicles, id, kVehicleDownload));
    }
    const QString refused = "id=" + QString::number(kRefusing) + " Status update: AUTHENTICATION FAILED";
    const QString silent = "id=" + QString::number(kSilent) + " Status update: AUTHENTICATION FAILED";
    QTRY_VERIFY_WITH_TIMEOUT(mVehicleLog->toPlainText().contains(refused), kDownloadMs);
    QTRY_VERIFY_WITH_TIMEOUT(mVehicleLog->toPlainText().contains(silent), kDownloadMs);
    for (int id : {kRefusing, kSilent})
    {
        QCOMPARE(Cell(mVehicles, id, kVehicleStatus), QString("QUEUED"));
        QVERIFY(!QDir(Folder("Vehicles", id)).exists() || Files(Folder("Vehicles", id), "*.ddd").isEmpty());
    }

    CloseWindow();
}

void EndToEnd::theAutoDownloadThreadDownloadsATickedVehicleByItself()
{
    // Long enough for the first list exchange to fill the tables.
    TheWorkerTimings().autoDownloadFirstWait = 6;
    TheWorkerTimings().autoDownloadPeriod = 3600;
    OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(mVehicles->rowCount(), 4, 30000);
    // The ticks of the last window were stored.
    QVERIFY(Ticked(mVehicles, kAutomatic, kVehicleAuto));
    QVERIFY(!Ticked(mVehicles, kServing, kVehicleAuto));

    QTRY_COMPARE_WITH_TIMEOUT(Cell(mVehicles, kAutomatic, kVehicleStatus), QString("DOWNLOAD COMPLETED"), kDownloadMs);
    QCOMPARE(Files(Folder("Vehicles", kAutomatic), "*.ddd").size(), 1);
    // Nothing else was fetched: the other rows are unticked or have nothing new.
    QCOMPARE(Files(Folder("Vehicles", kServing), "*.ddd").size(), 1);
    QCOMPARE(Files(Folder("Drivers", kDriver), "*.ddd").size(), 1);
    CloseWindow();
}

void EndToEnd::theDecoderRendersEveryDownloadedFile()
{
    QStringList seen;
    QDirIterator files(mData + "/ZolvexTacho/Downloads", {"*.ddd"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        const QString path = files.next();
        seen << QFileInfo(path).fileName();
        const ESMFile file(path);
        QVERIFY2(!file.blocks.isEmpty(), qPrintable(path));
        HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
        report << file;
        const QByteArray html = report.renderReport();
        QVERIFY2(html.contains("<html"), qPrintable(path));
        // Vehicle-unit days and the days of a card downloaded through the unit.
        QVERIFY2(html.contains("Activities on"), qPrintable(path));
        if (QFileInfo(path).fileName().startsWith("STD_"))
            QVERIFY2(html.contains("Card identification and card holder identification"), qPrintable(path));
    }
    QCOMPARE(seen.size(), 3); // two vehicles and one driver card
}

QTEST_MAIN(EndToEnd)
#include "EndToEndTest.moc"
