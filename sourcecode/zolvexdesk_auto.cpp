// The auto-download and auto-export threads. They read no widget: the ticked
// rows come from the GUI thread through a hand-off, and every wait ends
// within a step once the window clears the running flag.
#include <QFile>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <memory>

#include "autoexportdue.h"
#include "downloadfiles.h"
#include "downloadrequest.h"
#include "missedexports.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "statuslog.h"
#include "zolvexdesk.h"

void ZolvexDesk::StartWorkerThreads()
{
    autoDownloadThread = StartThread(&ZolvexDesk::AutoDownloadThread, this);
    autoExportThread = StartThread(&ZolvexDesk::AutoExportThread, this);
}

void ZolvexDesk::StopWorkerThreads()
{
    threadsRunning.Clear();
    for (TickedRowsHandoff& handoff : tickedRows)
        handoff.WakeAll();
    if (autoDownloadThread.joinable())
        autoDownloadThread.join();
    if (autoExportThread.joinable())
        autoExportThread.join();
    // What the auto-export thread still owes is kept for the next start, or
    // named where it outlasts the window.
    if (missedTakenUp && !KeepMissedExports())
        TellMissedExportsLost(true);
    missedTakenUp = false;
}

bool ZolvexDesk::ObtainTickedRows(int pass, QList<TickedRow>& vehicles, QList<TickedRow>& drivers,
    QList<int>* untickedVehicles, QList<int>* untickedDrivers)
{
    tickedRows[pass].Begin();
    guiWork.Post([this, pass] { CollectTickedRows(pass); });
    return tickedRows[pass].Wait(
        threadsRunning, TheWorkerTimings().stepMs, vehicles, drivers, untickedVehicles, untickedDrivers);
}

void ZolvexDesk::CollectTickedRows(int pass)
{
    if (pass != 0 && pass != 1)
        return;
    // The ids shown with no ticked row, for the rows an export still owes.
    QList<int> unticked[2];
    auto collect = [&](QTableWidget* table, int column, bool drivers) {
        QList<TickedRow> ticked;
        QList<int>& shownUnticked = unticked[drivers ? 1 : 0];
        for (int row = 0; row < table->rowCount(); ++row)
        {
            QTableWidgetItem* box = table->item(row, column);
            QTableWidgetItem* idItem = table->item(row, 0);
            if (idItem && (!box || box->checkState() != Qt::Checked))
                shownUnticked << idItem->text().toInt(nullptr, 10);
            if (!box || box->checkState() != Qt::Checked || !idItem)
                continue;
            TickedRow entry;
            entry.id = idItem->text().toInt(nullptr, 10);
            if (drivers && pass == 0)
            {
                QList<int> rows = RowsOfId(table, entry.id);
                QTableWidgetItem* position = rows.isEmpty() ? nullptr : table->item(rows.last(), 6);
                entry.coDriver = position && position->text() == QLatin1String("co-driver");
            }
            ticked << entry;
        }
        for (const TickedRow& entry : ticked)
            shownUnticked.removeAll(entry.id);
        return ticked;
    };
    // Every row now in the tables is in this pass.
    if (pass == 0)
        newTickedRows.Settle();
    QList<TickedRow> vehicles = collect(ui.tableWidgetOverviewVehicles, pass == 0 ? 10 : 11, false);
    QList<TickedRow> drivers = collect(ui.tableWidgetOverviewDrivers, pass == 0 ? 9 : 10, true);
    tickedRows[pass].Deliver(vehicles, drivers, unticked[0], unticked[1]);
}

void ZolvexDesk::AutoDownloadThread(ZolvexDesk* window)
{
    if (!window)
        return;
    const WorkerTimings timings = TheWorkerTimings();
    RunningFlag& running = window->threadsRunning;
    running.Wait(timings.autoDownloadFirstWait, timings.stepMs);
    while (running.IsSet())
    {
        QList<TickedRow> vehicles;
        if (!window->ObtainTickedRows(0, vehicles, window->autoDownloadDrivers))
            break;
        bool stopped = false;
        for (const TickedRow& vehicle : vehicles)
        {
            if ((stopped = !running.IsSet()))
                break;
            window->OnAutoDownloadVehicle(vehicle.id);
        }
        for (int i = 0; !stopped && i < window->autoDownloadDrivers.size(); ++i)
        {
            if ((stopped = !running.IsSet()))
                break;
            window->OnAutoDownloadDriver(window->autoDownloadDrivers[i].id);
        }
        if (stopped)
            break;
        // The period counts from this pass; ticked rows new to the tables
        // (a fleet that came late, another user's) bring the next one forward.
        const int newRowsMs = timings.autoDownloadNewRowsWait * timings.stepMs;
        for (int step = 0; step < timings.autoDownloadPeriod && running.IsSet(); ++step)
        {
            if (window->newTickedRows.Due(newRowsMs))
                break;
            running.Wait(1, timings.stepMs);
        }
    }
    window->autoDownloadThreadFinished = true;
}

void ZolvexDesk::OnAutoDownloadVehicle(int vehicleID)
{
    const std::string text = BuildVehicleDownloadType(vehicleID, CurrentUserName(), false);
    if (text == NOTHING_TO_DOWNLOAD || !fleet)
        return;
    fleet->ForceStartVehicleDownload(vehicleID, text);
    fleet->RequestVehicleDetails(vehicleID);
}

void ZolvexDesk::OnAutoDownloadDriver(int driverID)
{
    const std::string userName = CurrentUserName();
    const TickedRow* found = nullptr;
    for (const TickedRow& row : autoDownloadDrivers)
        if (row.id == driverID)
            found = &row;
    if (!found || !fleet)
        return;
    const std::string text = DriverDownloadType(found->coDriver);
    if (!DriverNeedsDownload(driverID, userName))
        return;
    fleet->ForceStartDriverDownload(driverID, text);
    fleet->RequestDriverDetails(driverID);
}

void ZolvexDesk::AutoExportThread(ZolvexDesk* window)
{
    if (!window)
        return;
    const WorkerTimings timings = TheWorkerTimings();
    window->autoExportTimings = timings;
    RunningFlag& running = window->threadsRunning;
    running.Wait(timings.autoExportFirstWait, timings.stepMs);
    while (running.IsSet())
    {
        if (!window->AutoExportPass())
            break;
        running.Wait(timings.autoExportPeriod, timings.stepMs);
    }
    window->autoExportThreadFinished = true;
}

namespace
{
QString NotCompleteLine(const QString& path, int problems)
{
    return QString("Auto-export to %1 not complete: %2 problem(s); it is tried again").arg(path).arg(problems);
}
} // namespace

bool ZolvexDesk::AutoExportPass()
{
    CAppSettings* settings = GetAppSettings();
    if (!settings)
        return true;
    // An export whose stamp the store did not take is done all the same:
    // its stamp counts until it is saved, which each check tries again.
    if (!unsavedExportStamp.empty())
    {
        if (settings->GetAutoExportLastTime() >= unsavedExportStamp)
            unsavedExportStamp.clear();
        else
        {
            settings->SetAutoExportLastTime(unsavedExportStamp);
            if (SaveAutoExportStamp(unsavedExportStamp))
                unsavedExportStamp.clear();
        }
    }
    const QString path = QString::fromStdString(settings->GetAutoExportPath());
    ExportOptions options;
    options.fileDateFirst = settings->GetExportFileDateFirst();
    options.timeLimit = settings->GetExportTimeLimit();
    options.timeLimitDays = settings->GetExportTimeLimitDays();
    const bool due = IsAutoExportDue(settings);
    delete settings;
    TakeUpMissedExports();
    KeepMissedExports();
    if (!due)
        return RetryMissedExports();
    // Without a folder nothing is copied, and no stamp is saved, so a folder
    // chosen later still gets this trigger's export.
    if (path.isEmpty())
    {
        if (!autoExportNoFolderTold)
            AddVehicleLog("No auto-export folder is set: nothing is exported", -1);
        autoExportNoFolderTold = true;
        return true;
    }
    autoExportNoFolderTold = false;

    const QDateTime passTime = QDateTime::currentDateTime();
    QList<TickedRow> vehicles, drivers;
    QList<int> untickedVehicles, untickedDrivers;
    if (!ObtainTickedRows(1, vehicles, drivers, &untickedVehicles, &untickedDrivers))
        return false;
    // Tables of a user switched to meanwhile are not this user's rows: the
    // next check takes that user up.
    if (CurrentUserName() != missedUser)
        return true;
    // This export tries every ticked row, and every row still owed.
    autoExportRetries.DropUnticked(untickedVehicles, untickedDrivers);
    AddHeldRows(vehicles, drivers);
    // A folder that takes no copies takes none of any row: one look at it at
    // each check, told once, and no stamp until it takes them.
    if (!vehicles.isEmpty() || !drivers.isEmpty())
    {
        const std::string problem = ExportFolderProblem(QFile::encodeName(path).toStdString());
        if (!problem.empty())
        {
            const QString line = QString("Could not export to %1: %2").arg(path, QString::fromStdString(problem));
            if (line != autoExportFolderProblem)
            {
                AddVehicleLog("Start auto-export to " + path, -1);
                AddVehicleLog(line, -1);
                AddVehicleLog(NotCompleteLine(path, 1), -1);
            }
            autoExportFolderProblem = line;
            return true;
        }
    }
    autoExportFolderProblem.clear();
    // Once for the whole pass, beside the copies, which do not read the folder.
    staleCopies.Clean(QFile::encodeName(path).toStdString());
    const QList<TickedRow>* rows[2] = {&vehicles, &drivers};
    for (int logIndex = 0; logIndex < 2; ++logIndex)
    {
        const bool vehicle = logIndex == 0;
        auto log = [&](const QString& message) { vehicle ? AddVehicleLog(message, -1) : AddDriverLog(message, -1); };
        log("Start auto-export to " + path);
        int failed = 0;
        for (const TickedRow& row : *rows[logIndex])
        {
            if (!threadsRunning.IsSet())
                return false;
            MissedExport asked;
            asked.vehicle = vehicle;
            asked.id = row.id;
            asked.path = path;
            asked.trigger = passTime;
            asked.options = options;
            // A row still owed is made up with what the triggers that missed
            // it asked, and what this one asks.
            if (const AutoExportRetries::Row* held = autoExportRetries.Find(vehicle, row.id))
                asked = OwedAsOne(*held, asked);
            const ExportOutcome outcome = ExportAsOf(asked);
            if (outcome.stopped)
                return false;
            failed += SettleAutoExport(asked, outcome, false);
        }
        log(failed == 0 ? "Auto-export done in " + path : NotCompleteLine(path, failed));
    }
    // Stamped also when rows were missed: they are tried again alone, and
    // the rows exported whole are not read again before the next trigger.
    // The missed rows go beside the store first: a pass cut short is
    // stamped never and done again in full.
    KeepMissedExports();
    const std::string stamp = AutoExportStamp(QDateTime::currentDateTime()).toStdString();
    if (!SaveAutoExportStamp(stamp))
    {
        if (unsavedExportStamp.empty())
            AddVehicleLog(QStringLiteral("The time of this auto-export could not be saved; it is tried again"), -1);
        unsavedExportStamp = stamp;
    }
    return true;
}

void ZolvexDesk::AddHeldRows(QList<TickedRow>& vehicles, QList<TickedRow>& drivers)
{
    // The rows still owed go first, the others in table order.
    QList<TickedRow> held[2];
    for (const AutoExportRetries::Row& row : autoExportRetries.Rows())
        held[row.vehicle ? 0 : 1] << TickedRow{row.id, false};
    QList<TickedRow>* lists[2] = {&vehicles, &drivers};
    for (int kind = 0; kind < 2; ++kind)
    {
        for (const TickedRow& row : *lists[kind])
            if (!autoExportRetries.Holds(kind == 0, row.id))
                held[kind] << row;
        *lists[kind] = held[kind];
    }
}

bool ZolvexDesk::RetryMissedExports()
{
    if (autoExportRetries.Due(AutoExportRetries::Clock::now()).isEmpty())
        return true;
    // A row unticked since is left alone.
    QList<TickedRow> vehicles, drivers;
    QList<int> untickedVehicles, untickedDrivers;
    if (!ObtainTickedRows(1, vehicles, drivers, &untickedVehicles, &untickedDrivers))
        return false;
    // Tables of a user switched to meanwhile are not this user's rows: the
    // next check takes that user up.
    if (CurrentUserName() != missedUser)
        return true;
    autoExportRetries.DropUnticked(untickedVehicles, untickedDrivers);
    for (const AutoExportRetries::Row& row : autoExportRetries.Due(AutoExportRetries::Clock::now()))
    {
        if (!threadsRunning.IsSet())
            return false;
        const ExportOutcome outcome = ExportAsOf(row);
        if (outcome.stopped)
            return false;
        SettleAutoExport(row, outcome, true);
    }
    KeepMissedExports();
    return true;
}

ExportOutcome ZolvexDesk::ExportAsOf(const MissedExport& asked)
{
    // The folders of the user whose rows these are, even once switched.
    const std::string from =
        asked.vehicle ? VehicleDownloadFolder(missedUser, asked.id) : DriverDownloadFolder(missedUser, asked.id);
    // The running flag is cleared only when the window closes: the export
    // then stops between files and during a copy.
    return CopyDownloadFiles(from, QFile::encodeName(asked.path).toStdString(), std::to_string(asked.id),
        asked.options, asked.trigger.isValid() ? asked.trigger : QDateTime::currentDateTime(),
        [this] { return threadsRunning.IsSet(); });
}

int ZolvexDesk::SettleAutoExport(const MissedExport& asked, const ExportOutcome& outcome, bool retry)
{
    AutoExportRetries::Row found;
    static_cast<MissedExport&>(found) = asked;
    found.unreadableFolder.clear();
    found.problems = ExportProblemLines(outcome, asked.path);
    if (outcome.folderUnreadable && !outcome.failures.empty())
        found.unreadableFolder = QFile::decodeName(QByteArray::fromStdString(outcome.failures.front().name));
    const AutoExportRetries::Change change =
        autoExportRetries.Settle(found, retry, autoExportTimings, AutoExportRetries::Clock::now());
    const int id = asked.id;
    auto log = [&](const QString& message) { asked.vehicle ? AddVehicleLog(message, id) : AddDriverLog(message, id); };
    for (const QString& line : change.newProblems)
        log(line);
    if (change.mended)
        log(change.was.unreadableFolder.isEmpty()
                ? QString("Exported %1 file(s) to %2: the export is whole again").arg(outcome.copied).arg(asked.path)
                : QString("The download folder %1 can be read again: %2 file(s) exported to %3")
                      .arg(change.was.unreadableFolder)
                      .arg(outcome.copied)
                      .arg(asked.path));
    return found.problems.size();
}

namespace
{
QString MissedFolder(const MissedExport& row, const std::string& user)
{
    if (!row.unreadableFolder.isEmpty())
        return row.unreadableFolder;
    return QFile::decodeName(QByteArray::fromStdString(
        row.vehicle ? VehicleDownloadFolder(user, row.id) : DriverDownloadFolder(user, row.id)));
}
} // namespace

void ZolvexDesk::TakeUpMissedExports()
{
    const std::string user = CurrentUserName();
    if (missedTakenUp && user == missedUser)
    {
        if (missedUnread)
            ReadKeptMissedExports();
        return;
    }
    // The rows of the user before stay that user's.
    if (missedTakenUp && !KeepMissedExports())
        TellMissedExportsLost(false);
    autoExportRetries.Clear();
    missedTakenUp = true;
    missedUser = user;
    missedFile = MissedExportsFile(user);
    missedKept = MissedExportsText({});
    missedFileLeft = false;
    missedUnread = false;
    missedKeepProblem.clear();
    if (missedFile.empty())
        return;
    RemoveMissedExportsLeftovers(missedFile);
    ReadKeptMissedExports();
}

void ZolvexDesk::ReadKeptMissedExports()
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(missedFile));
    const MissedExportsRead read = ReadMissedExports(missedFile);
    if (!read.problem.empty() && !read.damaged)
    {
        // A read that failed says nothing of the rows: the file stays, is
        // never written over meanwhile, and is read again at each check.
        if (!missedUnread)
            AddVehicleLog(QString("The missed auto-exports kept in %1 could not be read (%2); the file is left as it "
                                  "is and read again at each check")
                              .arg(file, QString::fromStdString(read.problem)),
                -1);
        missedUnread = true;
        missedFileLeft = true;
        return;
    }
    missedUnread = false;
    missedFileLeft = false;
    if (!read.problem.empty())
    {
        // Never taken as none: it is kept aside, or left alone.
        const std::string aside = SetAsideMissedExports(missedFile);
        missedFileLeft = aside.empty();
        const QString problem = QString::fromStdString(read.problem);
        AddVehicleLog(aside.empty()
                ? QString("The missed auto-exports kept in %1 could not be read (%2); the file is left as it is, "
                          "and missed auto-exports are held only until the program ends")
                      .arg(file, problem)
                : QString("The missed auto-exports kept in %1 could not be read (%2); the file is kept as %3, and "
                          "the folders it named are exported with the next trigger only")
                      .arg(file, problem, QFile::decodeName(QByteArray::fromStdString(aside))),
            -1);
        return;
    }
    missedKept = MissedExportsText(read.rows);
    const AutoExportRetries::Clock::time_point now = AutoExportRetries::Clock::now();
    for (const MissedExport& row : read.rows)
    {
        // Rows missed while the file could not be read owe this too.
        const AutoExportRetries::Row* held = autoExportRetries.Find(row.vehicle, row.id);
        autoExportRetries.Hold(held ? OwedAsOne(row, *held) : row, now);
        const QString line = QString("The download folder %1 still waits for the auto-export of %2 to %3; it is tried first")
                                 .arg(MissedFolder(row, missedUser),
                                     row.trigger.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")), row.path);
        row.vehicle ? AddVehicleLog(line, row.id) : AddDriverLog(line, row.id);
    }
}

bool ZolvexDesk::KeepMissedExports()
{
    if (!missedTakenUp || missedFile.empty())
        return true;
    std::vector<MissedExport> rows;
    for (const AutoExportRetries::Row& row : autoExportRetries.Rows())
        rows.push_back(row);
    const QByteArray text = MissedExportsText(rows);
    if (text == missedKept)
        return true;
    const QString file = QFile::decodeName(QByteArray::fromStdString(missedFile));
    if (missedFileLeft)
    {
        if (missedKeepProblem.empty())
            missedKeepProblem = "the file there could not be read and is left as it is";
        return false;
    }
    const std::string problem = WriteMissedExports(missedFile, rows);
    if (problem.empty())
    {
        if (!missedKeepProblem.empty())
            AddVehicleLog(QString("The missed auto-exports are kept in %1 again").arg(file), -1);
        missedKeepProblem.clear();
        missedKept = text;
        return true;
    }
    if (problem != missedKeepProblem)
        AddVehicleLog(QString("The missed auto-exports could not be kept in %1: %2; it is tried again")
                          .arg(file, QString::fromStdString(problem)),
            -1);
    missedKeepProblem = problem;
    return false;
}

void ZolvexDesk::TellMissedExportsLost(bool atEnd)
{
    QStringList folders;
    for (const AutoExportRetries::Row& row : autoExportRetries.Rows())
        folders << MissedFolder(row, missedUser);
    if (folders.isEmpty())
        return;
    const QString line = QString("The missed auto-exports could not be kept in %1 (%2): after a restart they are "
                                 "not made up: %3")
                             .arg(QFile::decodeName(QByteArray::fromStdString(missedFile)),
                                 QString::fromStdString(missedKeepProblem), folders.join(QStringLiteral(", ")));
    // The window may be gone the same instant.
    DebugOutput(FormatLogEntryNow(line, -1).toStdString());
    if (atEnd)
        PrependLogEntry(0, FormatLogEntryNow(line, -1));
    else
        AddVehicleLog(line, -1);
}

ExportOutcome ZolvexDesk::OnAutoExportVehicle(int vehicleID, QString autoExportPath)
{
    return OnExportVehicle(vehicleID, autoExportPath);
}

ExportOutcome ZolvexDesk::OnAutoExportDriver(int driverID, QString autoExportPath)
{
    return OnExportDriver(driverID, autoExportPath);
}

bool ZolvexDesk::IsAutoExportDue(CAppSettings* settings)
{
    if (!settings)
        return false;
    const QString last = QString::fromStdString(settings->GetAutoExportLastTime());
    const QDateTime now = QDateTime::currentDateTime();
    if (aheadStamps.FirstTime("export", AutoExportStampAhead(last, now) ? last.toStdString() : std::string()))
        AddVehicleLog(QString::fromStdString(AheadStampLine("The last auto-export was stamped", last.toStdString())), -1);
    return ::IsAutoExportDue(QString::fromStdString(settings->GetAutoExportTrigger()), last, now);
}

bool ZolvexDesk::SaveAutoExportStamp(const std::string& stamp)
{
    // A fresh copy, so a save from the settings dialog meanwhile stays.
    std::unique_ptr<CAppSettings> fresh(GetAppSettings());
    if (!fresh)
        return false;
    fresh->SetAutoExportLastTime(stamp);
    SetAppSettings(fresh.get());
    // The library says nothing of a failed save: the stored stamp tells.
    std::unique_ptr<CAppSettings> stored(GetAppSettings());
    return stored && stored->GetAutoExportLastTime() == stamp;
}
