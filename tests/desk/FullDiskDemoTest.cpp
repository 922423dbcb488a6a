// A full disk in the real window on the real library, against the
// demonstration fleet (simulated fleet server, vehicle units and the virtual
// company card behind the real pcscd), which runs as a program of its own:
// the data folder is a small file system of this test's own (a tmpfs in a
// mount namespace of its own), filled up while the fleet is shown. No download starts and no
// authentication reaches a unit; the window says so once; once there is room
// the queued download runs by itself. No empty partial file is left. A
// download folder that turns read-only (a read-only mount over it) is
// stopped before the card alike, and told once with its folder.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "DeskTestSupport.h"
#include "FillUp.h"
#include "fleet/FleetTimings.h"
#include "model/DataFolder.h"
#include "OwnMounts.h"
#include "platform/Files.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const int kVehicle = 101; // a unit that serves its data

// Why the test cannot have its own small file system, or empty when it has one.
std::string gNoFileSystem;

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

int CountOf(const QString& text, const QString& part)
{
    return text.count(part);
}

std::vector<std::string> PartialFiles(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().extension() == ".partial_ddd")
            found.push_back(it->path().string());
    return found;
}
// A folder made and mounted read-only over itself, as a share that turns
// read-only; empty, or why not.
std::string MakeReadOnly(const std::string& folder)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return made.message();
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::strerror(errno);
    return std::string();
}

// Writable again, then unmounted.
bool EndReadOnly(const std::string& folder)
{
    const bool writable = ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
    ::umount2(folder.c_str(), MNT_DETACH);
    return writable;
}
} // namespace

// The window as a user starts it on the demonstration fleet, whose user is
// prepared: no settings dialog may come.
struct ShownWindow
{
    std::unique_ptr<ScriptedPrompts> prompts = StartDeskTest();
    bool askedForSettings = false;
    std::unique_ptr<ZolvexDesk> window;
};

std::unique_ptr<ShownWindow> ShowWindow()
{
    auto shown = std::make_unique<ShownWindow>();
    bool* asked = &shown->askedForSettings;
    WhenModal<QDialog>([asked](QDialog* dialog) {
        *asked = true;
        dialog->reject();
    }, 50);
    shown->window = std::make_unique<ZolvexDesk>();
    shown->window->show();
    return shown;
}

class FullDiskDemoTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!gNoFileSystem.empty())
            QSKIP(gNoFileSystem.c_str());
        // No automatic pass may take the company card meanwhile, and the
        // operation thread looks often.
        TheWorkerTimings().autoDownloadFirstWait = 1000000;
        TheWorkerTimings().autoExportFirstWait = 1000000;
        SFleetTimings timings = GetFleetTimings();
        timings.operationPollMs = 100;
        timings.folderRetryMs = 2000;
        SetFleetTimings(timings);
        const QString binaries = qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/";
        readyFile = QString::fromStdString(DeskDataHome()) + "/demo-ready";
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(binaries + "zolvex-demo-fleet", {"--prepare-user", "--ready-file", readyFile, "--minutes", "10"});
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

    void AFullDiskStopsDownloadsBeforeTheCardAndTheyGoOnOnceThereIsRoom()
    {
        auto shown = ShowWindow();
        QVERIFY(!shown->askedForSettings);
        ZolvexDesk& window = *shown->window;
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTextEdit* log = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
        const int row = RowOf(vehicles, kVehicle);
        // The disk fills while the program runs.
        const std::string filler = GetDataFolder() + "/filler";
        QVERIFY(FillUp(filler));
        QVERIFY(ClickRowControl(vehicles, row, 12, "download_now"));

        const QString full = QStringLiteral("The disk is full: the data folder ");
        QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->currentMessage().startsWith(full), 20000);
        QVERIFY(window.statusBar()->currentMessage().endsWith("Downloads wait until there is room."));
        QTRY_VERIFY(log->toPlainText().contains(full));
        // Many looks of the operation thread later: still said once, the
        // download still queued, and no unit asked for the card.
        QTest::qWait(1500);
        QCOMPARE(CountOf(log->toPlainText(), full), 1);
        QCOMPARE(CountOf(window.findChild<QTextEdit*>("textEditDriverStatusLog")->toPlainText(), full), 1);
        QCOMPARE(Cell(vehicles, row, 9), QStringLiteral("QUEUED"));
        output += demo.readAll();
        QVERIFY2(!output.contains("authentication started"), output.constData());
        QVERIFY(shown->prompts->informed.isEmpty());

        // Room again: the queued download runs by itself.
        QVERIFY(DeleteFilePath(filler));
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("There is room on the disk again: downloads go on."), 20000);
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Cell(vehicles, row, 9), QStringLiteral("DOWNLOAD COMPLETED"), 180000);
        QTRY_VERIFY_WITH_TIMEOUT((output += demo.readAll()).contains("authentication started"), 20000);
        QCOMPARE(CountOf(log->toPlainText(), full), 1);
        QVERIFY(PartialFiles(GetDataFolder() + "/Downloads").empty());
        QVERIFY(!ListFolder(GetDataFolder() + "/Downloads/demo/Vehicles/" + std::to_string(kVehicle), "*.ddd").empty());
    }

    // The user's download folder turns read-only, as a network share can:
    // the company card is not used, the window says once which folder and
    // why, and once it can be written the download runs by itself.
    void AReadOnlyDownloadFolderStopsDownloadsBeforeTheCardAndTheyGoOnOnceWritable()
    {
        const int vehicle = 102; // a unit that serves its data; this test's own
        auto shown = ShowWindow();
        QVERIFY(!shown->askedForSettings);
        ZolvexDesk& window = *shown->window;
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTextEdit* log = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, vehicle) >= 0, 60000);
        const int row = RowOf(vehicles, vehicle);
        const std::string folder = GetDataFolder() + "/Downloads/demo";
        const std::string why = MakeReadOnly(folder);
        QVERIFY2(why.empty(), why.c_str());
        output += demo.readAll();
        const int seen = output.size();
        QVERIFY(ClickRowControl(vehicles, row, 12, "download_now"));

        const QString notice = QStringLiteral("The download folder %1 is read-only ").arg(QString::fromStdString(folder));
        QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->currentMessage().startsWith(notice), 20000);
        const QString message = window.statusBar()->currentMessage();
        QVERIFY2(message.contains("(Read-only file system). Downloads wait until it can be written."),
            qPrintable(message));
        QTRY_VERIFY(log->toPlainText().contains(message));
        QTest::qWait(2500);
        QCOMPARE(CountOf(log->toPlainText(), notice), 1);
        QCOMPARE(Cell(vehicles, row, 9), QStringLiteral("QUEUED"));
        output += demo.readAll();
        QVERIFY2(!output.mid(seen).contains("authentication started"), output.mid(seen).constData());
        QVERIFY(shown->prompts->informed.isEmpty());

        QVERIFY(EndReadOnly(folder));
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("The folders can be written again: downloads go on."),
            20000);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(vehicles, row, 9), QStringLiteral("DOWNLOAD COMPLETED"), 60000);
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT((output += demo.readAll()).mid(seen).contains("ZX-102-B: company-card authentication started"),
            20000);
        QCOMPARE(CountOf(log->toPlainText(), notice), 1);
        QVERIFY(!ListFolder(folder + "/Vehicles/" + std::to_string(vehicle), "*.ddd").empty());
    }

    // One vehicle's own folder is read-only: only that vehicle waits, its
    // notice on the status line while it waits and gone once it went on.
    void AVehicleWhoseOwnFolderIsReadOnlyWaitsWithItsNoticeShown()
    {
        auto shown = ShowWindow();
        QVERIFY(!shown->askedForSettings);
        ZolvexDesk& window = *shown->window;
        QTableWidget* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTextEdit* log = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(vehicles, kVehicle) >= 0, 60000);
        const int row = RowOf(vehicles, kVehicle);
        const std::string folder = GetDataFolder() + "/Downloads/demo/Vehicles/" + std::to_string(kVehicle);
        const std::string why = MakeReadOnly(folder);
        QVERIFY2(why.empty(), why.c_str());
        const int files = static_cast<int>(ListFolder(folder, "*.ddd").size());
        QVERIFY(ClickRowControl(vehicles, row, 12, "download_now"));

        const QString notice = QStringLiteral("The download folder %1 is read-only (Read-only file system). Its "
                                              "download waits until it can be written.")
                                   .arg(QString::fromStdString(folder));
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), notice, 20000);
        QTest::qWait(1500);
        QCOMPARE(window.statusBar()->currentMessage(), notice);
        QCOMPARE(CountOf(log->toPlainText(), notice), 1);
        QCOMPARE(Cell(vehicles, row, 9), QStringLiteral("QUEUED"));

        QVERIFY(EndReadOnly(folder));
        QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->currentMessage().isEmpty(), 20000);
        QVERIFY(log->toPlainText().contains(" can be written again: its download goes on."));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(vehicles, row, 9), QStringLiteral("DOWNLOAD COMPLETED"), 60000);
        QCOMPARE(static_cast<int>(ListFolder(folder, "*.ddd").size()), files + 1);
    }

private:
    QProcess demo;
    QString readyFile;
    QByteArray output;
};

// The data folder becomes a small file system of this process's own, made
// before any thread starts (a mount namespace is per process).
int main(int argc, char** argv)
{
    const std::string data = DeskDataHome() + "/ZolvexTacho";
    gNoFileSystem = OwnMountsBelow(data);
    if (gNoFileSystem.empty() &&
        (::mkdir(data.c_str(), 0700) != 0 || ::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0))
        gNoFileSystem = std::string("no small file system: ") + std::strerror(errno);
    QApplication app(argc, argv);
    FullDiskDemoTest test;
    const int result = QTest::qExec(&test, argc, argv);
    ::umount2(data.c_str(), MNT_DETACH);
    return result;
}

#include "FullDiskDemoTest.moc"
