// The overview tables on a real window over a stand-in library: rows from
// events fired on other threads, real clicks on the row widgets, the file
// columns over a data folder of named files, exports and the worker threads.
#include <QElapsedTimer>
#include <QFileDialog>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "NoFreeDescriptors.h"
#include "ScriptedPrompts.h"
#include "TempFolder.h"
#include "downloadfiles.h"
#include "downloadrequest.h"
#include "localdays.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace fs = std::filesystem;

namespace
{
const char* const USER = "anna";

QTableWidget* Vehicles(ZolvexDesk& window)
{
    return window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
}

QTableWidget* Drivers(ZolvexDesk& window)
{
    return window.findChild<QTableWidget*>("tableWidgetOverviewDrivers");
}

// The log as plain text with the newest line on top, so a smaller index means a later entry.
QString VehicleLog(ZolvexDesk& window)
{
    return window.findChild<QTextEdit*>("textEditVehicleStatusLog")->toPlainText();
}

QString DriverLog(ZolvexDesk& window)
{
    return window.findChild<QTextEdit*>("textEditDriverStatusLog")->toPlainText();
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Sends a real click to a control drawn in a row, so the click takes the same way as a user's. The
// control's name is printed when the click fails.
void ClickCellWidget(QTableWidget* table, int row, int column, const char* name)
{
    QVERIFY2(ClickRowControl(table, row, column, QString::fromLatin1(name)), name);
}

// The temporary a copy into the folder left when it was killed: its process has ended.
std::string PlantKilledCopy(const std::string& folder)
{
    // The child exists to supply the number of a process that has ended. It leaves with _exit, so
    // none of the parent's exit handlers or buffered output run twice, and waitpid then collects
    // it, since an uncollected child would still count as existing.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // The name a copy has while it is being written: the final name, then the process number and a
    // counter, as in "STV_1_x.ddd.4711-0.part". The number tells a later clean-up that the writer
    // is gone.
    const std::string path = folder + "/.STV_1_x.ddd." + std::to_string(ended) + "-0.part";
    std::ofstream(path) << "cut";
    return path;
}

// Announces a vehicle through the listener interface, as the library does. VIN and plate are made
// from the id, VIN5 and P5 for id 5, so a cell can be traced to its vehicle. The CVehicle is a
// local, so the window cannot hold on to the pointer after the call.
void AddVehicle(ZolvexDesk& window, int id, const char* name, bool autoDownload = true, bool autoExport = true)
{
    CVehicle vehicle(id, name, std::string("VIN") + std::to_string(id), std::string("P") + std::to_string(id),
        CTime(2024, 3, 1, 9, 30, 0), autoDownload, autoExport, TACHO_VDO, false, CTime());
    static_cast<CFleetInterfaceListener&>(window).OnVehicleEntryAdded(&vehicle);
}

// Announces a driver in the same way. vehicleId is a text, as the driver's data holds it, and
// isDriver false makes the row a co-driver.
void AddDriver(ZolvexDesk& window, int id, const char* name, const char* vehicleId, bool isDriver,
    bool autoDownload = true)
{
    CDriver driver(id, name, "Smith", "CARD" + std::to_string(id), vehicleId, isDriver, CTime(), autoDownload, true);
    static_cast<CFleetInterfaceListener&>(window).OnDriverEntryAdded(&driver);
}

// Makes a file whose content is its own name, so a copy can be traced to its source after being
// renamed. ageDays sets the change time back, which is what the export's time limit looks at; the
// dates in the name are independent of it.
void Touch(const std::string& folder, const std::string& name, int ageDays = 0)
{
    fs::create_directories(folder);
    std::string path = folder + "/" + name;
    std::ofstream(path) << name;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays));
}

std::string Stamp(CTime time)
{
    return FormatTimestamp(time);
}

// A stand-in library with a signed-in user, so no settings dialog opens.
FakeFleet* NewFleet()
{
    FakeFleet* fleet = new FakeFleet;
    fleet->settings.SetZolvexUsername(USER);
    return fleet;
}

// Worker threads that never reach their first pass unless a test asks.
void IdleThreads()
{
    // The timings are one shared object for the whole program, so they are reset before being set.
    // Without that, a test would inherit the short waits of the one before it, and its threads
    // would start downloads and exports in the middle of its checks.
    WorkerTimings& timings = TheWorkerTimings();
    timings = WorkerTimings();
    timings.stepMs = 20;
    timings.autoDownloadFirstWait = 1000000;
    timings.autoExportFirstWait = 1000000;
}
} // namespace

// Tests the overview tables from the events of the library to the files on disk. Helpers announce
// vehicles and drivers as the library would; the window turns these events into rows through its
// event queue, so results are waited for with the QTRY macros. Clicks and worker threads lead to
// calls recorded by the FakeFleet, and to exported files. Before each test init quiets the worker
// threads and removes the download folder; tests that need the threads change the shared timings
// before they build a window, because the threads start with it.
class OverviewTablesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void cleanup() { prompts.reset(); }
    void init()
    {
        prompts = StartDeskTest();
        // Must come before a window is built, as its threads go by these timings.
        IdleThreads();
        // Removes the downloads of the test before; they would change dates, colours and download
        // periods here.
        fs::remove_all(DeskDataHome() + "/ZolvexTacho/Downloads");
    }

    void RowsFromOtherThreadsKeepTheOrderOfTheEvents()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        std::thread library([&] {
            for (int id = 1; id <= 20; ++id)
            {
                // For each id there are three events in a fixed order. The last one sets the
                // status, so column 9 must end as AUTHENTICATION SUCCEEDED and not as QUEUED.
                AddVehicle(window, id, "Truck");
                CDownloadJob job;
                job.SetStatus(STATUS_QUEUED);
                window.OnVehicleDownloadStatus(id, &job);
                window.OnAuthenticationSucceeded(id, DOWNLOAD_VEHICLE);
            }
            AddDriver(window, 7, "Anna", "3", false);
            CVehicle renamed(3, "Renamed", "VINX", "PX", CTime(), true, true, TACHO_VDO, false, CTime());
            window.OnVehicleEntryChanged(&renamed);
            // Null pointers from the library must be skipped without disturbing the events around
            // them.
            window.OnDriverEntryAdded(nullptr);
            window.OnVehicleDownloadStatus(3, nullptr);
        });
        // The GUI thread stands still until the other thread is done, so the events pile up in the
        // queue and are worked off together in the wait below.
        library.join();
        QTableWidget* vehicles = Vehicles(window);
        // The driver was announced after the twenty vehicles, so once its row exists the vehicle
        // rows must be there as well.
        QTRY_COMPARE(Drivers(window)->rowCount(), 1);
        QCOMPARE(vehicles->rowCount(), 20);
        for (int row = 0; row < 20; ++row)
        {
            QCOMPARE(Cell(vehicles, row, 0), QString::number(row + 1));
            QCOMPARE(Cell(vehicles, row, 9), QStringLiteral("AUTHENTICATION SUCCEEDED"));
        }
        QCOMPARE(Cell(vehicles, 2, 1), QStringLiteral("Renamed"));
        QCOMPARE(Cell(vehicles, 2, 2), QStringLiteral("VINX"));
        QCOMPARE(Cell(Drivers(window), 0, 5), QStringLiteral("Truck")); // looked up when the row was made
        QCOMPARE(Cell(Drivers(window), 0, 6), QStringLiteral("co-driver"));
        // The file columns are filled separately from the row, hence a wait of their own. "-"
        // means that there is no file.
        QTRY_COMPARE(Cell(vehicles, 0, 5), QStringLiteral("-"));
        QCOMPARE(Cell(vehicles, 0, 4), QStringLiteral("-"));
        // Without a file the end date has a red background, as for a download long overdue.
        QCOMPARE(vehicles->item(0, 5)->background().color(), QColor(255, 65, 65));
        QVERIFY(!vehicles->item(0, 0)->flags().testFlag(Qt::ItemIsEditable));
        // Every announcement asked for the details on the library's thread.
        QVERIFY(fleet->Calls().contains("RequestVehicleDetails 20"));
        QVERIFY(fleet->Calls().contains("RequestDriverDetails 7"));
        // The library's own values are not written back to its store.
        QVERIFY(!fleet->Calls().join(' ').contains("StoreVehicleVIN"));
        QVERIFY(!fleet->Calls().join(' ').contains("StoreVehicleLicensePlate"));
        // Any other change of a VIN or plate cell is stored for its row's vehicle.
        vehicles->item(4, 2)->setText("VINNEW");
        vehicles->item(5, 3)->setText("PNEW");
        vehicles->item(5, 1)->setText("NameNew");
        // Three cells were changed but two calls are expected: the name in column 1 is not stored.
        // Row 4 holds id 5 and row 5 id 6, so the calls must carry the ids of the rows and not
        // their positions.
        QCOMPARE(fleet->TakeCalls().filter("StoreVehicle"), QStringList({"StoreVehicleVIN 5 VINNEW", "StoreVehicleLicensePlate 6 PNEW"}));
        QTRY_VERIFY(VehicleLog(window).contains(", id=20 Status update: AUTHENTICATION SUCCEEDED"));
        // The first job status wrote into an empty cell: a change, so logged.
        QVERIFY(VehicleLog(window).contains(", id=1 Status update: QUEUED"));
    }

    void StatusLogsFollowWhatTheCellShows()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        AddVehicle(window, 5, "Truck");
        AddDriver(window, 9, "Bob", "5", true);
        CDownloadJob job;
        job.SetStatus(STATUS_DOWNLOADING);
        window.OnVehicleDownloadStatus(5, &job);
        // The same status again leaves the cell as it is, so it adds no line to the log.
        window.OnVehicleDownloadStatus(5, &job);
        // The event of a started download is logged even though the cell already shows
        // DOWNLOADING. Together with the first job status this makes the two lines counted below.
        window.OnRemoteDownloadStarted(5, DOWNLOAD_VEHICLE);
        window.OnAuthenticationFailed(5, DOWNLOAD_VEHICLE);
        // A failed job is shown as QUEUED, and this change is not logged: the log must hold no
        // QUEUED line at the end.
        job.SetStatus(STATUS_FAILED);
        window.OnVehicleDownloadStatus(5, &job);
        // The id exists, but as a vehicle. Ids are looked up among rows of the kind given, so
        // nothing is shown or logged.
        window.OnRemoteDownloadFailed(5, DOWNLOAD_DRIVER); // no driver 5
        window.OnRemoteDownloadCompleted(9, DOWNLOAD_DRIVER);
        window.OnVehicleNextDownloadTime(5, CTime(2024, 3, 16, 10, 0, 0));
        // No row has id 77; the event must leave neither a line nor a new row.
        window.OnVehicleNextDownloadTime(77, CTime(2024, 3, 16, 10, 0, 0));
        window.OnListTimeoutReached();
        QTRY_COMPARE(VehicleLog(window).count("Status update: DOWNLOADING"), 2);
        QTRY_VERIFY(VehicleLog(window).contains("retreiving list of users: timeout reached"));
        QTRY_VERIFY(VehicleLog(window).contains("New download scheduled on 16/03/24"));
        QTRY_COMPARE(DriverLog(window).count(", id=9 Status update: DOWNLOAD COMPLETED"), 1);
        QTableWidget* vehicles = Vehicles(window);
        QCOMPARE(Cell(vehicles, 0, 9), QStringLiteral("QUEUED"));
        QCOMPARE(Cell(Drivers(window), 0, 8), QStringLiteral("DOWNLOAD COMPLETED"));
        const QString log = VehicleLog(window);
        // Counted again after the other waits, so a third line that came late would be caught.
        QCOMPARE(log.count("Status update: DOWNLOADING"), 2); // one change, one event
        QCOMPARE(log.count("Status update: AUTHENTICATION FAILED"), 1);
        QCOMPARE(log.count("Status update: QUEUED"), 0);
        QCOMPARE(log.count("New download scheduled on 16/03/24"), 1);
        QVERIFY(log.contains(", id=5 New download scheduled on 16/03/24"));
        QVERIFY(!log.contains("id=77"));
        QVERIFY(!log.contains("DOWNLOAD FAILED"));
        QCOMPARE(DriverLog(window).count(", id=9 Status update: DOWNLOAD COMPLETED"), 1);
        QVERIFY(log.indexOf("AUTHENTICATION FAILED") < log.indexOf("Status update: DOWNLOADING")); // newest first
    }

    void RowButtonsAndBoxesReachTheLibrary()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        // The clicks below go to positions on screen, so the window has to be shown.
        window.show();
        AddVehicle(window, 17, "Truck");
        AddVehicle(window, 23, "Van", false, false);
        AddDriver(window, 41, "Anna", "17", true);
        AddDriver(window, 42, "Bob", "17", false);
        QTableWidget* vehicles = Vehicles(window);
        QTRY_COMPARE(Drivers(window)->rowCount(), 2);
        const CTime yesterday = CTime::GetCurrentTime() - CTimeSpan(86400);
        // The file ends the day before yesterday, which leaves exactly one full day to fetch.
        Touch(VehicleDownloadFolder(USER, 23), "STV_V_P_N_20240301000000_" + Stamp(yesterday - CTimeSpan(86400)) + ".ddd");
        fleet->TakeCalls();

        // Puts the current row elsewhere first, so the check below proves that the click moved it.
        vehicles->setCurrentCell(0, 1);
        ClickCellWidget(vehicles, 1, 12, "download_now");
        QCOMPARE(vehicles->currentRow(), 1);
        const QStringList calls = fleet->TakeCalls();
        QCOMPARE(calls.size(), 2);
        // The period runs over the whole of yesterday. If today is 10 March 2024, the file ends on
        // the 8th and the period is 20240309000000_20240309235959.
        const std::string day = Stamp(yesterday).substr(0, 8);
        const QString period = QString::fromStdString(day + "000000_" + day + "235959");
        QCOMPARE(calls[0], "ForceStartVehicleDownload 23 1|" + period + "|1|0|1|0|0");
        // After starting the download the window asks for the vehicle's details again, in that
        // order.
        QCOMPARE(calls[1], QStringLiteral("RequestVehicleDetails 23"));
        // A press let go outside its button clicks nothing.
        QTest::mousePress(vehicles->viewport(), Qt::LeftButton, Qt::NoModifier,
            vehicles->visualRect(vehicles->model()->index(0, 12)).center());
        QTest::mouseRelease(vehicles->viewport(), Qt::LeftButton, Qt::NoModifier,
            vehicles->visualRect(vehicles->model()->index(0, 3)).center());
        QVERIFY(fleet->TakeCalls().isEmpty());
        QCOMPARE(vehicles->currentRow(), 1);

        // Ticking a box stores the flag of its own row; the selection stays.
        QVERIFY(IsTicked(vehicles, 0, 10));
        QVERIFY(!IsTicked(vehicles, 1, 11));
        ClickCellWidget(vehicles, 0, 10, "auto_download");
        ClickCellWidget(vehicles, 1, 11, "auto_export");
        // The box clicked last is in row 1, but so was the current row before; the click in row 0
        // is the one that could have moved it.
        QCOMPARE(vehicles->currentRow(), 1);
        QVERIFY(!IsTicked(vehicles, 0, 10));
        QVERIFY(IsTicked(vehicles, 1, 11));
        QCOMPARE(RowControlsOf(vehicles, 12)->Caption(), QStringLiteral("Download now"));
        QCOMPARE(RowControlsOf(vehicles, 13)->Caption(), QStringLiteral("Export now"));
        QCOMPARE(RowControlsOf(Drivers(window), 11, "download_now")->Caption(), QStringLiteral("Download now"));
        QVERIFY(!RowControlsOf(vehicles, 9));
        QCOMPARE(fleet->TakeCalls(),
            QStringList({"StoreVehicleAutoDownloadState 17 0", "StoreVehicleAutoExportState 23 1"}));

        // The drivers' table is on the second tab and must be visible before it can be clicked.
        window.findChild<QTabWidget*>("tabWidgetMain")->setCurrentIndex(1);
        QTableWidget* drivers = Drivers(window);
        ClickCellWidget(drivers, 1, 11, "download_now");
        ClickCellWidget(drivers, 0, 11, "download_now");
        ClickCellWidget(drivers, 0, 9, "auto_download");
        ClickCellWidget(drivers, 1, 10, "auto_export");
        // The two commands differ in their last two fields: 1|0 for the row of a driver, 0|1 for
        // that of a co-driver. The rows are clicked out of order, so a command sent for the wrong
        // row shows.
        QCOMPARE(fleet->TakeCalls(), QStringList({"ForceStartDriverDownload 42 0|0|0|0|0|0|1",
                                         "RequestDriverDetails 42", "ForceStartDriverDownload 41 0|0|0|0|0|1|0",
                                         "RequestDriverDetails 41", "StoreDriverAutoDownloadState 41 0",
                                         "StoreDriverAutoExportState 42 0"}));
        QCOMPARE(drivers->currentRow(), 0);

        // Invoked by name there is no sender: nothing happens.
        QMetaObject::invokeMethod(&window, "OnButtonDownloadNowVehicles");
        QMetaObject::invokeMethod(&window, "OnCheckBoxAutoExportDrivers");
        QVERIFY(fleet->TakeCalls().isEmpty());
        QCOMPARE(window.GetVehicleNameById("23"), QStringLiteral("Van"));
        // An unknown id gives an empty name.
        QCOMPARE(window.GetVehicleNameById("99"), QString());
        QCOMPARE(window.GetDriverNameById("42"), QStringLiteral("Bob Smith"));
    }

    void FileColumnsShowTheDatesAndAgesOfTheFiles()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        const CTime now = CTime::GetCurrentTime();
        const std::string vehicleFolder = VehicleDownloadFolder(USER, 17);
        // The first file reaches from 70 to 60 days ago, the second from 40 to 28. The columns
        // take the earliest start and the latest end over both, so they show the dates of 70 and
        // 28 days ago.
        Touch(vehicleFolder, "STV_V_P_N_" + Stamp(now - CTimeSpan(70 * 86400)) + "_" + Stamp(now - CTimeSpan(60 * 86400)) + ".ddd");
        Touch(vehicleFolder, "STV_V_P_N_" + Stamp(now - CTimeSpan(40 * 86400)) + "_" + Stamp(now - CTimeSpan(28 * 86400 + 60)) + ".ddd");
        // The name ends in a letter where a digit belongs. Were it accepted, its year 2099 would
        // be the latest end.
        Touch(vehicleFolder, "STV_V_P_N_20990101000000_2099010100000X.ddd"); // no stamp
        // The extra 60 seconds put the age just beyond 14 full days, so the colour does not depend
        // on how long the test takes.
        Touch(DriverDownloadFolder(USER, 42), "STD_V_P_N_" + Stamp(now - CTimeSpan(14 * 86400 + 60)) + ".ddd");
        AddVehicle(window, 17, "Truck");
        AddVehicle(window, 18, "Empty");
        AddDriver(window, 42, "Bob", "17", true);
        QTRY_COMPARE(Drivers(window)->rowCount(), 1);
        QTableWidget* vehicles = Vehicles(window);
        QTRY_COMPARE(Cell(Drivers(window), 0, 7), FormatDate(now - CTimeSpan(14 * 86400 + 60)));
        QCOMPARE(Cell(vehicles, 0, 4), FormatDate(now - CTimeSpan(70 * 86400)));
        QCOMPARE(Cell(vehicles, 0, 5), FormatDate(now - CTimeSpan(28 * 86400 + 60)));
        // The background tells the age: yellow here for 28 days. The driver's file of 14 days is
        // already orange below, so drivers have shorter limits than vehicles.
        QCOMPARE(vehicles->item(0, 5)->background().color(), QColor(250, 235, 150));
        QCOMPARE(Cell(vehicles, 1, 5), QStringLiteral("-"));
        QCOMPARE(vehicles->item(1, 5)->background().color(), QColor(255, 65, 65));
        // Only the end date is coloured; the start date of the row without files keeps its plain
        // background.
        QCOMPARE(vehicles->item(1, 4)->background().style(), Qt::NoBrush);
        QCOMPARE(Cell(Drivers(window), 0, 7), FormatDate(now - CTimeSpan(14 * 86400 + 60)));
        QCOMPARE(Drivers(window)->item(0, 7)->background().color(), QColor(255, 190, 65));

        // A completed download refreshes the row; a second row of the id is the one refreshed.
        Touch(vehicleFolder, "STV_V_P_N_" + Stamp(now - CTimeSpan(3 * 86400)) + "_" + Stamp(now - CTimeSpan(86400)) + ".ddd");
        // Id 17 now has two rows, 0 and 2. The status goes to the first of them and the file
        // columns to the last, so row 0 keeps its old end date.
        AddVehicle(window, 17, "Twice");
        window.OnRemoteDownloadCompleted(17, DOWNLOAD_VEHICLE);
        QTRY_COMPARE(Cell(vehicles, 0, 9), QStringLiteral("DOWNLOAD COMPLETED"));
        QTRY_COMPARE(Cell(vehicles, 2, 5), FormatDate(now - CTimeSpan(86400)));
        QCOMPARE(vehicles->item(2, 5)->background().color(), QColor(255, 255, 255));
        QCOMPARE(Cell(vehicles, 0, 5), FormatDate(now - CTimeSpan(28 * 86400 + 60)));
    }

    void StampsAheadOfTheClockCountAsNone()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        const CTime now = CTime::GetCurrentTime();
        const CTime yearAhead = now + CTimeSpan(365 * 86400LL);
        // Vehicle 17 and driver 42 were fetched once more under a clock a year ahead.
        Touch(VehicleDownloadFolder(USER, 17), "STV_V_P_N_" + Stamp(now - CTimeSpan(40 * 86400)) + "_" + Stamp(now - CTimeSpan(30 * 86400)) + ".ddd");
        Touch(VehicleDownloadFolder(USER, 17), "STV_V_P_N_" + Stamp(yearAhead - CTimeSpan(86400)) + "_" + Stamp(yearAhead) + ".ddd");
        Touch(DriverDownloadFolder(USER, 42), "STD_V_P_N_" + Stamp(now - CTimeSpan(8 * 86400)) + ".ddd");
        Touch(DriverDownloadFolder(USER, 42), "STD_V_P_N_" + Stamp(yearAhead) + ".ddd");
        // Vehicle 18 ends 20 hours ahead, as after a correction of the clock: that counts.
        Touch(VehicleDownloadFolder(USER, 18), "STV_V_P_N_" + Stamp(now - CTimeSpan(86400)) + "_" + Stamp(now + CTimeSpan(20 * 3600)) + ".ddd");
        AddVehicle(window, 17, "Truck");
        AddVehicle(window, 18, "Van");
        AddDriver(window, 42, "Bob", "17", true);
        QTRY_COMPARE(Drivers(window)->rowCount(), 1);
        QTableWidget* vehicles = Vehicles(window);
        // The colours are those of the files before: 30 and 8 days old.
        QTRY_COMPARE(Cell(Drivers(window), 0, 7), FormatDate(yearAhead));
        QTRY_COMPARE(Cell(vehicles, 0, 5), FormatDate(yearAhead));
        QCOMPARE(vehicles->item(0, 5)->background().color(), QColor(250, 235, 150));
        QCOMPARE(Drivers(window)->item(0, 7)->background().color(), QColor(250, 235, 150));

        // The period starts on the day after the last counted file and ends one second before
        // today. If today is 31 March 2024, the file ended on 1 March and the period is
        // 20240302000000_20240330235959.
        const std::string period = FormatTimestamp(StartOfLocalDay(now - CTimeSpan(30 * 86400), 1)) + "_" +
            FormatTimestamp(StartOfLocalDay(now) - CTimeSpan(1));
        QCOMPARE(window.BuildActivityPeriod(17, USER, false), period);
        // Asked a second time on purpose, as are the driver and the export below: each answer must
        // stay the same, while the log tells the reason once.
        QCOMPARE(window.BuildActivityPeriod(17, USER, true), period);
        // "0" stands for nothing to download. An end less than a day ahead is still counted, so
        // vehicle 18 is up to date.
        QCOMPARE(window.BuildActivityPeriod(18, USER, false), std::string("0"));
        QVERIFY(window.DriverNeedsDownload(42, USER));
        QVERIFY(window.DriverNeedsDownload(42, USER));
        CAppSettings settings;
        settings.SetAutoExportTrigger("00000000");
        settings.SetAutoExportLastTime(Stamp(yearAhead));
        // A last export stamped a year ahead is not counted, so the export is due; otherwise it
        // would stay off until that date came.
        QVERIFY(window.IsAutoExportDue(&settings));
        QVERIFY(window.IsAutoExportDue(&settings));
        // 20 hours ahead is within the one day allowed, so this stamp counts and the export has
        // been done.
        settings.SetAutoExportLastTime(Stamp(now + CTimeSpan(20 * 3600)));
        QVERIFY(!window.IsAutoExportDue(&settings));

        // Each is told once; the marks come after everything logged above.
        window.AddVehicleLog("mark");
        window.AddDriverLog("mark");
        QTRY_VERIFY(VehicleLog(window).contains(" mark") && DriverLog(window).contains(" mark"));
        const QString told = QString(", more than a day ahead of the clock: it is not counted");
        // Two lines in the vehicles' log, for vehicle 17 and for the export stamp, and one in the
        // drivers' log for driver 42.
        QCOMPARE(VehicleLog(window).count(told), 2);
        QVERIFY(VehicleLog(window).contains(QString(", id=17 The newest download file ends %1").arg(yearAhead.Format("%Y/%m/%d-%H:%M:%S").c_str())));
        QVERIFY(VehicleLog(window).contains(" The last auto-export was stamped "));
        QCOMPARE(DriverLog(window).count(told), 1);
        QVERIFY(DriverLog(window).contains(", id=42 The newest download file ends "));
    }

    void AFolderThatCannotBeListedKeepsItsRowAndAsksForNothing()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        QTableWidget* vehicles = Vehicles(window);
        const CTime now = CTime::GetCurrentTime();
        const CTime ended = now - CTimeSpan(3 * 86400);
        const std::string file = "STV_V_P_N_" + Stamp(ended - CTimeSpan(86400)) + "_" + Stamp(ended) + ".ddd";
        const std::string known = VehicleDownloadFolder(USER, 17);
        // Both vehicles have a readable file at first. The row of 17 is filled while its folder
        // can be read; that of 18 is made when no folder can be opened.
        const std::string neverRead = VehicleDownloadFolder(USER, 18);
        const std::string card = DriverDownloadFolder(USER, 42);
        Touch(known, file);
        Touch(neverRead, file);
        Touch(card, "STD_V_P_N_" + Stamp(now - CTimeSpan(3 * 86400)) + ".ddd");
        AddVehicle(window, 17, "Known");
        QTRY_COMPARE(Cell(vehicles, 0, 5), FormatDate(ended));
        const QColor white(255, 255, 255);
        QCOMPARE(vehicles->item(0, 5)->background().color(), white);
        // A file more, so the folder is listed again; then no descriptor is left.
        Touch(known, "STV_V_P_N_" + Stamp(now - CTimeSpan(86400)) + "_" + Stamp(now - CTimeSpan(3600)) + ".ddd");
        const QString unreadable = QString::fromStdString(" The download folder " + known + " cannot be read");
        {
            // Takes the file descriptors left to the process, so opening a folder fails while this
            // object holds them. It is a failure that has nothing to do with the folder's own
            // rights or contents.
            NoFreeDescriptors none;
            window.UpdateVehicleFileColumns(17);
            AddVehicle(window, 18, "Never read");
            QTRY_VERIFY(VehicleLog(window).contains(QString::fromStdString(" The download folder " + neverRead)));
            QTRY_VERIFY(VehicleLog(window).contains(unreadable));
            // The automatic pass asks for nothing: not the whole span of a vehicle without files.
            QCOMPARE(window.BuildActivityPeriod(17, USER, false), std::string("0"));
            QCOMPARE(window.BuildVehicleDownloadType(18, USER, false), std::string(NOTHING_TO_DOWNLOAD));
            QVERIFY(!window.DriverNeedsDownload(42, USER));
            window.OnAutoDownloadVehicle(17);
            // Gives the descriptors back before the block ends, so the checks that follow run in a
            // normal process.
            none.Release();
        }
        // The row keeps what was last known; the row never read says so.
        QCOMPARE(Cell(vehicles, 0, 5), FormatDate(ended));
        QCOMPARE(vehicles->item(0, 5)->background().color(), white);
        QTRY_COMPARE(vehicles->rowCount(), 2);
        QTRY_COMPARE(Cell(vehicles, 1, 5), QStringLiteral("cannot be read"));
        QCOMPARE(Cell(vehicles, 1, 4), QStringLiteral("cannot be read"));
        // Neither OnAutoDownloadVehicle nor the rows led to a download being started.
        QVERIFY(fleet->Calls().filter("ForceStartVehicleDownload").isEmpty());
        // Told once for each folder, with the cause.
        window.AddVehicleLog("mark");
        window.AddDriverLog("mark");
        QTRY_VERIFY(VehicleLog(window).contains(" mark") && DriverLog(window).contains(" mark"));
        // The folder was looked at several times without success, yet there is one line for it.
        QCOMPARE(VehicleLog(window).count(unreadable), 1);
        QVERIFY(VehicleLog(window).contains(unreadable + " (Too many open files)"));
        QCOMPARE(DriverLog(window).count(QString::fromStdString(" The download folder " + card + " cannot be read")),
                 1);

        // Readable again, with its change time the same: the next look reads the files.
        window.UpdateVehicleFileColumns(17);
        window.UpdateVehicleFileColumns(18);
        QTRY_COMPARE(Cell(vehicles, 0, 5), FormatDate(now - CTimeSpan(3600)));
        QTRY_COMPARE(Cell(vehicles, 1, 5), FormatDate(ended));
        QCOMPARE(Cell(vehicles, 1, 4), FormatDate(ended - CTimeSpan(86400)));
        // The same question as in the block above now gives true, since the file of three days ago
        // can be read.
        QVERIFY(window.DriverNeedsDownload(42, USER));
    }

    void FilesAddedByOtherMeansShowAtTheNextRefresh()
    {
        FakeFleet* fleet = NewFleet();
        ZolvexDesk window(fleet);
        QTableWidget* vehicles = Vehicles(window);
        const CTime now = CTime::GetCurrentTime();
        // Names a file that covers two days and ends the given number of days ago: file(1) reaches
        // from three days ago to yesterday.
        auto file = [&](int endDaysAgo) {
            return "STV_V_P_N_" + Stamp(now - CTimeSpan((endDaysAgo + 2) * 86400)) + "_" +
                Stamp(now - CTimeSpan(endDaysAgo * 86400)) + ".ddd";
        };
        const std::string folder = VehicleDownloadFolder(USER, 19);
        Touch(folder, file(40));
        AddVehicle(window, 18, "Empty");
        AddVehicle(window, 19, "Copied");
        QTRY_COMPARE(Cell(vehicles, 1, 5), FormatDate(now - CTimeSpan(40 * 86400)));
        QCOMPARE(Cell(vehicles, 0, 5), QStringLiteral("-"));

        // Copied in within the same moment the folder was read: seen at the next refresh.
        Touch(folder, file(30));
        // Stands for a refresh of the row here. The file did not come from this download; the
        // refresh has to look at the folder itself.
        window.OnRemoteDownloadCompleted(19, DOWNLOAD_VEHICLE);
        QTRY_COMPARE(Cell(vehicles, 1, 5), FormatDate(now - CTimeSpan(30 * 86400)));
        // A folder that appeared since.
        Touch(VehicleDownloadFolder(USER, 18), file(1));
        // A failed download refreshes the row as well.
        window.OnRemoteDownloadFailed(18, DOWNLOAD_VEHICLE);
        QTRY_COMPARE(Cell(vehicles, 0, 5), FormatDate(now - CTimeSpan(86400)));
        QCOMPARE(Cell(vehicles, 0, 4), FormatDate(now - CTimeSpan(3 * 86400)));
        // Long settled, then one more file: the folder's change is seen.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        // Setting the folder's change time back an hour makes it look long unchanged, so what is
        // read next may be kept. Adding a file then moves the time on, which must lead to a new
        // reading.
        fs::last_write_time(folder, old);
        window.OnRemoteDownloadCompleted(19, DOWNLOAD_VEHICLE);
        // Gives the refresh time to read the folder in its old state before the next file is
        // added.
        QTest::qWait(50);
        Touch(folder, file(20));
        window.OnRemoteDownloadCompleted(19, DOWNLOAD_VEHICLE);
        QTRY_COMPARE(Cell(vehicles, 1, 5), FormatDate(now - CTimeSpan(20 * 86400)));
        // A file removed by hand goes from the columns too.
        fs::remove(folder + "/" + file(20));
        window.OnRemoteDownloadCompleted(19, DOWNLOAD_VEHICLE);
        // With the newest file gone, the end falls back to that of 30 days ago.
        QTRY_COMPARE(Cell(vehicles, 1, 5), FormatDate(now - CTimeSpan(30 * 86400)));
    }

    void ExportNowCopiesIntoTheChosenFolder()
    {
        TempFolder target;
        FakeFleet* fleet = NewFleet();
        fleet->settings.SetAutoExportPath("/start/here");
        fleet->settings.SetExportTimeLimit(true);
        // With a limit of 60 days, the file changed 59 days ago is exported and the one of 61 days
        // is left out. The dates in the names play no part in this.
        fleet->settings.SetExportTimeLimitDays(60);
        ZolvexDesk window(fleet);
        window.show();
        const std::string folder = VehicleDownloadFolder(USER, 17);
        Touch(folder, "STV_V_P_N_20240301000000_20240331125959.ddd", 59);
        Touch(folder, "STV_V_P_N_20240201000000_20240229125959.ddd", 61);
        AddVehicle(window, 17, "Truck");
        QTRY_COMPARE(Vehicles(window)->rowCount(), 1);

        ClickCellWidget(Vehicles(window), 0, 13, "export_now"); // cancelled chooser: nothing
        QCOMPARE(prompts->asked, QStringList({"Export vehicle file(s)"}));
        // The chooser starts in the stored auto-export folder.
        QCOMPARE(prompts->startFolders, QStringList({"/start/here"}));
        prompts->folder = QString::fromStdString(target.Path());
        const std::string killed = PlantKilledCopy(target.Path());
        ClickCellWidget(Vehicles(window), 0, 13, "export_now");
        QTRY_VERIFY(!fs::exists(killed)); // cleared beside the export, once
        QTRY_VERIFY(VehicleLog(window).contains(", id=17 Exported "));
        std::vector<std::string> copied;
        for (const auto& entry : fs::directory_iterator(target.Path()))
            copied.push_back(entry.path().filename().string());
        QCOMPARE(copied.size(), size_t(1));
        // The export puts the id after the first part of the name, so files of several vehicles
        // can share one folder.
        QCOMPARE(QString::fromStdString(copied[0]), QStringLiteral("STV_17_V_P_N_20240301000000_20240331125959.ddd"));
        struct stat info {};
        QCOMPARE(::stat((target.Path() + "/" + copied[0]).c_str(), &info), 0);
        // The copy can be read and written by its owner and by nobody else.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        std::ifstream in(target.Path() + "/" + copied[0]);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Touch wrote the source's name into the file, so this proves which file was copied.
        QCOMPARE(QString::fromStdString(content), QStringLiteral("STV_V_P_N_20240301000000_20240331125959.ddd"));
        QTRY_VERIFY(VehicleLog(window).contains(
            QString(", id=17 Exported 1 file(s) to %1").arg(QString::fromStdString(target.Path()))));
        // Success is reported in the log alone, with no message box to click away.
        QVERIFY(prompts->informed.isEmpty());

        // Into a folder that has gone: the log says so, still without a message box.
        prompts->folder = QString::fromStdString(target.Path() + "/gone");
        ClickCellWidget(Vehicles(window), 0, 13, "export_now");
        QTRY_VERIFY(VehicleLog(window).contains(
            QString(", id=17 Could not export to %1/gone: the folder does not exist").arg(QString::fromStdString(target.Path()))));
        // The export thread posts its lines one by one.
        QTRY_VERIFY(VehicleLog(window).contains(", id=17 Exported 0 file(s) to "));
        QVERIFY(prompts->informed.isEmpty());
    }

    // A second "Export now" right after the first, into a folder of many
    // names whose clean-up is still reading it, and the window's end right
    // after a third: each export copies its row's files off the window's
    // thread, the clean-up serves both, and the end waits for neither; a
    // copy stopped by the end leaves nothing under its name.
    void ExportNowTwiceAndTheEndRightAfter()
    {
        TempFolder target;
        // So many names keep the clean-up busy reading the folder while the second click comes.
        for (int n = 0; n < 20000; ++n)
            std::ofstream(target.Path() + "/STV_9_x_" + std::to_string(n) + ".ddd");
        const std::string killed = PlantKilledCopy(target.Path());
        prompts->folder = QString::fromStdString(target.Path());
        // Held by pointer, so the test can end the window at a moment of its choice.
        auto window = std::make_unique<ZolvexDesk>(NewFleet());
        window->show();
        Touch(VehicleDownloadFolder(USER, 17), "STV_V_P_N_20240301000000_20240331125959.ddd");
        Touch(VehicleDownloadFolder(USER, 18), "STV_W_Q_M_20240301000000_20240331125959.ddd");
        AddVehicle(*window, 17, "Truck");
        AddVehicle(*window, 18, "Van");
        QTRY_COMPARE(Vehicles(*window)->rowCount(), 2);
        ClickCellWidget(Vehicles(*window), 0, 13, "export_now");
        ClickCellWidget(Vehicles(*window), 1, 13, "export_now");
        // The part of the log line that both exports share; the id in front of it tells them
        // apart.
        const QString done = QString(" Exported 1 file(s) to %1").arg(QString::fromStdString(target.Path()));
        QTRY_VERIFY(VehicleLog(*window).contains(", id=17" + done));
        QTRY_VERIFY(VehicleLog(*window).contains(", id=18" + done));
        QVERIFY(fs::exists(target.Path() + "/STV_17_V_P_N_20240301000000_20240331125959.ddd"));
        QVERIFY(fs::exists(target.Path() + "/STV_18_W_Q_M_20240301000000_20240331125959.ddd"));
        // The clean-up may outlast the copies, so its result is checked after the background work
        // has ended.
        QTRY_VERIFY(window->ExportsIdle());
        QVERIFY(!fs::exists(killed));

        const std::string big = "STV_V_P_N_20240401000000_20240430125959.ddd";
        // 8 << 20 bytes are 8 MiB, enough for the window's end to come while the file is still
        // being copied.
        std::ofstream(VehicleDownloadFolder(USER, 17) + "/" + big) << std::string(8 << 20, 'x');
        PlantKilledCopy(target.Path());
        ClickCellWidget(Vehicles(*window), 0, 13, "export_now");
        window.reset();
        const std::string copy = target.Path() + "/STV_17_V_P_N_20240401000000_20240430125959.ddd";
        // The copy gets its final name when it is complete, so it is either absent or has the full
        // size.
        QVERIFY(!fs::exists(copy) || fs::file_size(copy) == (8u << 20));
        // Looks for temporaries with the number of this process. The planted one has another
        // number and may still be there, as the clean-up can be cut short too.
        for (const auto& entry : fs::directory_iterator(target.Path()))
            QVERIFY2(entry.path().filename().string().find(".ddd." + std::to_string(::getpid()) + "-") ==
                         std::string::npos,
                entry.path().c_str());
    }

    // The real chooser opens in the folder above the auto-export folder, with
    // that folder selected: it need not read the folder's many copies.
    void ExportNowChooserOpensAboveTheAutoExportFolder()
    {
        TempFolder top;
        const std::string exports = top.Path() + "/exports";
        Touch(exports, "STV_9_x_20240301000000_20240331125959.ddd");
        FakeFleet* fleet = NewFleet();
        fleet->settings.SetAutoExportPath(exports);
        ZolvexDesk window(fleet);
        window.show();
        Touch(VehicleDownloadFolder(USER, 17), "STV_V_P_N_20240301000000_20240331125959.ddd");
        AddVehicle(window, 17, "Truck");
        QTRY_COMPARE(Vehicles(window)->rowCount(), 1);
        // Takes the scripted answers away, so the real file dialog opens and its state can be
        // read.
        Prompts::SetAnswerer(nullptr);
        QString shown, selected;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            shown = dialog->directory().absolutePath();
            selected = dialog->selectedFiles().value(0);
            // accept is protected in QFileDialog but public in QDialog. The call through the base
            // is virtual and still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        });
        ClickCellWidget(Vehicles(window), 0, 13, "export_now");
        // Puts the scripted answers back before the checks, so a failing one does not leave later
        // prompts without them.
        Prompts::SetAnswerer(prompts.get());
        QCOMPARE(shown, QString::fromStdString(top.Path()));
        QCOMPARE(selected, QString::fromStdString(exports));
        QTRY_VERIFY(VehicleLog(window).contains(
            QString(", id=17 Exported 1 file(s) to %1").arg(QString::fromStdString(exports))));
        QVERIFY(fs::exists(exports + "/STV_17_V_P_N_20240301000000_20240331125959.ddd"));
    }

    // An export folder that takes no copies keeps the stamp back: each check
    // looks at that folder alone, and the log says why once. A row that
    // cannot be exported whole costs only itself: the rest is stamped, and
    // that row is tried again alone after a pause.
    void AnAutoExportThatCopiesLessIsTriedAgain()
    {
        TempFolder exports;
        const std::string vehicleFolder = VehicleDownloadFolder(USER, 17);
        Touch(vehicleFolder, "STV_V_P_N_20240301000000_20240302000000.ddd");
        // Its export name is one the file system cannot take, with no
        // fleet part the export could cut.
        const std::string tooLong = "STV_a_" + std::string(245, 'x') + ".ddd";
        const std::string missing = exports.Path() + "/later";
        const std::string full = exports.Path() + "/full";
        fs::create_directory(full);
        WorkerTimings& timings = TheWorkerTimings();
        // Short steps, a period of 0 and short pauses between retries put many checks into the 200
        // ms waited below. The download thread stays idle.
        timings.stepMs = 10;
        timings.autoDownloadFirstWait = 1000000;
        timings.autoExportFirstWait = 1; // the row is in the table by then
        timings.autoExportPeriod = 0;
        timings.autoExportRetryPauses = {30, 30, 30};
        // One entry for each kind of failure: the export folder, the log line that names the
        // cause, whether the stamp is set in spite of it, how the cause is removed, and the line
        // that must follow.
        struct
        {
            std::string path;
            QString says;
            bool rowsStamped;
            std::function<void()> mend;
            QString mended;
        } cases[] = {
            {missing, QString(" Could not export to %1: the folder does not exist").arg(QString::fromStdString(missing)),
                false, [&] { fs::create_directory(missing); }, QString(" Auto-export done in %1").arg(QString::fromStdString(missing))},
            {full,
                QString("id=17 Could not export %1 to %2: File name too long")
                    .arg(QString::fromStdString(tooLong), QString::fromStdString(full)),
                true, [&] { fs::remove(vehicleFolder + "/" + tooLong); },
                QString("id=17 Exported 0 file(s) to %1: the export is whole again").arg(QString::fromStdString(full))},
        };
        for (const auto& c : cases)
        {
            // The long name is added for the second case alone, as it would spoil the first. It
            // has 6 + 245 + 4 = 255 characters, the most a file name may have on common Linux file
            // systems; the id and its underscore in the export name make 258.
            if (&c == &cases[1])
                Touch(vehicleFolder, tooLong);
            FakeFleet* fleet = NewFleet();
            fleet->settings.SetAutoExportPath(c.path);
            fleet->settings.SetAutoExportTrigger("00000000");
            fleet->settings.SetExportTimeLimit(false);
            ZolvexDesk window(fleet);
            AddVehicle(window, 17, "Truck");
            auto lastExport = [fleet] { return std::unique_ptr<CAppSettings>(fleet->GetAppSettings())->GetAutoExportLastTime(); };
            QTRY_VERIFY2(VehicleLog(window).contains(c.says), qPrintable(VehicleLog(window)));
            QTRY_VERIFY(VehicleLog(window).contains(
                QString(" Auto-export to %1 not complete: 1 problem(s); it is tried again").arg(QString::fromStdString(c.path))));
            QTest::qWait(200); // many checks, and retries
            // The cause is told once and the start is told once, however many checks found the
            // same state.
            QCOMPARE(VehicleLog(window).count(c.says), 1);
            QCOMPARE(VehicleLog(window).count("Start auto-export"), 1);
            QVERIFY(!VehicleLog(window).contains("Auto-export done in"));
            // A missing folder leaves the stamp empty, so the whole export is still due. The file
            // with the long name costs only its own row, so the stamp is set.
            QCOMPARE(lastExport().empty(), !c.rowsStamped);
            QVERIFY(prompts->informed.isEmpty());

            // Once mended, a later check exports what was missed.
            c.mend();
            // In the first case the stamp appears once the folder exists. In the second it was
            // there before, and the line waited for next tells that the row was exported again.
            QTRY_VERIFY(!lastExport().empty());
            QTRY_VERIFY2(VehicleLog(window).contains(c.mended), qPrintable(VehicleLog(window)));
            QVERIFY(fs::exists(c.path + "/STV_17_V_P_N_20240301000000_20240302000000.ddd"));
            // Exactly one file: no second copy from the retries and no temporary left over.
            QCOMPARE(std::distance(fs::directory_iterator(c.path), fs::directory_iterator()), 1);
        }
    }

    void WorkerThreadsDownloadAndExportTheTickedRows()
    {
        TempFolder exports;
        FakeFleet* fleet = NewFleet();
        fleet->settings.SetAutoExportPath(exports.Path());
        fleet->settings.SetAutoExportTrigger("00000000");
        fleet->settings.SetExportTimeLimit(false);
        const CTime now = CTime::GetCurrentTime();
        // Exported today already: not due until the rows below are in the
        // tables, or a first pass could find them empty and use up the trigger.
        fleet->settings.SetAutoExportLastTime(Stamp(now));
        // Vehicle 17 fetched up to yesterday: nothing new. Vehicle 23 has no file.
        Touch(VehicleDownloadFolder(USER, 17), "STV_V_P_N_20240301000000_" + Stamp(now - CTimeSpan(86400)) + ".ddd");
        Touch(VehicleDownloadFolder(USER, 23), "STV_V_P_N_20240301000000_20240302000000.ddd");
        fs::remove_all(VehicleDownloadFolder(USER, 23));
        // Driver 41 has a file from an hour ago and needs nothing. The file of driver 42 is a day
        // old, so a download is expected for that row.
        Touch(DriverDownloadFolder(USER, 41), "STD_V_P_N_" + Stamp(now - CTimeSpan(3600)) + ".ddd");
        Touch(DriverDownloadFolder(USER, 42), "STD_V_P_N_" + Stamp(now - CTimeSpan(86400)) + ".ddd");
        const std::string killed = PlantKilledCopy(exports.Path());

        WorkerTimings& timings = TheWorkerTimings();
        timings.stepMs = 10;
        timings.autoDownloadFirstWait = 1;
        timings.autoExportFirstWait = 1;
        // Passes repeat: the rows reach the tables through the window's queue,
        // so a first pass on a slow machine may still find them empty.
        timings.autoDownloadPeriod = 1;
        timings.autoExportPeriod = 1;
        QElapsedTimer clock;
        {
            ZolvexDesk window(fleet);
            AddVehicle(window, 17, "Truck");
            AddVehicle(window, 23, "Van");
            AddVehicle(window, 24, "Unticked", false, false);
            AddDriver(window, 41, "Anna", "17", true);
            AddDriver(window, 42, "Bob", "17", false);
            AddDriver(window, 43, "Carl", "17", true, false);
            QTRY_VERIFY(fleet->Calls().contains("RequestDriverDetails 42"));
            // The driver rows come last, so with all three present the tables are complete.
            QTRY_COMPARE(Drivers(window)->rowCount(), 3);
            {
                // Clearing the stamp makes the export due, and it is done now that the rows exist.
                // It goes through a copy and SetAppSettings because the export thread uses the
                // settings at the same time.
                std::unique_ptr<CAppSettings> due(fleet->GetAppSettings());
                due->SetAutoExportLastTime("");
                fleet->SetAppSettings(due.get());
            }
            // Read through a copy: the auto-export thread writes the settings.
            auto lastExport = [fleet] { return std::unique_ptr<CAppSettings>(fleet->GetAppSettings())->GetAutoExportLastTime(); };
            QTRY_VERIFY(!lastExport().empty());
            // The download pass runs on its own thread: wait for its last ticked row.
            QTRY_VERIFY_WITH_TIMEOUT(fleet->Calls().join(' ').contains("ForceStartVehicleDownload 23 1|"), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(fleet->Calls().contains("ForceStartDriverDownload 42 0|0|0|0|0|0|1"), 20000);
            // Taken after the last expected download was seen, so the rows that must not appear
            // have had their turn in the same pass.
            const QStringList calls = fleet->Calls();
            // Vehicle 17 is ticked but up to date, while 24 is not ticked at all; neither may be
            // asked for.
            QVERIFY(!calls.join(' ').contains("ForceStartVehicleDownload 17"));
            QVERIFY(!calls.join(' ').contains("ForceStartVehicleDownload 24"));
            QVERIFY(calls.join(' ').contains("ForceStartVehicleDownload 23 1|"));
            QVERIFY(!calls.join(' ').contains("ForceStartDriverDownload 41"));
            QVERIFY(calls.contains("ForceStartDriverDownload 42 0|0|0|0|0|0|1"));
            QVERIFY(!calls.join(' ').contains("ForceStartDriverDownload 43"));
            QVERIFY(fs::exists(exports.Path() + "/STD_42_V_P_N_" + Stamp(now - CTimeSpan(86400)) + ".ddd"));
            // Being up to date keeps driver 41 from a download but not from the export.
            QVERIFY(fs::exists(exports.Path() + "/STD_41_V_P_N_" + Stamp(now - CTimeSpan(3600)) + ".ddd"));
            QTRY_VERIFY(!fs::exists(killed));
            QTRY_VERIFY(VehicleLog(window).contains(
                QString(" Auto-export done in %1").arg(QString::fromStdString(exports.Path()))));
            QVERIFY(VehicleLog(window).contains(" Start auto-export to "));
            QTRY_VERIFY(DriverLog(window).contains(" Auto-export done in "));
            // The stamp keeps the next due test false: one export per trigger.
            const int exportsSoFar = VehicleLog(window).count("Start auto-export");
            QTest::qWait(100);
            QCOMPARE(VehicleLog(window).count("Start auto-export"), exportsSoFar);
            // The last statement of the block, so the time measured is that of the window's
            // destructor, which has to end the threads.
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 1000, "the window waited too long for its threads");
    }

    void AnAutoExportWithNoFolderCopiesNothingAndKeepsNoStamp()
    {
        FakeFleet* fleet = NewFleet();
        fleet->settings.SetAutoExportTrigger("00000000");
        // Without the time limit the age of a file cannot be the reason for it not being exported.
        fleet->settings.SetExportTimeLimit(false);
        const CTime now = CTime::GetCurrentTime();
        Touch(DriverDownloadFolder(USER, 41), "STD_V_P_N_" + Stamp(now - CTimeSpan(3600)) + ".ddd");

        WorkerTimings& timings = TheWorkerTimings();
        timings.stepMs = 10;
        timings.autoDownloadFirstWait = 1000000;
        timings.autoExportFirstWait = 1;
        timings.autoExportPeriod = 1;
        ZolvexDesk window(fleet);
        AddDriver(window, 41, "Anna", "17", true);
        auto lastExport = [fleet] { return std::unique_ptr<CAppSettings>(fleet->GetAppSettings())->GetAutoExportLastTime(); };
        QTRY_VERIFY(VehicleLog(window).contains(" No auto-export folder is set: nothing is exported"));
        // Long enough for many checks; the line about the missing folder must still stand there
        // once.
        QTest::qWait(200);
        QCOMPARE(VehicleLog(window).count("No auto-export folder is set"), 1);
        QVERIFY(!VehicleLog(window).contains("Start auto-export"));
        QVERIFY(!DriverLog(window).contains("Start auto-export"));
        // A stamp here would mark the trigger as used, and the folder chosen below would stay
        // empty until the next one.
        QVERIFY(lastExport().empty());

        // A folder chosen later the same day still gets this trigger's export.
        TempFolder exports;
        std::unique_ptr<CAppSettings> chosen(fleet->GetAppSettings());
        chosen->SetAutoExportPath(exports.Path());
        // Stored while the window is open: the running thread must pick up the new folder at its
        // next check.
        fleet->SetAppSettings(chosen.get());
        QTRY_VERIFY(!lastExport().empty());
        QVERIFY(fs::exists(exports.Path() + "/STD_41_V_P_N_" + Stamp(now - CTimeSpan(3600)) + ".ddd"));
        QTRY_VERIFY(DriverLog(window).contains(QString(" Auto-export done in %1").arg(QString::fromStdString(exports.Path()))));
    }

    void ThreadsEndPromptlyWhileWaitingForTheGuiThread()
    {
        WorkerTimings& timings = TheWorkerTimings();
        // A thread that slept through a whole step would need up to a second to end. The limit of
        // 500 ms below therefore proves that the threads are woken as soon as they are told to
        // stop.
        timings.stepMs = 1000;
        timings.autoDownloadFirstWait = 0;
        timings.autoExportFirstWait = 0;
        FakeFleet* fleet = NewFleet();
        fleet->settings.SetAutoExportTrigger("000000");
        QElapsedTimer clock;
        {
            // The event loop never runs: both threads wait for their rows.
            ZolvexDesk window(fleet);
            // Lets both threads start and reach their wait without running the event loop that
            // would answer them.
            QThread::msleep(50);
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 500, "the threads did not see the cleared flag at once");
    }

    // With ZOLVEX_SCREENSHOTS naming a folder, writes both tables with a few
    // rows as PNG files there (run on a real X server to look at them).
    void ScreenshotsOfBothTables()
    {
        const QString folder = qEnvironmentVariable("ZOLVEX_SCREENSHOTS");
        // Reports the test as skipped in an ordinary run, since it is meant for looking at the
        // pictures and compares little.
        if (folder.isEmpty())
            QSKIP("ZOLVEX_SCREENSHOTS is not set");
        FakeFleet* fleet = NewFleet();
        ZolvexDesk desk(fleet);
        for (int id = 101; id <= 104; ++id)
        {
            // id % 2 ticks the download box for odd ids alone, so both states are in the picture.
            CVehicle vehicle(id, "Actros " + std::to_string(id), "WDB9634031L100" + std::to_string(id),
                "ZX-" + std::to_string(id) + "-A", CTime(2024, 3, 1, 9, 30, 0), id % 2, true, TACHO_VDO, false, CTime());
            desk.OnVehicleEntryAdded(&vehicle);
            // The drivers get the ids 11 to 14 and refer to the vehicles 101 to 104, so their
            // vehicle column is filled.
            CDriver driver(id - 90, "Erika", "Mustermann", "DF000000000011" + std::to_string(id - 100), std::to_string(id),
                id % 2, CTime(), true, id % 2);
            desk.OnDriverEntryAdded(&driver);
            desk.OnAuthenticationSucceeded(id, DOWNLOAD_VEHICLE);
            desk.OnAuthenticationSucceeded(id - 90, DOWNLOAD_DRIVER);
        }
        desk.show();
        QTRY_COMPARE(desk.ui.tableWidgetOverviewDrivers->rowCount(), 4);
        desk.ui.tableWidgetOverviewVehicles->setCurrentCell(1, 1);
        // Gives the window time to lay out and paint its rows before it is grabbed.
        QTest::qWait(200);
        QVERIFY(desk.grab().save(folder + "/vehicles.png"));
        // The largest value of the scroll bar is the width that does not fit, 0 when the whole
        // table is visible.
        qInfo("vehicles table: %d pixels beyond the window", desk.ui.tableWidgetOverviewVehicles->horizontalScrollBar()->maximum());
        desk.ui.tabWidgetMain->setCurrentIndex(1);
        desk.ui.tableWidgetOverviewDrivers->setCurrentCell(2, 1);
        QTest::qWait(200);
        QVERIFY(desk.grab().save(folder + "/drivers.png"));
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

QTEST_MAIN(OverviewTablesTest)
#include "OverviewTablesTest.moc"
