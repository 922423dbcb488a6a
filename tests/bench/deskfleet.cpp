// The main window with a fleet of 10,000 vehicles and 10,000 drivers, fed
// through the library front's events from a library-like thread, as the
// real front raises them (every announcement asks for the details, which
// report the entry, its next download and its job again). Measured on the
// real window (offscreen, shown at 1280 x 1024): the time from the first
// event until both tables show every row with its status, the longest time
// the GUI thread did not answer (the lateness of a 10 ms timer), the same
// during a later exchange that changes every entry, a burst of status events
// for every row and a download started with a click on "Download now", then
// the time the window takes to close, and the program's peak memory.
// Run: scripts/build.sh bench && build/bench/bin/bench_deskfleet
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DeskBench.h"
#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "downloadfiles.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
constexpr int kFleet = 10000;
const char* const kUser = "bench";

long PeakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void Report(const char* phase, double seconds, const StallMeter& meter)
{
    std::printf("| %s | %.2f s | %.0f ms |\n", phase, seconds, meter.WorstMs());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    DeskDataHome();
    QApplication app(argc, argv);
    WorkerTimings& timings = TheWorkerTimings();
    timings.autoDownloadFirstWait = 1000000;
    timings.autoExportFirstWait = 1000000;
    ScriptedPrompts prompts;

    auto* fleet = new FakeFleet;
    fleet->settings.SetZolvexUsername(kUser);
    auto window = std::make_unique<ZolvexDesk>(fleet);
    ZolvexDesk* desk = window.get();
    // The details of an entry, reported again on the asking thread, as the library does.
    CDownloadJob queued;
    queued.SetStatus(STATUS_QUEUED);
    fleet->onVehicleDetails = [desk, &queued](int id) {
        CVehicle vehicle(id, "Truck " + std::to_string(id), "WDB96340310" + std::to_string(100000 + id),
            "ZX-" + std::to_string(id), CTime(2024, 3, 1, 9, 30, 0), true, true, TACHO_VDO, false, CTime());
        desk->OnVehicleEntryChanged(&vehicle);
        desk->OnVehicleNextDownloadTime(id, CTime::GetCurrentTime() + CTimeSpan(86400));
        desk->OnVehicleDownloadStatus(id, &queued);
    };
    fleet->onDriverDetails = [desk, &queued](int id) {
        CDriver driver(id, "Erika", "Driver " + std::to_string(id), "DF0000000" + std::to_string(1000000 + id),
            std::to_string(id), id % 2, CTime(), true, true);
        desk->OnDriverEntryChanged(&driver);
        desk->OnDriverDownloadStatus(id, &queued);
    };
    desk->resize(1280, 1024);
    desk->show();
    QTableWidget* vehicles = desk->ui.tableWidgetOverviewVehicles;
    QTableWidget* drivers = desk->ui.tableWidgetOverviewDrivers;
    QCoreApplication::processEvents();

    StallMeter meter;
    std::printf("| phase | time | longest stall |\n|---|---|---|\n");

    // The first exchange: every vehicle and driver announced.
    meter.Start();
    std::thread lists([desk] {
        for (int id = 1; id <= kFleet; ++id)
        {
            CVehicle vehicle(id, "Truck " + std::to_string(id), "WDB96340310" + std::to_string(100000 + id),
                "ZX-" + std::to_string(id), CTime(2024, 3, 1, 9, 30, 0), true, true, TACHO_VDO, false, CTime());
            desk->OnVehicleEntryAdded(&vehicle);
        }
        for (int id = 1; id <= kFleet; ++id)
        {
            CDriver driver(id, "Erika", "Driver " + std::to_string(id), "DF0000000" + std::to_string(1000000 + id),
                std::to_string(id), id % 2, CTime(), true, true);
            desk->OnDriverEntryAdded(&driver);
        }
    });
    double seconds = RunUntil([&] {
        return vehicles->rowCount() == kFleet && drivers->rowCount() == kFleet &&
               Text(vehicles, kFleet - 1, 9) == "QUEUED" && Text(drivers, kFleet - 1, 8) == "QUEUED";
    });
    lists.join();
    Report("first exchange: both tables filled", seconds, meter);

    // A later exchange in which every entry changed.
    meter.Start();
    std::thread later([desk] {
        for (int id = 1; id <= kFleet; ++id)
        {
            CVehicle vehicle(id, "Renamed " + std::to_string(id), "WDB96340310" + std::to_string(100000 + id),
                "ZX-" + std::to_string(id), CTime(2024, 3, 1, 9, 30, 0), true, true, TACHO_VDO, false, CTime());
            desk->OnVehicleEntryChanged(&vehicle);
        }
        for (int id = 1; id <= kFleet; ++id)
        {
            CDriver driver(id, "Erika", "Changed " + std::to_string(id), "DF0000000" + std::to_string(1000000 + id),
                std::to_string(kFleet + 1 - id), id % 2, CTime(), true, true);
            desk->OnDriverEntryChanged(&driver);
        }
    });
    seconds = RunUntil([&] {
        return Text(vehicles, kFleet - 1, 1) == QString("Renamed %1").arg(kFleet) &&
               Text(drivers, kFleet - 1, 2) == QString("Changed %1").arg(kFleet);
    });
    later.join();
    Report("later exchange, every entry changed", seconds, meter);

    // Status events for every row: authenticated, downloading, completed (with the file columns).
    meter.Start();
    std::thread burst([desk] {
        for (Download_Type type : {DOWNLOAD_VEHICLE, DOWNLOAD_DRIVER})
            for (int id = 1; id <= kFleet; ++id)
            {
                desk->OnAuthenticationSucceeded(id, type);
                desk->OnRemoteDownloadStarted(id, type);
                desk->OnRemoteDownloadCompleted(id, type);
            }
    });
    seconds = RunUntil([&] {
        return Text(vehicles, kFleet - 1, 9) == "DOWNLOAD COMPLETED" && Text(drivers, kFleet - 1, 8) == "DOWNLOAD COMPLETED";
    });
    burst.join();
    Report("status burst, 3 events for every row", seconds, meter);

    // A download: "Download now" clicked in a row far down, its events, its file.
    meter.Start();
    const int row = kFleet / 2, id = row + 1;
    desk->ui.tabWidgetMain->setCurrentIndex(0);
    ClickRowControl(vehicles, row, 12, "download_now");
    std::thread download([desk, id] {
        const std::string folder = VehicleDownloadFolder(kUser, id);
        std::filesystem::create_directories(folder);
        const std::string end = FormatTimestamp(CTime::GetCurrentTime());
        CDownloadJob job;
        for (int status : {STATUS_QUEUED, STATUS_AUTHENTICATING})
        {
            job.SetStatus(static_cast<Download_Status>(status));
            desk->OnVehicleDownloadStatus(id, &job);
        }
        desk->OnAuthenticationSucceeded(id, DOWNLOAD_VEHICLE);
        desk->OnRemoteDownloadAccessGranted(id, DOWNLOAD_VEHICLE);
        desk->OnRemoteDownloadStarted(id, DOWNLOAD_VEHICLE);
        std::ofstream(folder + "/STV_V_P_N_20240301000000_" + end + ".ddd") << "file";
        desk->OnRemoteDownloadCompleted(id, DOWNLOAD_VEHICLE);
        job.SetStatus(STATUS_DOWNLOAD_COMPLETED);
        desk->OnVehicleDownloadStatus(id, &job);
    });
    seconds = RunUntil([&] { return Text(vehicles, row, 5) != "-" && !Text(vehicles, row, 5).isEmpty(); });
    download.join();
    Report("download of one vehicle after a click", seconds, meter);
    if (!fleet->Calls().join(' ').contains(QString("ForceStartVehicleDownload %1 ").arg(id)))
        std::printf("the click started no download\n");

    // Closing, with a burst still queued.
    for (int i = 1; i <= kFleet; ++i)
        desk->OnRemoteDownloadStarted(i, DOWNLOAD_VEHICLE);
    QElapsedTimer clock;
    clock.start();
    window.reset();
    std::printf("| closing the window | %.2f s | |\n", double(clock.nsecsElapsed()) / 1e9);
    std::printf("\npeak memory of the program: %.0f MB\n", double(PeakMemoryKb()) / 1024.0);
    return 0;
}
