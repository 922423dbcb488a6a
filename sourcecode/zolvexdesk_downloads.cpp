// Download requests, exports of download files and download rules.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "addrule.h"
#include "downloadfiles.h"
#include "downloadrequest.h"
#include "exportfiles.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "prompts.h"
#include "statuslog.h"
#include "zolvexdesk.h"

namespace
{
// Paths cross between Qt and the file system as the file system's bytes.
std::string PathBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString PathText(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Adds the file's bare bytes with no length in front, so files written one after another join
// without a gap. A file that cannot be read adds nothing and stops nothing.
void AppendFileBytes(QDataStream* stream, const std::string& path)
{
    std::string content;
    if (ReadWholeFile(path, content))
        stream->writeRawData(content.data(), static_cast<int>(content.size()));
}
} // namespace

// Derives the period from the newest end stamp found in the vehicle's folder. With no stamp it
// falls back to the installation date. The result goes into the request text built by
// BuildVehicleDownloadType.
std::string ZolvexDesk::BuildActivityPeriod(int vehicleId, std::string userName, bool force)
{
    const CTime now = CTime::GetCurrentTime();
    CTime newest;
    std::string ahead;
    const std::string folder = VehicleDownloadFolder(userName, vehicleId);
    int readError = 0;
    const bool found = FindCountedEndStamp(folder, now, &newest, &ahead, &readError);
    // Called with error 0 as well, so unreadableFolders also hears of a folder that could be read.
    // It must come before the return for a read error, or the failure would go untold.
    TellUnreadableFolder(true, vehicleId, folder, readError);
    // Nothing is known of the files: no period can be told, so nothing is
    // asked for now (not the whole span of a vehicle without files).
    if (readError)
        return "0";
    TellAheadStamp(true, vehicleId, ahead);
    // With a stamp found, the empty CTime merely fills the place of the installation date.
    if (found)
        return ActivityPeriod(&newest, CTime(), now, force);
    // Without fleet there is no installation date to ask for, and the present time stands in for
    // it.
    const CTime installed = fleet ? fleet->GetInstallationDateOfVehicle(vehicleId) : now;
    return ActivityPeriod(nullptr, installed, now, force);
}

std::string ZolvexDesk::BuildVehicleDownloadType(int vehicleId, std::string userName, bool force)
{
    return VehicleDownloadType(BuildActivityPeriod(vehicleId, userName, force));
}

// Due or not is decided by the newest end stamp in the driver's folder. An unreadable folder
// answers false, since a missing stamp would there mean "not known" rather than "no files". A null
// pointer tells DriverDownloadDue that the folder was read and held no stamp.
bool ZolvexDesk::DriverNeedsDownload(int driverId, std::string userName)
{
    const CTime now = CTime::GetCurrentTime();
    CTime newest;
    std::string ahead;
    const std::string folder = DriverDownloadFolder(userName, driverId);
    int readError = 0;
    const bool found = FindCountedEndStamp(folder, now, &newest, &ahead, &readError);
    TellUnreadableFolder(false, driverId, folder, readError);
    if (readError)
        return false;
    TellAheadStamp(false, driverId, ahead);
    return DriverDownloadDue(found ? &newest : nullptr, now);
}

// Logs a folder's read error under the vehicle or driver. A repeat of the same error is held back
// by unreadableFolders unless the caller sets always, as OnDownloadNow does for a request made by
// hand.
void ZolvexDesk::TellUnreadableFolder(bool vehicle, int id, const std::string& folder, int error, bool always)
{
    // Runs before the tests below so that the folder's state is noted on each call, whatever
    // always says. Error 0 is noted as an empty text, any other error as its number.
    const bool first = unreadableFolders.FirstTime(folder, error ? std::to_string(error) : std::string());
    if (!error || (!first && !always))
        return;
    const QString line = QString::fromStdString(UnreadableFolderLine(folder, error));
    vehicle ? AddVehicleLog(line, id) : AddDriverLog(line, id);
}

// Logs a stamp that lies ahead of the clock. Callers hand over the text as FindCountedEndStamp
// left it, which is empty when it named none.
void ZolvexDesk::TellAheadStamp(bool vehicle, int id, const std::string& stamp)
{
    // The word in front keeps the two kinds of id apart: vehicle 7 and driver 7 are noted as
    // "vehicle 7" and "driver 7", so one does not silence the other.
    if (!aheadStamps.FirstTime((vehicle ? "vehicle " : "driver ") + std::to_string(id), stamp))
        return;
    const QString line = QString::fromStdString(AheadStampLine("The newest download file ends", stamp));
    vehicle ? AddVehicleLog(line, id) : AddDriverLog(line, id);
}

// Looks at the Activity subfolder alone and reports no read error. An empty folder path skips the
// search, since JoinPath would otherwise make a path that belongs to no vehicle.
std::string ZolvexDesk::BuildActivityPeriodOld(int vehicleId, std::string userName)
{
    const CTime now = CTime::GetCurrentTime();
    const std::string folder = VehicleDownloadFolder(userName, vehicleId);
    CTime newest;
    if (!folder.empty() && FindNewestTimestamp(JoinPath(folder, "Activity"), &newest, false))
        return ActivityPeriodOld(&newest, CTime(), now);
    return ActivityPeriodOld(nullptr, fleet ? fleet->GetInstallationDateOfVehicle(vehicleId) : now, now);
}

// Tells whether the kind's subfolder holds a file stamped with the given day. Without a download
// folder the answer is false, which BuildVehicleDownloadTypeOld turns into a request for that
// kind.
bool ZolvexDesk::HasFileOfDay(int vehicleId, std::string kind, CTime day, std::string userName)
{
    const std::string folder = VehicleDownloadFolder(userName, vehicleId);
    if (folder.empty())
        return false;
    const std::string sub = JoinPath(folder, kind);
    // The first eight characters of the stamp are fixed and the six question marks leave the rest
    // open, so a file matches whatever follows the day. The path check below keeps out a folder
    // whose name happens to fit.
    for (const std::string& name : ListFolder(sub, "*_" + FormatTimestamp(day).substr(0, 8) + "??????.ddd"))
        if (GetPathKind(JoinPath(sub, name)) == EPathKind::File)
            return true;
    return false;
}

// Builds seven fields parted by bars: Overview, period, Events, 0, Technical, 0, 0. If today has
// an Overview file but no Events or Technical file, and the period is "0", the text is
// "0|0|1|0|1|0|0".
std::string ZolvexDesk::BuildVehicleDownloadTypeOld(int vehicleId, std::string userName)
{
    const CTime today = CTime::GetCurrentTime();
    // A kind that already has a file of today gives "0", one without gives "1". The captures are
    // references, which is fine because the lambda is used up before the function returns.
    auto wanted = [&](const char* kind) { return HasFileOfDay(vehicleId, kind, today, userName) ? "0" : "1"; };
    return std::string(wanted("Overview")) + "|" + BuildActivityPeriod(vehicleId, userName, false) + "|" +
        wanted("Events") + "|0|" + wanted("Technical") + "|0|0";
}

// Reads the vehicle from column 4 of the driver's row, where WriteDriverCells put it. The result
// is -1 when no row has the id, and 0 when the cell is missing or its text is not a number.
int ZolvexDesk::GetDriverCurrentVehicleId(int driverId)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        QTableWidgetItem* idItem = table->item(row, 0);
        if (idItem && idItem->text() == QString::number(driverId))
            return table->item(row, 4) ? table->item(row, 4)->text().toInt(nullptr, 10) : 0;
    }
    return -1;
}

void ZolvexDesk::OnDownloadNow()
{
    // Asked by hand: a folder that cannot be read is told each time, and
    // nothing is asked for.
    const std::string userName = CurrentUserName();
    const std::string folder = VehicleDownloadFolder(userName, currentVehicleId);
    // The folder is read here first because BuildActivityPeriod reports an error through the call
    // that holds repeats back. This path can pass always and log the error on each click.
    if (const int error = ReadFolderStamps(folder).readError)
    {
        TellUnreadableFolder(true, currentVehicleId, folder, error, true);
        return;
    }
    const std::string text = BuildVehicleDownloadType(currentVehicleId, userName, true);
    // With force only a folder that cannot be read gives nothing to ask for.
    if (!fleet || text == NOTHING_TO_DOWNLOAD)
        return;
    fleet->ForceStartVehicleDownload(currentVehicleId, text);
    fleet->RequestVehicleDetails(currentVehicleId);
}

// Acts on the driver made current by the clicked button. The role comes from column 6 of the
// current row, so the text must stay the same as the one WriteDriverCells writes. A missing cell
// counts as a driver, not a co-driver.
void ZolvexDesk::OnDownloadDriverNow()
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    QTableWidgetItem* position = table->item(table->currentRow(), 6);
    const bool coDriver = position && position->text() == QLatin1String("co-driver");
    if (!fleet)
        return;
    fleet->ForceStartDriverDownload(currentDriverId, DriverDownloadType(coDriver));
    fleet->RequestDriverDetails(currentDriverId);
}

// Works in two ways. With id -1 it takes the current row, asks for a folder, queues the copies and
// returns an empty outcome. With a real id it copies to autoExportPath before returning, and the
// outcome tells the caller what was done.
ExportOutcome ZolvexDesk::ExportRowFiles(bool vehicle, int id, const QString& autoExportPath)
{
    // Must be kept before id is overwritten below, since the later branches still need to know
    // which way was asked for.
    const bool chooseFolder = id == -1;
    if (chooseFolder)
        id = vehicle ? currentVehicleId : currentDriverId;
    CAppSettings* settings = GetAppSettings();
    const std::string userName = settings ? settings->GetZolvexUsername() : std::string();
    const QString startFolder = settings ? QString::fromStdString(settings->GetAutoExportPath()) : QString();
    // The values needed were copied out above, so the settings object can go before the dialog
    // opens.
    delete settings;
    const std::string fromPath =
        vehicle ? VehicleDownloadFolder(userName, id) : DriverDownloadFolder(userName, id);
    QString target = autoExportPath;
    if (chooseFolder)
        target = Prompts::ChooseFolder(this,
            vehicle ? QStringLiteral("Export vehicle file(s)") : QStringLiteral("Export driver file(s)"), startFolder,
            true, true);
    // An automatic export ends here: no dialog, no clearing of stale copies and no queue, and its
    // problems go back in the outcome instead of into the row's log.
    if (!chooseFolder)
        return CopyDirectory(PathText(fromPath), target, QString::number(id));
    // No folder was chosen, so nothing is cleared or queued.
    if (target.isEmpty())
        return ExportOutcome();
    // "Export now" is a pass of its own: the folder's stale copies are
    // cleared beside the copies (once, however many exports go there
    // meanwhile), and the copies are made off the window's thread, in the
    // order asked for. The row's log tells what each did; no message box.
    staleCopies.Clean(PathBytes(target));
    // The lambdas hold copies of the id, the kind and the target because they run after this
    // function has returned. By then another row may be the current one.
    auto log = [this, vehicle, id](const QString& line) { vehicle ? AddVehicleLog(line, id) : AddDriverLog(line, id); };
    // The end of the program stops the copies between two files or during
    // one, which then leaves nothing behind; the log says what was copied,
    // and standard error too, since the window goes the same instant.
    auto stopped = [log, id, target](int copied) {
        const QString line =
            QString("Export to %1 stopped by the end of the program: %2 file(s) copied, the rest not").arg(target).arg(copied);
        log(line);
        DebugOutput(FormatLogEntryNow(line, id).toStdString());
    };
    // Two callables go along: the first does the copies, the second reports a stop with 0 files
    // copied. A stop during the copies is reported by the first, with the count reached so far.
    exportNow.Post(
        [this, log, stopped, id, fromPath, target] {
            const ExportOutcome outcome = CopyDirectory(PathText(fromPath), target, QString::number(id));
            // Problems are logged ahead of the closing line, so the count of copied files is the
            // last thing the row's log says about this export.
            for (const QString& line : ExportProblemLines(outcome, target))
                log(line);
            if (outcome.stopped)
                stopped(outcome.copied);
            else
                log(QString("Exported %1 file(s) to %2").arg(outcome.copied).arg(target));
        },
        [stopped] { stopped(0); });
    return ExportOutcome();
}

ExportOutcome ZolvexDesk::OnExportVehicle(int id, QString autoExportPath)
{
    return ExportRowFiles(true, id, autoExportPath);
}

ExportOutcome ZolvexDesk::OnExportDriver(int id, QString autoExportPath)
{
    return ExportRowFiles(false, id, autoExportPath);
}

// Copies one download folder with the options in force at the moment of the call. Settings are
// read anew each time, so a queued export follows what is set when it runs, not when it was
// clicked. Without settings the defaults of ExportOptions hold.
ExportOutcome ZolvexDesk::CopyDirectory(QString fromPath, QString toPath, QString id)
{
    // An empty source means there is no download folder to copy from, and an empty target that
    // there is nowhere to copy to. Both give an empty outcome.
    if (toPath.isEmpty() || fromPath.isEmpty())
        return ExportOutcome();
    ExportOptions options;
    if (CAppSettings* settings = GetAppSettings())
    {
        options.fileDateFirst = settings->GetExportFileDateFirst();
        options.timeLimit = settings->GetExportTimeLimit();
        options.timeLimitDays = settings->GetExportTimeLimitDays();
        delete settings;
    }
    // The running flag is cleared only when the window closes: an automatic
    // export then stops between files and during a copy.
    return CopyDownloadFiles(PathBytes(fromPath), PathBytes(toPath), id.toStdString(), options,
        QDateTime::currentDateTime(), [this] { return threadsRunning.IsSet(); });
}

// Joins download files into a single .ddd file. The bytes are gathered in a work file beside the
// target, which is then copied to the final name and removed, so the final name does not show a
// half-gathered file. With id -1 the current row is used and the user picks the file.
void ZolvexDesk::MergedExport(bool vehicle, int id, const QString& autoExportPath)
{
    const bool ask = id == -1;
    if (ask)
        id = vehicle ? currentVehicleId : currentDriverId;
    const QString name = vehicle ? GetVehicleNameById(QString::number(id)) : GetDriverNameById(QString::number(id));
    const QString fileName = QString::fromStdString(
        MergedExportName(vehicle, id, name.toLatin1().toStdString(), QDateTime::currentDateTime()));
    QString path = (ask ? QDir::currentPath() : autoExportPath) + "/" + fileName;
    if (ask)
        path = Prompts::ChooseSaveFile(this, vehicle ? QStringLiteral("Export vehicle file") : QStringLiteral("Export driver file"),
            path, QStringLiteral("Tacho Files (*.ddd);;"), QStringLiteral("Tacho files (*.ddd)"));
    if (path.isEmpty())
        return;
    // The last three characters are taken to be the extension: "report.ddd" becomes
    // "report.partial_ddd".
    const QString workPath = path.left(path.size() - 3) + "partial_ddd";
    const std::string userName = CurrentUserName();
    const std::string folder = vehicle ? VehicleDownloadFolder(userName, id) : DriverDownloadFolder(userName, id);

    QFile work(workPath);
    // Bytes left by an earlier attempt stay in front.
    if (!work.open(QIODevice::Append))
        return;
    // Access is narrowed to the owner before the first byte of this run is written. The copy below
    // gets the same rights through 0600.
    work.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream stream(&work);
    if (vehicle)
    {
        if (!PathIsFolder(folder))
            return;
        // A vehicle's files lie in subfolders by kind, and loose files beside them are passed
        // over. Activity contributes each of its .ddd files, since they cover different periods,
        // while the other kinds contribute the newest.
        for (const std::string& entry : ListFolder(folder, "*"))
        {
            const std::string sub = JoinPath(folder, entry);
            if (!PathIsFolder(sub))
                continue;
            if (entry == "Activity")
                AppendFolderFiles(&stream, sub);
            else
                AppendNewestFile(&stream, sub);
        }
    }
    else
        AppendNewestFile(&stream, folder);
    // Closing writes out what QFile still holds in its buffer. The copy reads the work file by its
    // path, so it would miss those bytes if it came first.
    work.close();
    CopyFilePath(PathBytes(workPath), PathBytes(path), false, 0600);
    QFile::remove(workPath);
    // An automatic export must not wait for someone to close a message box.
    if (ask)
        Prompts::Inform(this, QString(),
            QString(vehicle ? "Exporting vehicle %1 done." : "Exporting driver %1 done.").arg(id));
}

void ZolvexDesk::OnExportVehicle_OLD(int id, QString autoExportPath)
{
    MergedExport(true, id, autoExportPath);
}

void ZolvexDesk::OnExportDriver_OLD(int id, QString autoExportPath)
{
    MergedExport(false, id, autoExportPath);
}

void ZolvexDesk::AppendFolderFiles(QDataStream* stream, std::string folder)
{
    if (!stream || folder.empty())
        return;
    for (const std::string& name : ListFolder(folder, "*.ddd"))
        if (GetPathKind(JoinPath(folder, name)) == EPathKind::File)
            AppendFileBytes(stream, JoinPath(folder, name));
}

// Finds the newest stamp in the folder's file names, then appends the files whose names end in it.
// If two files share that stamp, both are appended. A folder without a stamp adds nothing.
void ZolvexDesk::AppendNewestFile(QDataStream* stream, std::string folder)
{
    if (!stream || folder.empty())
        return;
    CTime newest;
    if (!FindNewestTimestamp(folder, &newest, false))
        return;
    for (const std::string& name : ListFolder(folder, "*" + FormatTimestamp(newest) + ".ddd"))
        if (GetPathKind(JoinPath(folder, name)) == EPathKind::File)
            AppendFileBytes(stream, JoinPath(folder, name));
}

// The dialog is modal, so the rule goes to the vehicle that is current once it has been accepted.
// Cancelling it, or having no fleet, leaves the rules as they were.
void ZolvexDesk::OnAddVehicleDownloadRule()
{
    AddRule dialog(this);
    if (dialog.exec() != QDialog::Accepted || !fleet)
        return;
    const QTime time = dialog.GetTime();
    fleet->AddVehicleDownloadRule(currentVehicleId, static_cast<Planning_Type>(dialog.GetPlanningType()), time.hour(),
        time.minute(), time.second(), dialog.GetDay(), dialog.GetDownloadType().toLatin1().toStdString());
}

void ZolvexDesk::OnRemoveVehicleDownloadRule()
{
}
