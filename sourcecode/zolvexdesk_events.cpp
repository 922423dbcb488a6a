// The library's events. Callbacks run on library threads with library locks
// held: each copies what it needs into values and posts the widget work to
// the GUI thread, also when it already runs there, so the work keeps the
// order of the events.
#include <QTableWidget>
#include <QTableWidgetItem>

#include "downloadfiles.h"
#include "statustext.h"
#include "vehicledetails.h"
#include "zolvexdesk.h"

namespace
{
// Each byte becomes one character, so no input is refused. The length is passed along, so a zero
// byte inside the text does not cut it short.
QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A driver's values as they stood at the time of the event. Posted work holds this copy and so
// does not touch the library's CDriver after the callback has returned.
struct DriverValues
{
    int id;
    QString name, surname, cardId, currentVehicleId;
    bool isDriver, autoDownload, autoExport;
};

// The values are matched to the fields by position. Four fields in a row are texts, so swapping
// two of them here or in the struct would still compile and put texts in the wrong columns.
DriverValues ReadDriver(CDriver* driver)
{
    return {driver->GetID(), Latin1(driver->GetName()), Latin1(driver->GetSurname()), Latin1(driver->GetCardID()),
        Latin1(driver->GetCurrentVehicleID()), driver->GetIsDriver(), driver->GetAutoDownload(),
        driver->GetAutoExport()};
}
} // namespace

// Queues work for the GUI thread, tied to the fleetGeneration in force now. If that number has
// changed by the time the work's turn comes, the work is dropped, so an event from an earlier
// generation does not write into the tables of a later one.
template <typename Work> void ZolvexDesk::Post(Work work)
{
    const unsigned generation = fleetGeneration;
    // The work is moved into the queued lambda, since the parameter itself is gone when this
    // function returns.
    PostWork([this, generation, work = std::move(work)] {
        if (generation == fleetGeneration)
            work();
    });
}

void ZolvexDesk::OnListTimeoutReached()
{
    AddVehicleLog(QStringLiteral("retreiving list of users: timeout reached"), -1);
}

void ZolvexDesk::OnDatabaseMessage(std::string text)
{
    // Paths and user names in the store's texts are UTF-8.
    AddVehicleLog(QString::fromStdString(text), -1);
}

// Read as Latin-1, unlike the texts of OnDatabaseMessage, which are UTF-8. Mixing up the two would
// garble letters beyond ASCII.
void ZolvexDesk::OnListExchangeNotice(std::string text)
{
    AddVehicleLog(Latin1(text), -1);
}

void ZolvexDesk::OnDiskSpaceNotice(bool, std::string text)
{
    // Paths in the text are UTF-8. Each log says it once; the status line
    // follows OnFolderStatusLine.
    const QString message = QString::fromStdString(text);
    AddVehicleLog(message, -1);
    AddDriverLog(message, -1);
}

// Goes through PostWork directly rather than Post, so the line is shown even if fleetGeneration
// has changed meanwhile. An empty text clears the status bar.
void ZolvexDesk::OnFolderStatusLine(std::string text)
{
    // Keeps saying what still keeps a download waiting, also once another
    // cause has gone.
    const QString message = QString::fromStdString(text);
    PostWork([this, message] {
        if (message.isEmpty())
            ui.statusBar->clearMessage();
        else
            ui.statusBar->showMessage(message);
    });
}

// Copies the vehicle's values, posts the new row and then asks for the details. The request does
// not wait for the row, but work posted by later events still runs after it because the queue
// keeps its order.
void ZolvexDesk::OnVehicleEntryAdded(CVehicle* vehicle)
{
    if (!vehicle)
        return;
    const int id = vehicle->GetID();
    const QString name = Latin1(vehicle->GetName()), vin = Latin1(vehicle->GetVIN()),
                  plate = Latin1(vehicle->GetLicensePlate());
    const bool autoDownload = vehicle->GetAutoDownload(), autoExport = vehicle->GetAutoExport();
    // The default capture copies just the variables the body names. The vehicle pointer is not
    // among them and must stay out, as it may not be valid when the work runs.
    Post([=, this] {
        AddVehicleRow(id, name, vin, plate, autoDownload, autoExport);
        if (autoDownload)
            newTickedRows.Arm();
    });
    if (fleet)
        fleet->RequestVehicleDetails(id);
}

// Follows the same path as OnVehicleEntryAdded. The row comes before newTickedRows.Arm() in one
// piece of work, so the ticked row is in the table by the time it is armed.
void ZolvexDesk::OnDriverEntryAdded(CDriver* driver)
{
    if (!driver)
        return;
    const DriverValues v = ReadDriver(driver);
    Post([=, this] {
        AddDriverRow(v.id, v.name, v.surname, v.cardId, v.currentVehicleId, v.isDriver, v.autoDownload, v.autoExport);
        if (v.autoDownload)
            newTickedRows.Arm();
    });
    if (fleet)
        fleet->RequestDriverDetails(v.id);
}

// Refreshes the row and then an open details dialog in one piece of work, so both show the same
// values. The tacho kind goes to the dialog alone, since the table has no column for it.
void ZolvexDesk::OnVehicleEntryChanged(CVehicle* vehicle)
{
    if (!vehicle)
        return;
    const int id = vehicle->GetID();
    const QString name = Latin1(vehicle->GetName()), vin = Latin1(vehicle->GetVIN()),
                  plate = Latin1(vehicle->GetLicensePlate());
    const int kind = vehicle->GetTachoKind();
    Post([=, this] {
        UpdateVehicleRow(id, name, vin, plate);
        RefreshVehicleDetailsDialog(id, name, vin, plate, kind);
    });
}

// ReadDriver also copies the two automatic settings, but they are not passed on: a changed entry
// leaves the check boxes of the row as they are.
void ZolvexDesk::OnDriverEntryChanged(CDriver* driver)
{
    if (!driver)
        return;
    const DriverValues v = ReadDriver(driver);
    Post([=, this] { UpdateDriverRow(v.id, v.name, v.surname, v.cardId, v.currentVehicleId, v.isDriver); });
}

// The time travels as plain seconds and is made into a CTime again by ShowVehicleNextDownloadTime.
void ZolvexDesk::OnVehicleNextDownloadTime(int id, CTime start)
{
    const qint64 seconds = start.GetTime();
    Post([=, this] { ShowVehicleNextDownloadTime(id, seconds); });
}

// The status number is read while the job pointer is still good, and only the number is posted. A
// null job changes nothing in the row.
void ZolvexDesk::OnVehicleDownloadStatus(int id, CDownloadJob* job)
{
    if (!job)
        return;
    const int status = job->GetStatus();
    Post([=, this] { ShowVehicleJobStatus(id, status); });
}

void ZolvexDesk::OnDriverDownloadStatus(int id, CDownloadJob* job)
{
    if (!job)
        return;
    const int status = job->GetStatus();
    Post([=, this] { ShowDriverJobStatus(id, status); });
}

// Posts the status text first and the reading of the file columns second. The text is made into a
// QString here, so the queued work does not depend on the caller's pointer.
void ZolvexDesk::PostStatusEvent(int id, Download_Type type, const char* text, bool refreshFiles)
{
    const QString event = QString::fromLatin1(text);
    const bool vehicle = type == DOWNLOAD_VEHICLE;
    Post([=, this] {
        if (vehicle)
            SetVehicleStatus(id, event);
        else
            SetDriverStatus(id, event);
    });
    if (refreshFiles)
        Post([=, this] {
            if (vehicle)
                UpdateVehicleFileColumns(id);
            else
                UpdateDriverFileColumns(id);
        });
}

// Success here, granted access and a started download leave the file columns alone. Failed
// authentication, a completed download and a failed one pass true and have the folder read again.
void ZolvexDesk::OnAuthenticationSucceeded(int id, Download_Type type)
{
    PostStatusEvent(id, type, "AUTHENTICATION SUCCEEDED", false);
}

void ZolvexDesk::OnAuthenticationFailed(int id, Download_Type type)
{
    PostStatusEvent(id, type, "AUTHENTICATION FAILED", true);
}

void ZolvexDesk::OnRemoteDownloadAccessGranted(int id, Download_Type type)
{
    PostStatusEvent(id, type, "ACCESS GRANTED", false);
}

void ZolvexDesk::OnRemoteDownloadStarted(int id, Download_Type type)
{
    PostStatusEvent(id, type, "DOWNLOADING", false);
}

void ZolvexDesk::OnRemoteDownloadCompleted(int id, Download_Type type)
{
    PostStatusEvent(id, type, "DOWNLOAD COMPLETED", true);
}

void ZolvexDesk::OnRemoteDownloadFailed(int id, Download_Type type)
{
    PostStatusEvent(id, type, "DOWNLOAD FAILED", true);
}

// Appends a row and fills it from left to right in stages: the library's values, empty cells,
// controls, and last the request for the file columns. The id goes in first because the other
// lookups find the row by column 0.
void ZolvexDesk::AddVehicleRow(int id, QString name, QString vin, QString licensePlate, bool autoDownload,
    bool autoExport)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    const int row = table->rowCount();
    // Writing the VIN and plate cells can reach OnVehiclesOverviewCellChanged, which would send
    // the values back to the store they came from. The flag holds that back and must be cleared
    // again, or edits by the user would no longer be stored.
    writingLibraryValues = true;
    SetCell(table, QString::number(id), row, 0, true);
    SetCell(table, name, row, 1, true);
    SetCell(table, vin, row, 2, true);
    SetCell(table, licensePlate, row, 3, true);
    writingLibraryValues = false;
    // These columns start empty: 4 to 8 are for file dates and 9 is for the status. The empty
    // status cell matters to ShowJobStatus, which logs a change against an existing cell but not
    // when it has to make the cell.
    for (int column : {9, 6, 4, 5, 7, 8})
        SetCell(table, QString(), row, column, true);
    AddAutoDownloadCheckboxToOverviewVehicles(row, 10, autoDownload);
    AddAutoExportCheckboxToOverviewVehicles(row, 11, autoExport);
    AddDownloadButtonToOverviewVehicles(row, 12);
    AddExportButtonToOverviewVehicles(row, 13);
    // Has to come after the id is in the table, since no folder is read for an id without a row.
    ShowVehicleFileColumns(id);
}

// Writes columns 1 to 6 for both new and changed drivers, leaving the id in column 0 to the
// caller. Other code reads these cells back: column 4 gives the driver's vehicle and column 6 the
// role for a download.
void ZolvexDesk::WriteDriverCells(int row, const QString& name, const QString& surname, const QString& cardId,
    const QString& currentVehicleId, bool isDriver)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    SetCell(table, name, row, 1, true);
    SetCell(table, surname, row, 2, true);
    SetCell(table, cardId, row, 3, true);
    SetCell(table, currentVehicleId, row, 4, true);
    // The name is looked up in the vehicle table as it is now. If the vehicle has no row yet, the
    // cell is empty until the driver is written again.
    SetCell(table, GetVehicleNameById(currentVehicleId), row, 5, true);
    SetCell(table, isDriver ? QStringLiteral("driver") : QStringLiteral("co-driver"), row, 6, true);
}

// Column 8 takes the status and column 7 the date of the newest file, one place earlier than the
// vehicle table's controls allow for, so the numbers cannot be shared between the two tables.
void ZolvexDesk::AddDriverRow(int id, QString name, QString surname, QString cardId, QString currentVehicleId,
    bool isDriver, bool autoDownload, bool autoExport)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    const int row = table->rowCount();
    SetCell(table, QString::number(id), row, 0, true);
    WriteDriverCells(row, name, surname, cardId, currentVehicleId, isDriver);
    SetCell(table, QString(), row, 8, true);
    SetCell(table, QString(), row, 7, true);
    AddAutoDownloadCheckboxToOverviewDrivers(row, 9, autoDownload);
    AddAutoExportCheckboxToOverviewDrivers(row, 10, autoExport);
    AddDownloadButtonToOverviewDrivers(row, 11);
    AddExportButtonToOverviewDrivers(row, 12);
    ShowDriverFileColumns(id);
}

// Rewrites each row that carries the id, under the same flag as AddVehicleRow so that the VIN and
// plate are not stored again. An id without a row changes nothing.
void ZolvexDesk::UpdateVehicleRow(int id, QString name, QString vin, QString licensePlate)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    writingLibraryValues = true;
    for (int row : RowsOfId(table, id))
    {
        SetCellText(table, row, 1, name);
        SetCellText(table, row, 2, vin);
        SetCellText(table, row, 3, licensePlate);
    }
    writingLibraryValues = false;
    if (id == currentVehicleId)
        OnVehicleRowUpdated(id);
}

void ZolvexDesk::UpdateDriverRow(int id, QString name, QString surname, QString cardId, QString currentVehicleId,
    bool isDriver)
{
    for (int row : RowsOfId(ui.tableWidgetOverviewDrivers, id))
        WriteDriverCells(row, name, surname, cardId, currentVehicleId, isDriver);
    if (id == currentDriverId)
        OnDriverRowUpdated(id);
}

// Both the flag and the pointer are needed, as the dialog object may exist while it is not open.
// The id goes along with the values, and no check is made here of which vehicle the dialog is
// showing.
void ZolvexDesk::RefreshVehicleDetailsDialog(int id, QString name, QString vin, QString licensePlate, int tachoKind)
{
    if (vehicleDetailsOpen && vehicleDetails)
        vehicleDetails->ShowVehicleDetails(id, name, vin, licensePlate, tachoKind);
}

void ZolvexDesk::OnVehicleRowUpdated(int)
{
}

void ZolvexDesk::OnDriverRowUpdated(int)
{
}

// The rows are used just to see that the vehicle is in the table: the time goes to the log and not
// into a cell. An id without a row is not logged.
void ZolvexDesk::ShowVehicleNextDownloadTime(int id, qint64 start)
{
    const QString date = FormatDate(CTime(start));
    for (int row : RowsOfId(ui.tableWidgetOverviewVehicles, id))
    {
        Q_UNUSED(row);
        AddVehicleLog("New download scheduled on " + date, id);
    }
}

// Shared by both tables, which differ in the status column and in the log they write to. A
// repeated status leaves the log alone, so a job that reports the same state many times gives one
// line.
void ZolvexDesk::ShowJobStatus(QTableWidget* table, int column, bool vehicles, int id, int status)
{
    const QString text = StatusToText(status);
    for (int row : RowsOfId(table, id))
    {
        QTableWidgetItem* cell = table->item(row, column);
        // A cell made here has no earlier text to compare with, so this first status is shown
        // without a log line.
        if (!cell)
        {
            SetCell(table, text, row, column, true);
            continue;
        }
        // Only a change of what the cell shows reaches the log.
        if (cell->text() != text)
        {
            if (vehicles)
                AddVehicleLog("Status update: " + text, id);
            else
                AddDriverLog("Status update: " + text, id);
        }
        cell->setText(text);
    }
}

void ZolvexDesk::ShowVehicleJobStatus(int id, int status)
{
    ShowJobStatus(ui.tableWidgetOverviewVehicles, 9, true, id, status);
}

void ZolvexDesk::ShowDriverJobStatus(int id, int status)
{
    ShowJobStatus(ui.tableWidgetOverviewDrivers, 8, false, id, status);
}

// Shows the event in column 9 in the wording of StatusEventCellText, while the log gets the
// event's own text. Unlike ShowJobStatus it logs repeats too, since each call stands for an event
// and not for a state.
void ZolvexDesk::SetVehicleStatus(int id, QString text)
{
    for (int row : RowsOfId(ui.tableWidgetOverviewVehicles, id))
    {
        SetCellText(ui.tableWidgetOverviewVehicles, row, 9, StatusEventCellText(text));
        AddVehicleLog("Status update: " + text, id);
    }
}

void ZolvexDesk::SetDriverStatus(int id, QString text)
{
    for (int row : RowsOfId(ui.tableWidgetOverviewDrivers, id))
    {
        SetCellText(ui.tableWidgetOverviewDrivers, row, 8, StatusEventCellText(text));
        AddDriverLog("Status update: " + text, id);
    }
}
