// Exports that meet a fault, on a real window offscreen over a stand-in
// library, run as an ordinary user, as the office's program does: a folder
// of mode 000 then cannot be listed (root would read it anyway). The ends of
// "Export now" run in a child process of this program, since File > Exit
// ends its process.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <dlfcn.h>
#include <grp.h>
#include <link.h>
#include <signal.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "ScriptedPrompts.h"
#include "TempFolder.h"
#include "downloadfiles.h"
#include "missedexports.h"
#include "platform/DebugOutput.h"
#include "stopsignals.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace fs = std::filesystem;

namespace
{
const char* const USER = "olga";
const char* const END_WAY = "ZOLVEX_TEST_EXPORT_END";
const char* const END_TARGET = "ZOLVEX_TEST_EXPORT_TARGET";
const int END_FILES = 30;
const int END_FILE_BYTES = 4 << 20;

QTableWidget* Vehicles(ZolvexDesk& window)
{
    return window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
}

QString Log(ZolvexDesk& window, bool vehicles)
{
    return window.findChild<QTextEdit*>(vehicles ? "textEditVehicleStatusLog" : "textEditDriverStatusLog")->toPlainText();
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

void AddVehicle(ZolvexDesk& window, int id)
{
    CVehicle vehicle(id, "Truck", "VIN" + std::to_string(id), "P" + std::to_string(id), CTime(2024, 3, 1, 9, 30, 0),
        false, true, TACHO_VDO, false, CTime());
    static_cast<CFleetInterfaceListener&>(window).OnVehicleEntryAdded(&vehicle);
}

void AddDriver(ZolvexDesk& window, int id)
{
    CDriver driver(id, "Anna", "Smith", "CARD" + std::to_string(id), "1", true, CTime(), false, true);
    static_cast<CFleetInterfaceListener&>(window).OnDriverEntryAdded(&driver);
}

// A vehicle's download file of the given day of March 2024.
std::string VehicleFile(int day)
{
    char name[80];
    std::snprintf(name, sizeof name, "STV_V_P_N_202403%02d000000_202403%02d235959.ddd", day, day);
    return name;
}

void Fill(const std::string& folder, int files)
{
    fs::create_directories(folder);
    for (int day = 1; day <= files; ++day)
        std::ofstream(folder + "/" + VehicleFile(day)) << day;
}

FakeFleet* NewFleet(const std::string& exports)
{
    FakeFleet* fleet = new FakeFleet;
    fleet->settings.SetZolvexUsername(USER);
    fleet->settings.SetAutoExportPath(exports);
    fleet->settings.SetAutoExportTrigger("00000000");
    fleet->settings.SetExportTimeLimit(false);
    return fleet;
}

std::string LastExport(FakeFleet* fleet)
{
    return std::unique_ptr<CAppSettings>(fleet->GetAppSettings())->GetAutoExportLastTime();
}

int FilesIn(const std::string& folder)
{
    return int(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Folders a failed test closed are opened again, so that they can go.
void RemoveDownloads()
{
    const fs::path top = DeskDataHome() + "/ZolvexTacho/Downloads";
    std::error_code ignored;
    for (fs::recursive_directory_iterator walk(top, ignored), end; walk != end; walk.increment(ignored))
        if (walk->is_directory(ignored)) // entered after this
            fs::permissions(walk->path(), fs::perms::owner_all, ignored);
    fs::permissions(top, fs::perms::owner_all, ignored);
    fs::remove_all(top, ignored);
}

// The user's missed rows kept beside the store, and what a damaged one left.
void RemoveMissedExports()
{
    const fs::path database = DeskDataHome() + "/ZolvexTacho/Database";
    std::error_code ignored;
    fs::permissions(database, fs::perms::owner_all, ignored);
    fs::remove_all(database, ignored);
}

// Every download file's own time.
void SetWritten(const std::string& folder, const QDateTime& time)
{
    const timespec at{time.toSecsSinceEpoch(), (time.toMSecsSinceEpoch() % 1000) * 1000000};
    const timespec times[2] = {at, at};
    for (const auto& entry : fs::directory_iterator(folder))
        QVERIFY(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0) == 0);
}

void MakeDue(FakeFleet* fleet)
{
    std::unique_ptr<CAppSettings> due(fleet->GetAppSettings());
    due->SetAutoExportLastTime("");
    fleet->SetAppSettings(due.get());
}

// Short pauses, and the export alone; a not-due stamp of now.
FakeFleet* ShortExportFleet(const std::string& exports, const std::vector<int>& pauses)
{
    WorkerTimings& timings = TheWorkerTimings();
    timings.stepMs = 10;
    timings.autoDownloadFirstWait = 1000000;
    timings.autoExportFirstWait = 0;
    timings.autoExportPeriod = 1;
    timings.autoExportRetryPauses = pauses;
    FakeFleet* fleet = NewFleet(exports);
    fleet->settings.SetAutoExportLastTime(FormatTimestamp(CTime::GetCurrentTime()));
    return fleet;
}

// Each file of the folders is in the export folder under its export name,
// once, and nothing else is there.
void ExpectExportedOnce(const std::string& exports, const std::map<int, std::string>& folders)
{
    std::set<std::string> wanted;
    for (const auto& [id, folder] : folders)
        for (const auto& entry : fs::directory_iterator(folder))
            wanted.insert(ExportName(entry.path().filename().string(), std::to_string(id), false));
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(exports))
        found.insert(entry.path().filename().string());
    QCOMPARE(found, wanted);
}

// A trigger whose export cannot read vehicle 2's folder, stamped all the same.
void MissTheTrigger(ZolvexDesk& window, FakeFleet* fleet, const std::string& closed, const QString& path)
{
    MakeDue(fleet);
    QTRY_VERIFY(Log(window, true).contains(
        QString("id=2 Could not export %1 to %2: Permission denied").arg(QString::fromStdString(closed), path)));
    QTRY_VERIFY(!LastExport(fleet).empty());
}

// An export folder in memory where there is one: a copy's sync there takes
// no disk time, so the passes take as long as their reads.
class ExportFolder
{
public:
    ExportFolder()
    {
        std::string pattern = "/dev/shm/zolvex-exports-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
        else
            path = fallback.Path();
    }
    ~ExportFolder()
    {
        std::error_code ignored;
        if (path != fallback.Path())
            fs::remove_all(path, ignored);
    }
    const std::string& Path() const { return path; }

private:
    TempFolder fallback;
    std::string path;
};

// Counts the openings (listings) of folders, as the kernel reports them.
class FolderOpens
{
public:
    FolderOpens() : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderOpens() { ::close(fd); }
    void Watch(const std::string& folder)
    {
        const int watch = ::inotify_add_watch(fd, folder.c_str(), IN_OPEN);
        QVERIFY2(watch >= 0, folder.c_str());
        folders[watch] = folder;
    }
    // Openings of each folder since the last call.
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buffer[65536];
        for (;;)
        {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (char* at = buffer; at < buffer + got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The folder itself, not a file in it.
                if ((event->mask & IN_OPEN) && event->len == 0)
                    ++opens[folders[event->wd]];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int fd;
    std::map<int, std::string> folders;
};

// The child's part: "Export now" of a vehicle with many large files, ended
// by the given way once its first copy is whole.
int RunExportEnd(int argc, char* argv[], const QString& way)
{
    QApplication application(argc, argv);
    StopSignals stopSignals;
    ScriptedPrompts prompts;
    const QString target = qEnvironmentVariable(END_TARGET);
    prompts.folder = target;
    WorkerTimings& timings = TheWorkerTimings();
    timings.stepMs = 20;
    timings.autoDownloadFirstWait = 1000000;
    timings.autoExportFirstWait = 1000000;
    FakeFleet* fleet = new FakeFleet;
    fleet->settings.SetZolvexUsername(USER);
    fleet->settings.SetExportTimeLimit(false);
    ZolvexDesk window(fleet);
    window.show();
    AddVehicle(window, 17);
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool clicked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > 30000)
        {
            std::fprintf(stderr, "the export did not %s in time\n", clicked ? "copy its first file" : "start");
            std::fflush(stderr);
            ::_exit(3);
        }
        if (!clicked)
        {
            QTableWidget* vehicles = Vehicles(window);
            clicked = vehicles->rowCount() == 1 && ClickRowControl(vehicles, 0, 13, QStringLiteral("export_now")) &&
                      prompts.asked.contains("Export vehicle file(s)");
            return;
        }
        if (!QFile::exists(target + "/STV_17_" + QString::fromStdString(VehicleFile(1)).mid(4)))
            return;
        poll.stop();
        if (way == "exit")
            window.findChild<QAction*>("actionExit")->trigger();
        else if (way == "close")
            window.close();
        else
            ::kill(::getpid(), SIGTERM);
    });
    poll.start(1);
    return application.exec();
}

const uid_t NOBODY = 65534;

// Where the ordinary user starts this program again: the build folder may be
// one that only root can enter (a clone in a private temp folder), so the
// program and the libraries it loads from the build folder are copied where
// that user can read them. Empty when the program started as that user.
std::string gStagedFolder;

struct SLoaded
{
    std::string build; // the build folder, with a slash at the end
    std::vector<fs::path> files;
};

void StageForOrdinaryUser()
{
    // Removed at the end by the ordinary user, who owns it.
    static TempFolder staged;
    gStagedFolder = staged.Path();
    const std::string& folder = gStagedFolder;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    SLoaded loaded{exe.parent_path().parent_path().string() + "/", {exe}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& found = *static_cast<SLoaded*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.rfind(found.build, 0) == 0)
                found.files.push_back(name);
            return 0;
        },
        &loaded);
    const std::vector<fs::path>& copies = loaded.files;
    bool ready = !folder.empty() && ::chown(folder.c_str(), NOBODY, NOBODY) == 0;
    for (const fs::path& from : copies)
    {
        const std::string to = folder + "/" + from.filename().string();
        std::error_code failed;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
        ready = ready && !failed && ::chown(to.c_str(), NOBODY, NOBODY) == 0;
    }
    // The sanitizers' suppression files too, which their options name.
    for (const char* variable : {"TSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_OPTIONS"})
    {
        const char* value = std::getenv(variable);
        if (!value)
            continue;
        std::string options = value;
        const std::string key = "suppressions=";
        const std::size_t at = options.find(key);
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + key.size();
        const std::size_t end = std::min(options.find(':', from), options.size());
        const fs::path file = options.substr(from, end - from);
        const std::string to = folder + "/" + std::string(variable) + "-" + file.filename().string();
        std::error_code failed;
        fs::copy_file(file, to, fs::copy_options::overwrite_existing, failed);
        ready = ready && !failed && ::chown(to.c_str(), NOBODY, NOBODY) == 0;
        options.replace(from, end - from, to);
        ::setenv(variable, options.c_str(), 1);
    }
    if (!ready)
    {
        std::perror("cannot copy the program for the ordinary user");
        std::exit(1);
    }
}

QString ProgramForOrdinaryUser()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (gStagedFolder.empty())
        return program;
    return QString::fromStdString(gStagedFolder + "/") + QFileInfo(program).fileName();
}

// The whole program runs as an ordinary user; root runs it as "nobody".
void BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return;
    StageForOrdinaryUser();
    const uid_t nobody = NOBODY;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
    {
        std::perror("cannot become an ordinary user");
        std::exit(1);
    }
}
} // namespace

class ExportFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(::geteuid() != 0);
        DeskDataHome();
    }
    void init()
    {
        prompts = StartDeskTest();
        TheWorkerTimings() = WorkerTimings();
        RemoveDownloads();
        RemoveMissedExports();
    }
    void cleanup()
    {
        prompts.reset();
        RemoveDownloads();
        RemoveMissedExports();
    }

    // The shipped timings over 30 s, with one vehicle's folder that cannot
    // be listed: one whole export, stamped; that folder told once and
    // tried again alone later (a minute on); no other folder read again.
    void AFolderThatCannotBeListedCostsOnlyItselfWithTheShippedTimings()
    {
        QElapsedTimer clock;
        clock.start();
        ExportFolder exports;
        const int vehicles = 12;
        std::vector<std::string> folders;
        for (int id = 1; id <= vehicles; ++id)
        {
            folders.push_back(VehicleDownloadFolder(USER, id));
            Fill(folders.back(), 20);
        }
        const std::string driverFolder = DriverDownloadFolder(USER, 41);
        fs::create_directories(driverFolder);
        std::ofstream(driverFolder + "/STD_V_P_N_20240315101500.ddd") << "card";
        const std::string closed = folders[4];
        fs::permissions(closed, fs::perms::none);
        FakeFleet* fleet = NewFleet(exports.Path());
        TheWorkerTimings().autoDownloadFirstWait = 1000000; // the export alone
        ZolvexDesk window(fleet);
        for (int id = 1; id <= vehicles; ++id)
            AddVehicle(window, id);
        AddDriver(window, 41);
        QTRY_COMPARE(Vehicles(window)->rowCount(), vehicles);
        // The file columns have read the folders.
        QTRY_VERIFY(Cell(Vehicles(window), vehicles - 1, 5) == FormatDate(CTime(2024, 3, 20, 23, 59, 59)));
        QTest::qWait(200);
        FolderOpens opens;
        for (const std::string& folder : folders)
            if (folder != closed)
                opens.Watch(folder);
        opens.Watch(driverFolder);

        const QString path = QString::fromStdString(exports.Path());
        QTRY_VERIFY_WITH_TIMEOUT(Log(window, false).contains(" Auto-export done in " + path), 20000);
        QVERIFY2(clock.elapsed() < 25000, "the first export came late");
        // Stamped after the missed row is kept, which the log does not wait for.
        QTRY_VERIFY(!LastExport(fleet).empty());
        QTest::qWait(int(30000 - clock.elapsed()));

        const QString vehiclesLog = Log(window, true);
        const QString notice = QString("id=5 Could not export %1 to %2: Permission denied")
                                   .arg(QString::fromStdString(closed), path);
        QCOMPARE(vehiclesLog.count(notice), 1);
        QCOMPARE(vehiclesLog.count("Start auto-export to"), 1);
        QCOMPARE(vehiclesLog.count(" Auto-export to " + path + " not complete: 1 problem(s); it is tried again"), 1);
        QCOMPARE(Log(window, false).count("Start auto-export to"), 1);
        QCOMPARE(FilesIn(exports.Path()), (vehicles - 1) * 20 + 1);
        const std::map<std::string, int> opened = opens.Take();
        for (const std::string& folder : folders)
            if (folder != closed)
                QCOMPARE(opened.count(folder) ? opened.at(folder) : 0, 1);
        QCOMPARE(opened.at(driverFolder), 1);
        fs::permissions(closed, fs::perms::owner_all);
    }

    // With short pauses: the missed folder is tried again alone, and read
    // at the first retry after its mode is mended; once the retries are
    // used up only the next trigger's export reads it. The file columns
    // notice the mode of a folder they had read, both ways.
    void AMissedFolderIsTriedAgainAloneThenWithTheNextTrigger()
    {
        ExportFolder exports;
        const std::string good = VehicleDownloadFolder(USER, 1);
        const std::string closed = VehicleDownloadFolder(USER, 2);
        Fill(good, 3);
        Fill(closed, 3);
        WorkerTimings& timings = TheWorkerTimings();
        timings.stepMs = 10;
        timings.autoDownloadFirstWait = 1000000;
        timings.autoExportFirstWait = 0;
        timings.autoExportPeriod = 1;
        struct
        {
            const char* name;
            std::vector<int> pauses;
            bool mendedByRetry;
        } cases[] = {{"mended between retries", {40, 40, 40}, true}, {"mended after the retries", {5, 5, 5}, false}};
        for (const auto& c : cases)
        {
            fs::remove_all(exports.Path());
            fs::create_directory(exports.Path());
            fs::permissions(closed, fs::perms::owner_all);
            timings.autoExportRetryPauses = c.pauses;
            FakeFleet* fleet = NewFleet(exports.Path());
            // Not due until the file columns have read both folders.
            fleet->settings.SetAutoExportLastTime(FormatTimestamp(CTime::GetCurrentTime()));
            ZolvexDesk window(fleet);
            AddVehicle(window, 1);
            AddVehicle(window, 2);
            QTableWidget* table = Vehicles(window);
            const QString shown = FormatDate(CTime(2024, 3, 3, 23, 59, 59));
            QTRY_VERIFY(Cell(table, 0, 5) == shown && Cell(table, 1, 5) == shown);
            // A mode change of a folder read before shows at the next look.
            fs::permissions(closed, fs::perms::none);
            window.OnRemoteDownloadCompleted(2, DOWNLOAD_VEHICLE);
            const QString columnsNotice = QString("id=2 The download folder %1 cannot be read (Permission denied)")
                                              .arg(QString::fromStdString(closed));
            QTRY_VERIFY2(Log(window, true).contains(columnsNotice), qPrintable(Log(window, true)));

            FolderOpens opens;
            opens.Watch(good);
            {
                std::unique_ptr<CAppSettings> due(fleet->GetAppSettings());
                due->SetAutoExportLastTime("");
                fleet->SetAppSettings(due.get());
            }
            const QString path = QString::fromStdString(exports.Path());
            const QString notice = QString("id=2 Could not export %1 to %2: Permission denied")
                                       .arg(QString::fromStdString(closed), path);
            QTRY_VERIFY2(Log(window, true).contains(notice), qPrintable(Log(window, true)));
            QTRY_VERIFY(!LastExport(fleet).empty());
            const QString readAgain = QString("id=2 The download folder %1 can be read again: 3 file(s) exported to %2")
                                          .arg(QString::fromStdString(closed), path);
            if (!c.mendedByRetry)
                QTest::qWait(600); // every retry is over
            fs::permissions(closed, fs::perms::owner_all);
            if (!c.mendedByRetry)
            {
                QTest::qWait(300);
                QCOMPARE(FilesIn(exports.Path()), 3);
                // The next trigger's export reads it, and the good folder once more.
                std::unique_ptr<CAppSettings> due(fleet->GetAppSettings());
                due->SetAutoExportLastTime("");
                fleet->SetAppSettings(due.get());
            }
            QTRY_VERIFY2(Log(window, true).contains(readAgain), qPrintable(Log(window, true)));
            QCOMPARE(FilesIn(exports.Path()), 6);
            QTest::qWait(100);
            const QString log = Log(window, true);
            QCOMPARE(log.count(notice), 1);
            QCOMPARE(log.count(readAgain), 1);
            QCOMPARE(log.count("Start auto-export to"), c.mendedByRetry ? 1 : 2);
            const std::map<std::string, int> opened = opens.Take();
            QCOMPARE(opened.count(good) ? opened.at(good) : 0, c.mendedByRetry ? 1 : 2);
            // The columns read it again at their next look.
            std::ofstream(closed + "/" + VehicleFile(4)) << 4;
            window.OnRemoteDownloadCompleted(2, DOWNLOAD_VEHICLE);
            QTRY_COMPARE(Cell(table, 1, 5), FormatDate(CTime(2024, 3, 4, 23, 59, 59)));
            fs::remove(closed + "/" + VehicleFile(4));
        }
    }

    // A folder that cannot be read at the trigger is made up as of that
    // trigger whenever it is read again: at a retry, at the next trigger,
    // or after a restart, where the rows missed at two triggers wait with
    // their own times. With the age limit on, the files are old by then.
    void AMissedFolderIsMadeUpAsOfItsTrigger_data()
    {
        QTest::addColumn<QString>("mended");
        QTest::addColumn<bool>("ageLimit");
        for (const char* mended : {"at a retry", "at the next trigger", "after a restart"})
            for (bool ageLimit : {false, true})
                QTest::addRow("%s, age limit %s", mended, ageLimit ? "on" : "off") << QString(mended) << ageLimit;
    }
    void AMissedFolderIsMadeUpAsOfItsTrigger()
    {
        QFETCH(QString, mended);
        QFETCH(bool, ageLimit);
        const bool restart = mended == "after a restart";
        // Files written this long after a day before the trigger are in its
        // age limit of a day, and out of it when it is read again.
        const int aging = ageLimit ? 2000 : 0;
        ExportFolder exports;
        const QString path = QString::fromStdString(exports.Path());
        std::map<int, std::string> folders;
        for (int id = 1; id <= 3; ++id)
        {
            folders[id] = VehicleDownloadFolder(USER, id);
            Fill(folders[id], 3);
        }
        const std::vector<int> pauses =
            mended == "at a retry" ? std::vector<int>{aging / 10 + 20, 100000} : std::vector<int>{5, 5, 5};
        auto newFleet = [&](const std::string& stamp) {
            FakeFleet* fleet = ShortExportFleet(exports.Path(), pauses);
            fleet->settings.SetExportTimeLimit(ageLimit);
            fleet->settings.SetExportTimeLimitDays(1);
            fleet->settings.SetAutoExportLastTime(stamp);
            return fleet;
        };
        auto notice = [&](int id) {
            return QString("id=%1 Could not export %2 to %3: Permission denied")
                .arg(id)
                .arg(QString::fromStdString(folders[id]), path);
        };
        auto readAgain = [&](int id, int files) {
            return QString("id=%1 The download folder %2 can be read again: %3 file(s) exported to %4")
                .arg(id)
                .arg(QString::fromStdString(folders[id]))
                .arg(files)
                .arg(path);
        };
        auto waitOut = [](const QDateTime& until) {
            const qint64 left = QDateTime::currentDateTime().msecsTo(until);
            if (left > 0)
                QTest::qWait(int(left) + 50);
        };

        FakeFleet* fleet = newFleet(FormatTimestamp(CTime::GetCurrentTime()));
        QDateTime readable; // when the missed files are out of the age limit
        std::string lastStamp; // the window owns its fleet
        {
            ZolvexDesk window(fleet);
            for (int id = 1; id <= 3; ++id)
                AddVehicle(window, id);
            QTRY_COMPARE(Vehicles(window)->rowCount(), 3);
            const QDateTime first = QDateTime::currentDateTime();
            for (int id = 1; id <= 3; ++id)
                if (ageLimit)
                    SetWritten(folders[id], first.addDays(-1).addMSecs(aging));
            fs::permissions(folders[2], fs::perms::none);
            readable = first.addMSecs(aging);
            MakeDue(fleet);
            QTRY_VERIFY2(Log(window, true).contains(notice(2)), qPrintable(Log(window, true)));
            QTRY_VERIFY(!LastExport(fleet).empty());
            QCOMPARE(FilesIn(exports.Path()), 6);
            if (mended == "at a retry")
            {
                fs::permissions(folders[2], fs::perms::owner_all);
                QTRY_VERIFY_WITH_TIMEOUT(Log(window, true).contains(readAgain(2, 3)), 10000);
                QVERIFY(QDateTime::currentDateTime() >= readable);
            }
            else if (mended == "at the next trigger")
            {
                QTest::qWait(1500); // every retry is over, on a loaded machine too
                fs::permissions(folders[2], fs::perms::owner_all);
                waitOut(readable);
                QCOMPARE(FilesIn(exports.Path()), 6);
                MakeDue(fleet);
                QTRY_VERIFY_WITH_TIMEOUT(Log(window, true).contains(readAgain(2, 3)), 10000);
            }
            else
            {
                // A second folder is missed at the next trigger, the first again.
                std::ofstream(folders[3] + "/" + VehicleFile(4)) << 4;
                const QDateTime second = QDateTime::currentDateTime();
                if (ageLimit)
                    SetWritten(folders[3], second.addDays(-1).addMSecs(aging));
                readable = second.addMSecs(aging);
                fs::permissions(folders[3], fs::perms::none);
                QTest::qWait(300);
                MakeDue(fleet);
                QTRY_VERIFY2(Log(window, true).contains(notice(3)), qPrintable(Log(window, true)));
                QTRY_VERIFY(!LastExport(fleet).empty());
            }
            lastStamp = LastExport(fleet);
        }
        if (restart)
        {
            const MissedExportsRead kept = ReadMissedExports(MissedExportsFile(USER));
            QVERIFY2(kept.problem.empty(), kept.problem.c_str());
            QCOMPARE(int(kept.rows.size()), 2);
            QVERIFY(kept.rows[0].id == 2 && kept.rows[1].id == 3);
            QVERIFY(kept.rows[0].trigger <= kept.rows[1].trigger);
            fs::permissions(folders[2], fs::perms::owner_all);
            fs::permissions(folders[3], fs::perms::owner_all);
            waitOut(readable);
            QCOMPARE(FilesIn(exports.Path()), 6);
            // Not due: the stamp of the last trigger stays.
            FakeFleet* again = newFleet(lastStamp);
            ZolvexDesk window(again);
            for (int id = 1; id <= 3; ++id)
                AddVehicle(window, id);
            for (int id : {2, 3})
                QTRY_VERIFY_WITH_TIMEOUT(Log(window, true).contains(readAgain(id, id == 2 ? 3 : 1)), 10000);
            const QString log = Log(window, true);
            for (int id : {2, 3})
                QCOMPARE(log.count(QString("id=%1 The download folder %2 still waits for the auto-export of ")
                                       .arg(id)
                                       .arg(QString::fromStdString(folders[id]))),
                    1);
            QVERIFY(!log.contains("Start auto-export to"));
            QTRY_VERIFY(!fs::exists(MissedExportsFile(USER)));
        }
        ExpectExportedOnce(exports.Path(), folders);
        QVERIFY(!fs::exists(MissedExportsFile(USER)));
    }

    // Missed rows are the user's own: another user's start neither makes
    // them up nor forgets them, and they wait for their user's return.
    void MissedRowsWaitForTheirUser()
    {
        ExportFolder exports;
        const std::string closed = VehicleDownloadFolder(USER, 2);
        Fill(closed, 2);
        fs::permissions(closed, fs::perms::none);
        FakeFleet* fleet = ShortExportFleet(exports.Path(), {5});
        ZolvexDesk window(fleet);
        AddVehicle(window, 2);
        const QString path = QString::fromStdString(exports.Path());
        MissTheTrigger(window, fleet, closed, path);
        auto switchTo = [&](const char* user) {
            std::unique_ptr<CAppSettings> settings(fleet->GetAppSettings());
            settings->SetZolvexUsername(user);
            window.SetAppSettings(settings.get());
        };
        // The switch comes while the retry waits for the tables.
        QThread::msleep(100);
        switchTo("boris");
        QTest::qWait(200);
        fs::permissions(closed, fs::perms::owner_all);
        QTest::qWait(200);
        QCOMPARE(FilesIn(exports.Path()), 0);
        QVERIFY(!fs::exists(MissedExportsFile("boris")));
        QCOMPARE(int(ReadMissedExports(MissedExportsFile(USER)).rows.size()), 1);

        switchTo(USER);
        AddVehicle(window, 2);
        QTRY_VERIFY(Log(window, true).contains(QString("id=2 The download folder %1 can be read again: 2 file(s) exported to %2")
                                                   .arg(QString::fromStdString(closed), path)));
        QCOMPARE(Log(window, true).count(QString("id=2 The download folder %1 still waits for the auto-export of ")
                                             .arg(QString::fromStdString(closed))),
            1);
        QCOMPARE(FilesIn(exports.Path()), 2);
        QTRY_VERIFY(!fs::exists(MissedExportsFile(USER)));
    }

    // The age limit taken off in the dialog while a missed row waits: the
    // next trigger's export of it is not held to the old limit.
    void AMissedRowGetsWhatTheNextTriggerAsks()
    {
        ExportFolder exports;
        const std::string closed = VehicleDownloadFolder(USER, 2);
        Fill(closed, 2);
        SetWritten(closed, QDateTime::currentDateTime().addDays(-2));
        fs::permissions(closed, fs::perms::none);
        FakeFleet* fleet = ShortExportFleet(exports.Path(), {5});
        fleet->settings.SetExportTimeLimit(true);
        fleet->settings.SetExportTimeLimitDays(1);
        ZolvexDesk window(fleet);
        AddVehicle(window, 2);
        const QString path = QString::fromStdString(exports.Path());
        MissTheTrigger(window, fleet, closed, path);
        QTest::qWait(1000); // the retry is over, on a loaded machine too
        fs::permissions(closed, fs::perms::owner_all);
        std::unique_ptr<CAppSettings> settings(fleet->GetAppSettings());
        settings->SetExportTimeLimit(false);
        settings->SetAutoExportLastTime("");
        fleet->SetAppSettings(settings.get());
        QTRY_VERIFY2(Log(window, true).contains(QString("id=2 The download folder %1 can be read again: 2 file(s) exported to %2")
                                                    .arg(QString::fromStdString(closed), path)),
            qPrintable(Log(window, true)));
        QCOMPARE(FilesIn(exports.Path()), 2);
    }

    // A kept file that cannot be read for now is left where it is and read
    // again; its rows are made up once it can be.
    void KeptRowsAreReadOnceTheFileCanBeRead()
    {
        ExportFolder exports;
        const std::string folder = VehicleDownloadFolder(USER, 2);
        Fill(folder, 2);
        MissedExport row;
        row.id = 2;
        row.path = QString::fromStdString(exports.Path());
        row.unreadableFolder = QString::fromStdString(folder);
        row.trigger = QDateTime::currentDateTime();
        const std::string file = MissedExportsFile(USER);
        QVERIFY(WriteMissedExports(file, {row}).empty());
        fs::permissions(file, fs::perms::none);
        FakeFleet* fleet = ShortExportFleet(exports.Path(), {5});
        ZolvexDesk window(fleet);
        AddVehicle(window, 2);
        const QString unread = QString("The missed auto-exports kept in %1 could not be read (Permission denied); the "
                                       "file is left as it is and read again at each check")
                                   .arg(QString::fromStdString(file));
        QTRY_VERIFY2(Log(window, true).contains(unread), qPrintable(Log(window, true)));
        QTest::qWait(100);
        QCOMPARE(FilesIn(exports.Path()), 0);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        QTRY_VERIFY2(Log(window, true).contains(QString("id=2 The download folder %1 can be read again: 2 file(s) exported to %2")
                                                    .arg(row.unreadableFolder, row.path)),
            qPrintable(Log(window, true)));
        QCOMPARE(Log(window, true).count(unread), 1);
        QTRY_VERIFY(!fs::exists(file));
    }

    // The kept rows that cannot be read are never taken as none, and rows
    // that cannot be kept are told, at the end on standard error too.
    void KeptRowsThatCannotBeReadOrWrittenAreTold()
    {
        ExportFolder exports;
        const std::string closed = VehicleDownloadFolder(USER, 2);
        Fill(closed, 1);
        fs::permissions(closed, fs::perms::none);
        const std::string file = MissedExportsFile(USER);
        const QString shown = QString::fromStdString(file);
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "Zolvex Tacho missed auto-exports 1\nV\t2\t17";
        CDebugCapture errors;
        {
            FakeFleet* fleet = ShortExportFleet(exports.Path(), {60});
            ZolvexDesk window(fleet);
            AddVehicle(window, 2);
            const QString damaged =
                QString("The missed auto-exports kept in %1 could not be read (the file is damaged); the file is kept as %2/.%3.unreadable-")
                    .arg(shown, QString::fromStdString(fs::path(file).parent_path().string()),
                        QString::fromStdString(fs::path(file).filename().string()));
            QTRY_VERIFY2(Log(window, true).contains(damaged), qPrintable(Log(window, true)));
            QVERIFY(!fs::exists(file));
            int aside = 0;
            for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
                aside += entry.path().filename().string().rfind("." + fs::path(file).filename().string() + ".unreadable-", 0) == 0;
            QCOMPARE(aside, 1);

            fs::permissions(fs::path(file).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            MakeDue(fleet);
            const QString unkept =
                QString("The missed auto-exports could not be kept in %1: Permission denied; it is tried again").arg(shown);
            QTRY_VERIFY2(Log(window, true).contains(unkept), qPrintable(Log(window, true)));
            QTRY_VERIFY(!LastExport(fleet).empty());
            QTest::qWait(100);
            QCOMPARE(Log(window, true).count(unkept), 1);
        }
        const QString lost = QString("The missed auto-exports could not be kept in %1 (Permission denied): after a "
                                     "restart they are not made up: %2\n")
                                 .arg(shown, QString::fromStdString(closed));
        QVERIFY2(QString::fromStdString(errors.Text()).contains(lost), errors.Text().c_str());
        fs::permissions(closed, fs::perms::owner_all);
    }

    // "Export now" ended mid-way by each way the program ends: the row's log
    // says how many files it copied and that the rest was not, and no part
    // file stays in the folder.
    void ExportNowEndedMidWayByEachWayOfEnding_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addRow("File > Exit") << "exit";
        QTest::addRow("closing the window") << "close";
        QTest::addRow("a stop signal") << "signal";
    }
    void ExportNowEndedMidWayByEachWayOfEnding()
    {
        QFETCH(QString, way);
        TempFolder target, logs;
        const std::string folder = VehicleDownloadFolder(USER, 17);
        fs::create_directories(folder);
        for (int day = 1; day <= END_FILES; ++day)
            std::ofstream(folder + "/" + VehicleFile(day)) << std::string(END_FILE_BYTES, char('a' + day % 26));
        const QString logCopy = QString::fromStdString(logs.Path() + "/status.log");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(END_WAY, way);
        environment.insert(END_TARGET, QString::fromStdString(target.Path()));
        environment.insert("ZOLVEX_STATUS_LOG_COPY", logCopy);
        if (!gStagedFolder.empty())
            environment.insert("LD_LIBRARY_PATH", QString::fromStdString(gStagedFolder));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(ProgramForOrdinaryUser(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY2(child.waitForFinished(60000), "the program did not end");
        const QByteArray errors = child.readAllStandardError();
        std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        int copied = 0;
        for (const auto& entry : fs::directory_iterator(target.Path()))
        {
            const std::string name = entry.path().filename().string();
            QVERIFY2(name.rfind("STV_17_", 0) == 0, name.c_str());
            QCOMPARE(fs::file_size(entry.path()), uintmax_t(END_FILE_BYTES));
            ++copied;
        }
        QVERIFY2(copied >= 1 && copied < END_FILES, qPrintable(QString::number(copied)));
        QFile file(logCopy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        const QString line = QString(", id=17 Export to %1 stopped by the end of the program: %2 file(s) copied, the rest not")
                                 .arg(QString::fromStdString(target.Path()))
                                 .arg(copied);
        QVERIFY2(log.startsWith("vehicles: ") && log.count(line) == 1, qPrintable(log));
        // Where it outlasts the window.
        QCOMPARE(QString::fromUtf8(errors).count(line + "\n"), 1);
        QVERIFY(!log.contains("Exported "));
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

int main(int argc, char* argv[])
{
    BecomeOrdinaryUser();
    // Its own home: the one of root is no place for an ordinary user.
    static TempFolder home;
    ::setenv("HOME", home.Path().c_str(), 1);
    if (const char* way = std::getenv(END_WAY))
        return RunExportEnd(argc, argv, QString::fromLatin1(way));
    QApplication application(argc, argv);
    ExportFaultsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ExportFaultsTest.moc"
