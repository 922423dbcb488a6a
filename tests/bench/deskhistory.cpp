// The main window over an office's history of download files: a weekly
// download of every vehicle and a daily one of every driver card for a
// year (names as the download writer makes them, a few bytes each), and an
// auto-export folder holding the copies of all but the newest file of each.
// Each figure is printed beside its floor, measured in the same run.
//
//   bench_deskhistory generate DIR VEHICLES DRIVERS [DAYS]
//   bench_deskhistory run DIR VEHICLES DRIVERS [quick]
//
// "run" measures: a plain walk over the names of the download folders
// (cold and warm cache), the start until both tables show every row with
// its file columns (cold and warm), the longest wait of the GUI thread and
// the total of its waits over 100 ms, the CPU of one automatic download
// pass with nothing new, the automatic export pass beside the floor of
// reading its sources and copying what is new, and "Export now": the time
// until the folder chooser has read the folder it shows, the longest wait
// of the window meanwhile and the memory it took, also (unless quick) with
// the chooser opened in the export folder itself; then, with the export
// folder's copies out of the cache, a second "Export now" right after the
// first and the end of the program right after an export, each with the
// GUI's longest wait. The cold figures need
// root (the page cache is dropped); without it they are warm and say so.
// Build: scripts/build.sh bench bench_deskhistory
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTableWidget>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeskBench.h"
#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "downloadfiles.h"
#include "exportfiles.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "platform/Files.h"
#include "prompts.h"
#include "ScriptedPrompts.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
const char* const kUser = "bench";

std::string Vin(int id)
{
    return "WDB96340310" + std::to_string(100000 + id);
}

std::string Plate(int id)
{
    return "ZX-" + std::to_string(id);
}

std::string VehicleName(int id)
{
    return "Truck " + std::to_string(id);
}

std::string DriverName(int id)
{
    return "Erika Driver " + std::to_string(id);
}

// One file, a few bytes, owner-only, as the writer leaves it.
void WriteSmall(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAllToDescriptor(fd, content.data(), content.size()))
    {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

void MakeFolders(const std::string& path)
{
    std::filesystem::create_directories(path);
}

int Generate(const std::string& dir, int vehicles, int drivers, int days)
{
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string exports = JoinPath(dir, "exports");
    MakeFolders(exports);
    const CTime now = CTime::GetCurrentTime();
    long files = 0, copies = 0;
    auto write = [&](const std::string& folder, const std::string& name, int id, bool newest) {
        WriteSmall(JoinPath(folder, name), name);
        ++files;
        if (!newest)
        {
            WriteSmall(JoinPath(exports, ExportName(name, std::to_string(id), false)), name);
            ++copies;
        }
    };
    for (int id = 1; id <= vehicles; ++id)
    {
        const std::string folder = VehicleDownloadFolder(kUser, id);
        MakeFolders(folder);
        // Weekly, each covering the week before; the newest ended yesterday.
        for (int week = days / 7; week >= 1; --week)
        {
            const CTime end = now - CTimeSpan((7LL * (week - 1) + 1) * 86400);
            const CTime start = end - CTimeSpan(7LL * 86400 - 1);
            write(folder,
                "STV_" + Vin(id) + "_" + Plate(id) + "_" + VehicleName(id) + "_" + FormatTimestamp(start) + "_" +
                    FormatTimestamp(end) + ".ddd",
                id, week == 1);
        }
    }
    for (int id = 1; id <= drivers; ++id)
    {
        const std::string folder = DriverDownloadFolder(kUser, id);
        MakeFolders(folder);
        for (int day = days; day >= 1; --day)
            write(folder, "STD__" + DriverName(id) + "__" + FormatTimestamp(now - CTimeSpan(day * 86400LL)) + ".ddd",
                id, day == 1);
    }
    ::sync();
    std::printf("%ld download files, %ld export copies in %s\n", files, copies, dir.c_str());
    return 0;
}

double Now(clockid_t clock = CLOCK_MONOTONIC)
{
    struct timespec now {};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool coldPossible = false;

// Empties the page cache so that the next look reads from the disk.
void DropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3" << std::endl;
    coldPossible = bool(drop);
}

// The floor: the names of every download folder, and nothing else.
double NamesWalk(int vehicles, int drivers, long* names = nullptr)
{
    const double start = Now();
    long count = 0;
    auto walk = [&](const std::string& folder) {
        if (DIR* listing = ::opendir(folder.c_str()))
        {
            while (::readdir(listing))
                ++count;
            ::closedir(listing);
        }
    };
    for (int id = 1; id <= vehicles; ++id)
        walk(VehicleDownloadFolder(kUser, id));
    for (int id = 1; id <= drivers; ++id)
        walk(DriverDownloadFolder(kUser, id));
    if (names)
        *names = count;
    return Now() - start;
}

long MemoryKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

struct StartFigures
{
    double seconds = 0;
    double worstMs = 0;
    double over100 = 0;
};

// A window fed every row from a library-like thread, until every row shows its file columns.
StartFigures Start(std::unique_ptr<ZolvexDesk>& window, int vehicles, int drivers)
{
    auto* fleet = new FakeFleet;
    fleet->settings.SetZolvexUsername(kUser);
    window = std::make_unique<ZolvexDesk>(fleet);
    ZolvexDesk* desk = window.get();
    desk->resize(1280, 1024);
    desk->show();
    QCoreApplication::processEvents();
    QTableWidget* vehicleTable = desk->ui.tableWidgetOverviewVehicles;
    QTableWidget* driverTable = desk->ui.tableWidgetOverviewDrivers;
    StallMeter meter;
    meter.Start();
    const double start = Now();
    std::thread lists([desk, vehicles, drivers] {
        for (int id = 1; id <= vehicles; ++id)
        {
            CVehicle vehicle(id, VehicleName(id), Vin(id), Plate(id), CTime(2024, 3, 1, 9, 30, 0), true, true,
                TACHO_VDO, false, CTime());
            desk->OnVehicleEntryAdded(&vehicle);
        }
        for (int id = 1; id <= drivers; ++id)
        {
            CDriver driver(id, "Erika", "Driver " + std::to_string(id), "DF0000000" + std::to_string(1000000 + id),
                std::to_string(id), true, CTime(), true, true);
            desk->OnDriverEntryAdded(&driver);
        }
    });
    // Every row's file column written; rows come in order, and so do their stamps.
    auto shown = [&](QTableWidget* table, int rows, int column) {
        if (table->rowCount() != rows)
            return false;
        for (int row = rows - 1; row >= 0 && row >= rows - 3; --row)
            if (Text(table, row, column).isEmpty())
                return false;
        return rows == 0 || !Text(table, 0, column).isEmpty();
    };
    RunUntil([&] { return shown(vehicleTable, vehicles, 5) && shown(driverTable, drivers, 7); }, 600000);
    StartFigures figures;
    figures.seconds = Now() - start;
    lists.join();
    figures.worstMs = meter.WorstMs();
    figures.over100 = meter.Over100S();
    int empty = 0;
    for (int row = 0; row < vehicles; ++row)
        empty += Text(vehicleTable, row, 5).isEmpty() || Text(vehicleTable, row, 5) == "-";
    for (int row = 0; row < drivers; ++row)
        empty += Text(driverTable, row, 7).isEmpty() || Text(driverTable, row, 7) == "-";
    if (empty)
        std::printf("(%d rows without their file columns)\n", empty);
    return figures;
}

// The reads of one automatic download pass in which nothing came: each
// ticked row's newest file, as the pass asks for it.
double DownloadPassCpu(ZolvexDesk* desk, int vehicles, int drivers)
{
    const double start = Now(CLOCK_PROCESS_CPUTIME_ID);
    int due = 0;
    for (int id = 1; id <= vehicles; ++id)
        due += desk->BuildVehicleDownloadType(id, kUser, false) != NOTHING_TO_DOWNLOAD;
    for (int id = 1; id <= drivers; ++id)
        due += desk->DriverNeedsDownload(id, kUser);
    (void)due;
    return Now(CLOCK_PROCESS_CPUTIME_ID) - start;
}

// The floor of an export pass: the names of its sources and the copies of
// what is new, into a folder of its own.
double ExportFloor(const std::string& dir, int vehicles, int drivers, long* copied)
{
    const std::string floorFolder = JoinPath(dir, "export-floor");
    std::filesystem::remove_all(floorFolder);
    MakeFolders(floorFolder);
    const double start = Now();
    long count = 0;
    auto copyNewest = [&](const std::string& folder, int id) {
        std::string newest;
        ForEachFolderEntry(folder, "*.ddd", [&](const char* name, EPathKind) {
            if (TimestampFromFileName(name) > TimestampFromFileName(newest))
                newest = name;
        });
        // What is new: the newest file of each folder, whatever an earlier run copied.
        if (!newest.empty())
            ::unlink(JoinPath(JoinPath(dir, "exports"), ExportName(newest, std::to_string(id), false)).c_str());
        if (!newest.empty() &&
            CopyFilePath(JoinPath(folder, newest), JoinPath(floorFolder, ExportName(newest, std::to_string(id), false)),
                true, 0600, {}, false))
            ++count;
    };
    for (int id = 1; id <= vehicles; ++id)
        copyNewest(VehicleDownloadFolder(kUser, id), id);
    for (int id = 1; id <= drivers; ++id)
        copyNewest(DriverDownloadFolder(kUser, id), id);
    const double seconds = Now() - start;
    std::filesystem::remove_all(floorFolder);
    *copied = count;
    return seconds;
}

// The automatic export pass of every row into the export folder.
double ExportPass(ZolvexDesk* desk, const QString& exports, int vehicles, int drivers, long* copied)
{
    const double start = Now();
    RemoveStaleCopies(exports.toStdString());
    long count = 0;
    for (int id = 1; id <= vehicles; ++id)
        count += desk->OnAutoExportVehicle(id, exports).copied;
    for (int id = 1; id <= drivers; ++id)
        count += desk->OnAutoExportDriver(id, exports).copied;
    *copied = count;
    return Now() - start;
}

struct ChooserFigures
{
    double usable = 0;
    double worstMs = 0;
    double memoryMb = 0;
    bool loaded = false;
};

// The real folder chooser on the export folder, as "Export now" opens it
// (fromAbove) or in that folder itself: the time until it has read the
// folder it shows, the window's longest wait meanwhile, the memory it took.
ChooserFigures Chooser(ZolvexDesk* desk, const QString& exports, bool fromAbove)
{
    ChooserFigures figures;
    StallMeter meter;
    const long before = MemoryKb("VmRSS:");
    const double start = Now();
    bool done = false;
    std::function<void()> look;
    look = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
        {
            QTimer::singleShot(5, look);
            return;
        }
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QString shown = dialog->directory().absolutePath();
        const auto finish = [&, dialog] {
            if (done)
                return;
            done = true;
            figures.usable = Now() - start;
            figures.loaded = true;
            // Give it a moment more, as a user would look before choosing.
            QTimer::singleShot(200, dialog, [&, dialog] {
                figures.memoryMb = double(MemoryKb("VmRSS:") - before) / 1024.0;
                dialog->reject();
            });
        };
        if (!model)
        {
            finish();
            return;
        }
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, [=](const QString& path) {
            if (QDir(path) == QDir(shown))
                finish();
        });
        // Already read before the connection was made.
        QTimer::singleShot(0, dialog, [=] {
            const QModelIndex index = model->index(shown);
            if (index.isValid() && !model->canFetchMore(index) && model->rowCount(index) > 0)
                finish();
        });
        // Never more than a few minutes.
        QTimer::singleShot(600000, dialog, [=] { finish(); });
    };
    meter.Start();
    QTimer::singleShot(0, look);
    Prompts::ChooseFolder(desk, QStringLiteral("Export vehicle file(s)"), exports, true, fromAbove);
    figures.worstMs = meter.WorstMs();
    return figures;
}

// Takes the vehicle's copies out of the export folder, so "Export now" has
// every file of it to copy.
void RemoveCopies(const QString& exports, int id)
{
    const std::string folder = VehicleDownloadFolder(kUser, id);
    for (const std::string& name : ListFolder(folder, "*.ddd"))
        ::unlink(JoinPath(exports.toStdString(), ExportName(name, std::to_string(id), false)).c_str());
}

struct ExportNowFigures
{
    double seconds = 0; // until the window has done everything asked
    double worstMs = 0;
};

// "Export now" of the vehicles' rows right after one another into the export
// folder, its stale-copy clean-up starting cold; the time until the copies
// and the clean-up are done, and the window's longest wait meanwhile.
ExportNowFigures ExportNowTwice(ZolvexDesk* desk, const QString& exports, int first, int second)
{
    QTableWidget* table = desk->ui.tableWidgetOverviewVehicles;
    ScriptedPrompts prompts;
    prompts.folder = exports;
    RemoveCopies(exports, first);
    RemoveCopies(exports, second);
    DropCaches();
    StallMeter meter;
    meter.Start();
    const double start = Now();
    ClickRowControl(table, first - 1, 13, "export_now");
    ClickRowControl(table, second - 1, 13, "export_now");
    RunUntil([desk] { return desk->ExportsIdle(); }, 600000);
    ExportNowFigures figures;
    figures.seconds = Now() - start;
    figures.worstMs = meter.WorstMs();
    return figures;
}

// The end of the program right after "Export now": the time the window's
// destruction takes on the GUI thread, the export's clean-up cold.
double EndRightAfterExport(std::unique_ptr<ZolvexDesk>& window, const QString& exports, int id)
{
    ScriptedPrompts prompts;
    prompts.folder = exports;
    RemoveCopies(exports, id);
    DropCaches();
    ClickRowControl(window->ui.tableWidgetOverviewVehicles, id - 1, 13, "export_now");
    const double start = Now();
    window.reset();
    return Now() - start;
}

int Run(const std::string& dir, int vehicles, int drivers, int argc, char** argv)
{
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WorkerTimings& timings = TheWorkerTimings();
    timings.autoDownloadFirstWait = 1000000;
    timings.autoExportFirstWait = 1000000;
    const QString exports = QString::fromStdString(JoinPath(dir, "exports"));

    DropCaches();
    long names = 0;
    const double walkCold = NamesWalk(vehicles, drivers, &names);
    const double walkWarm = NamesWalk(vehicles, drivers);
    const char* cold = coldPossible ? "cold" : "NOT cold (no root)";
    std::printf("%d vehicles + %d drivers, %ld names in their folders\n\n", vehicles, drivers, names - 2L * (vehicles + drivers));
    std::printf("| figure | value | floor |\n|---|---|---|\n");
    std::printf("| names walk, %s / warm | %.2f / %.2f s | |\n", cold, walkCold, walkWarm);

    // Each start in a process of its own, as the program starts.
    const std::string start = std::string(argv[0]) + " start '" + dir + "' " + std::to_string(vehicles) + " " +
        std::to_string(drivers);
    std::fflush(stdout);
    DropCaches();
    if (std::system((start + " '" + cold + "'").c_str()) != 0 || std::system((start + " warm").c_str()) != 0)
        std::printf("a start failed\n");
    // The same rows over a data folder without download folders: what the window's own work takes.
    const std::string noFiles = std::string(argv[0]) + " start '" + JoinPath(dir, "no-files") + "' " +
        std::to_string(vehicles) + " " + std::to_string(drivers) + " 'warm, no download folders (floor of the rows)'";
    if (std::system(noFiles.c_str()) != 0)
        std::printf("a start failed\n");
    std::printf("| floor of the start: names walk, cold / warm | %.2f / %.2f s | |\n", walkCold, walkWarm);

    std::unique_ptr<ZolvexDesk> window;
    Start(window, vehicles, drivers);

    ZolvexDesk* desk = window.get();
    DownloadPassCpu(desk, vehicles, drivers); // the pass right after the start
    const double passCpu = DownloadPassCpu(desk, vehicles, drivers);
    std::printf("| one automatic download pass, nothing new (CPU) | %.3f s | %.2f s (names walk, warm) |\n", passCpu,
        walkWarm);

    long floorCopied = 0, passCopied = 0;
    const double floor = ExportFloor(dir, vehicles, drivers, &floorCopied);
    const double pass = ExportPass(desk, exports, vehicles, drivers, &passCopied);
    std::printf("| automatic export pass, warm (%ld copied) | %.2f s | %.2f s (%ld copied) |\n", passCopied, pass,
        floor, floorCopied);
    const double again = ExportPass(desk, exports, vehicles, drivers, &passCopied);
    std::printf("| automatic export pass again, nothing new | %.2f s | %.2f s (names walk, warm) |\n", again, walkWarm);

    Prompts::SetAnswerer(nullptr);
    // The chooser inside the export folder, for comparison, unless "quick" was given.
    const bool quick = argc > 5 && std::string(argv[5]) == "quick";
    for (bool fromAbove : {true, false})
    {
        if (!fromAbove && quick)
            continue;
        const ChooserFigures chooser = Chooser(desk, exports, fromAbove);
        std::printf("| \"Export now\" chooser %s: usable / window's longest wait / memory | %.2f s / %.0f ms / %+.0f MB | |\n",
            fromAbove ? "above the export folder (as the program opens it)" : "in the export folder itself",
            chooser.usable, chooser.worstMs, chooser.memoryMb);
    }
    if (vehicles >= 3)
    {
        const ExportNowFigures twice = ExportNowTwice(desk, exports, 1, 2);
        std::printf("| \"Export now\" twice in a row (%d + %d files), clean-up %s: all done / window's longest wait | "
                    "%.2f s / %.0f ms | |\n",
            int(ListFolder(VehicleDownloadFolder(kUser, 1), "*.ddd").size()),
            int(ListFolder(VehicleDownloadFolder(kUser, 2), "*.ddd").size()), cold, twice.seconds, twice.worstMs);
    }
    std::printf("\npeak memory of the program: %.0f MB\n", double(MemoryKb("VmHWM:")) / 1024.0);
    if (vehicles >= 3)
    {
        const double end = EndRightAfterExport(window, exports, 3);
        std::printf("end of the program right after \"Export now\", clean-up %s: %.2f s (the GUI's wait)\n", cold, end);
    }
    window.reset();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: %s generate|run DIR VEHICLES DRIVERS [DAYS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = std::filesystem::absolute(argv[2]).string();
    const int vehicles = std::atoi(argv[3]);
    const int drivers = std::atoi(argv[4]);
    if (mode == "generate")
        return Generate(dir, vehicles, drivers, argc > 5 ? std::atoi(argv[5]) : 365);
    if (mode == "start" && argc > 5)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        QApplication app(argc, argv);
        std::unique_ptr<ZolvexDesk> window;
        const StartFigures figures = Start(window, vehicles, drivers);
        std::printf("| start to both tables with file columns, %s: time / GUI's longest wait / its waits over 100 ms | "
                    "%.2f s / %.0f ms / %.2f s | |\n",
            argv[5], figures.seconds, figures.worstMs, figures.over100);
        std::fflush(stdout);
        window.reset();
        return 0;
    }
    if (mode == "export")
    {
        // One automatic export pass alone, to look at under a profiler.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        QApplication app(argc, argv);
        std::unique_ptr<ZolvexDesk> window;
        Start(window, vehicles, drivers);
        long copied = 0;
        const double seconds =
            ExportPass(window.get(), QString::fromStdString(JoinPath(dir, "exports")), vehicles, drivers, &copied);
        std::printf("| automatic export pass (%ld copied) | %.2f s | |\n", copied, seconds);
        window.reset();
        return 0;
    }
    if (mode == "run")
        return Run(dir, vehicles, drivers, argc, argv);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
