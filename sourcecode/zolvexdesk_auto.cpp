// The auto-download and auto-export threads. They read no widget: the ticked
// rows come from the GUI thread through a hand-off, and every wait ends
// within a step once the window clears the running flag.
#include <QFile>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <memory>

#include "autoexportdue.h"
#include "downloadrequest.h"
#include "platform/Files.h"
#include "platform/Threads.h"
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
}

bool ZolvexDesk::ObtainTickedRows(int pass, QList<TickedRow>& vehicles, QList<TickedRow>& drivers)
{
    tickedRows[pass].Begin();
    guiWork.Post([this, pass] { CollectTickedRows(pass); });
    return tickedRows[pass].Wait(threadsRunning, TheWorkerTimings().stepMs, vehicles, drivers);
}

void ZolvexDesk::CollectTickedRows(int pass)
{
    if (pass != 0 && pass != 1)
        return;
    auto collect = [&](QTableWidget* table, int column, bool drivers) {
        QList<TickedRow> ticked;
        for (int row = 0; row < table->rowCount(); ++row)
        {
            QTableWidgetItem* box = table->item(row, column);
            QTableWidgetItem* idItem = table->item(row, 0);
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
        return ticked;
    };
    // Every row now in the tables is in this pass.
    if (pass == 0)
        newTickedRows.Settle();
    QList<TickedRow> vehicles = collect(ui.tableWidgetOverviewVehicles, pass == 0 ? 10 : 11, false);
    QList<TickedRow> drivers = collect(ui.tableWidgetOverviewDrivers, pass == 0 ? 9 : 10, true);
    tickedRows[pass].Deliver(vehicles, drivers);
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
    const bool due = IsAutoExportDue(settings);
    delete settings;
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

    QList<TickedRow> vehicles, drivers;
    if (!ObtainTickedRows(1, vehicles, drivers))
        return false;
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
    // This export tries every ticked row again; the rows it misses are held anew.
    autoExportRetries.KeepOnly(vehicles, drivers);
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
            const ExportOutcome outcome =
                vehicle ? OnAutoExportVehicle(row.id, path) : OnAutoExportDriver(row.id, path);
            if (outcome.stopped)
                return false;
            failed += SettleAutoExport(vehicle, row.id, path, outcome, false);
        }
        log(failed == 0 ? "Auto-export done in " + path : NotCompleteLine(path, failed));
    }
    // Stamped also when rows were missed: they are tried again alone, and
    // the rows exported whole are not read again before the next trigger.
    const std::string stamp = AutoExportStamp(QDateTime::currentDateTime()).toStdString();
    if (!SaveAutoExportStamp(stamp))
    {
        if (unsavedExportStamp.empty())
            AddVehicleLog(QStringLiteral("The time of this auto-export could not be saved; it is tried again"), -1);
        unsavedExportStamp = stamp;
    }
    return true;
}

bool ZolvexDesk::RetryMissedExports()
{
    if (autoExportRetries.Due(AutoExportRetries::Clock::now()).isEmpty())
        return true;
    // A row unticked since is left alone.
    QList<TickedRow> vehicles, drivers;
    if (!ObtainTickedRows(1, vehicles, drivers))
        return false;
    autoExportRetries.KeepOnly(vehicles, drivers);
    for (const AutoExportRetries::Row& row : autoExportRetries.Due(AutoExportRetries::Clock::now()))
    {
        if (!threadsRunning.IsSet())
            return false;
        const ExportOutcome outcome =
            row.vehicle ? OnAutoExportVehicle(row.id, row.path) : OnAutoExportDriver(row.id, row.path);
        if (outcome.stopped)
            return false;
        SettleAutoExport(row.vehicle, row.id, row.path, outcome, true);
    }
    return true;
}

int ZolvexDesk::SettleAutoExport(bool vehicle, int id, const QString& path, const ExportOutcome& outcome, bool retry)
{
    AutoExportRetries::Row found;
    found.vehicle = vehicle;
    found.id = id;
    found.path = path;
    found.problems = ExportProblemLines(outcome, path);
    if (outcome.folderUnreadable && !outcome.failures.empty())
        found.unreadableFolder = QFile::decodeName(QByteArray::fromStdString(outcome.failures.front().name));
    const AutoExportRetries::Change change =
        autoExportRetries.Settle(found, retry, autoExportTimings, AutoExportRetries::Clock::now());
    auto log = [&](const QString& message) { vehicle ? AddVehicleLog(message, id) : AddDriverLog(message, id); };
    for (const QString& line : change.newProblems)
        log(line);
    if (change.mended)
        log(change.was.unreadableFolder.isEmpty()
                ? QString("Exported %1 file(s) to %2: the export is whole again").arg(outcome.copied).arg(path)
                : QString("The download folder %1 can be read again: %2 file(s) exported to %3")
                      .arg(change.was.unreadableFolder)
                      .arg(outcome.copied)
                      .arg(path));
    return found.problems.size();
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
