// The overview tables: row lookups, the cell widgets of every row and what
// they do, the current rows, and the file columns.
#include <QTableWidget>
#include <QTableWidgetItem>

#include "agecolours.h"
#include "downloadfiles.h"
#include "rowcontrols.h"
#include "rowindex.h"
#include "zolvexdesk.h"

namespace
{
int IdOfItem(const QTableWidgetItem* item)
{
    // Text that is not a number reads as 0, as the row lookup has it.
    return item ? item->text().toInt(nullptr, 10) : 0;
}
} // namespace

// Finds the rows that carry an id, using the table's row index when there is one and reading
// column 0 otherwise. The result is a list because callers must cope with no row and with more
// than one.
QList<int> ZolvexDesk::RowsOfId(QTableWidget* table, int id)
{
    if (table == ui.tableWidgetOverviewVehicles && vehicleRows)
        return vehicleRows->Rows(id);
    if (table == ui.tableWidgetOverviewDrivers && driverRows)
        return driverRows->Rows(id);
    QList<int> rows;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        QTableWidgetItem* item = table->item(row, 0);
        // IdOfItem gives 0 for a missing item, so the item is tested first. Otherwise a search for
        // id 0 would also return rows that have no id cell.
        if (item && IdOfItem(item) == id)
            rows << row;
    }
    return rows;
}

// Changes an existing item in place, which keeps its background and the data stored with it.
// WriteFileColumns relies on this for its mark that a cell was read.
void ZolvexDesk::SetCellText(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        SetCell(table, text, row, column, true);
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// changes the name.
std::string ZolvexDesk::CurrentUserName()
{
    std::lock_guard<std::mutex> guard(userNameLock);
    return userName;
}

// Gives the delegate that draws and handles one column's buttons or check boxes, making it on
// first use. Each added row asks for it again and gets the same object, so the handler is
// connected once and a click runs it once.
RowControls* ZolvexDesk::ColumnControls(QTableWidget* table, int column, int kind, const char* name,
    const QString& caption, void (ZolvexDesk::*handler)())
{
    // The cast gives null both for a column without a delegate and for a delegate of another
    // class. In both cases a new one is made below.
    auto* controls = qobject_cast<RowControls*>(table->itemDelegateForColumn(column));
    const QString objectName = QString::fromLatin1(name);
    if (controls && controls->objectName() == objectName)
        return controls;
    // The table is the parent and deletes the object, which is needed because
    // setItemDelegateForColumn does not take ownership.
    controls = new RowControls(static_cast<RowControls::Kind>(kind), objectName, caption, table);
    connect(controls, &RowControls::clicked, this, handler);
    table->setItemDelegateForColumn(column, controls);
    return controls;
}

// Makes sure the row exists and that the column has its button delegate. With 3 rows in the table,
// row 3 is one past the end and the count becomes 4.
void ZolvexDesk::AddRowButton(QTableWidget* table, int row, int column, const QString& text, const char* name,
    void (ZolvexDesk::*handler)())
{
    // Drawn by the column's controls; the cell needs no item of its own.
    if (row >= table->rowCount())
        table->setRowCount(row + 1);
    ColumnControls(table, column, RowControls::Button, name, text, handler);
}

// Unlike a button, a check box needs an item, which holds its state. The row has to exist before
// setItem, so the table is grown first.
void ZolvexDesk::AddRowCheckBox(QTableWidget* table, int row, int column, bool checked, const char* name,
    void (ZolvexDesk::*handler)())
{
    ColumnControls(table, column, RowControls::CheckBox, name, QString(), handler);
    if (row >= table->rowCount())
        table->setRowCount(row + 1);
    QTableWidgetItem* item = new QTableWidgetItem();
    // Qt::ItemIsEditable is left out, so the cell can be ticked but not typed into.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // The table takes ownership of the item and deletes the one that was in the cell before.
    table->setItem(row, column, item);
}

// The name "download_now" serves both tables. ColumnControls compares it within one column of one
// table, and SenderCell also checks the model, so the two do not get mixed up.
void ZolvexDesk::AddDownloadButtonToOverviewVehicles(int row, int column)
{
    AddRowButton(ui.tableWidgetOverviewVehicles, row, column, QStringLiteral("Download now"), "download_now",
        &ZolvexDesk::OnButtonDownloadNowVehicles);
}

void ZolvexDesk::AddDownloadButtonToOverviewDrivers(int row, int column)
{
    AddRowButton(ui.tableWidgetOverviewDrivers, row, column, QStringLiteral("Download now"), "download_now",
        &ZolvexDesk::OnButtonDownloadNowDrivers);
}

void ZolvexDesk::AddExportButtonToOverviewVehicles(int row, int column)
{
    AddRowButton(ui.tableWidgetOverviewVehicles, row, column, QStringLiteral("Export now"), "export_now",
        &ZolvexDesk::OnButtonExportVehicles);
}

void ZolvexDesk::AddExportButtonToOverviewDrivers(int row, int column)
{
    AddRowButton(ui.tableWidgetOverviewDrivers, row, column, QStringLiteral("Export now"), "export_now",
        &ZolvexDesk::OnButtonExportDrivers);
}

// The name given here must be the same as the one OnCheckBoxAutoDownloadVehicles passes on. If
// they differ, SenderCell finds no cell and a click is not stored. The other three check box
// columns follow the same rule.
void ZolvexDesk::AddAutoDownloadCheckboxToOverviewVehicles(int row, int column, bool checked)
{
    AddRowCheckBox(ui.tableWidgetOverviewVehicles, row, column, checked, "auto_download",
        &ZolvexDesk::OnCheckBoxAutoDownloadVehicles);
}

void ZolvexDesk::AddAutoExportCheckboxToOverviewVehicles(int row, int column, bool checked)
{
    AddRowCheckBox(ui.tableWidgetOverviewVehicles, row, column, checked, "auto_export",
        &ZolvexDesk::OnCheckBoxAutoExportVehicles);
}

void ZolvexDesk::AddAutoDownloadCheckboxToOverviewDrivers(int row, int column, bool checked)
{
    AddRowCheckBox(ui.tableWidgetOverviewDrivers, row, column, checked, "auto_download",
        &ZolvexDesk::OnCheckBoxAutoDownloadDrivers);
}

void ZolvexDesk::AddAutoExportCheckboxToOverviewDrivers(int row, int column, bool checked)
{
    AddRowCheckBox(ui.tableWidgetOverviewDrivers, row, column, checked, "auto_export",
        &ZolvexDesk::OnCheckBoxAutoExportDrivers);
}

// Finds the cell whose control was clicked, or gives an invalid index. It depends on sender(), so
// it works just within a slot that a signal has called. Called in any other way it finds no sender
// and the caller does nothing.
QModelIndex ZolvexDesk::SenderCell(QTableWidget* table, const char* name)
{
    auto* controls = qobject_cast<RowControls*>(sender());
    if (!controls || controls->objectName() != QLatin1String(name))
        return QModelIndex();
    const QModelIndex cell = controls->ClickedIndex();
    // The index must still be valid, belong to this table and lie in a column that this very
    // delegate serves. A click from the other table or from a replaced delegate fails here.
    if (!cell.isValid() || cell.model() != table->model() || table->itemDelegateForColumn(cell.column()) != controls)
        return QModelIndex();
    return cell;
}

// Makes the clicked button's row the current one, both in the stored id and in the table. It
// returns false when the click cannot be tied to a cell or came from a check box, and the button
// slots then do nothing.
bool ZolvexDesk::MakeSenderCellCurrent(QTableWidget* table, bool vehicles)
{
    auto* controls = qobject_cast<RowControls*>(sender());
    // The sender's own name is passed, so the name test is met and the tests of the cell decide.
    const QModelIndex cell = controls ? SenderCell(table, controls->objectName().toLatin1().constData()) : QModelIndex();
    if (!cell.isValid() || controls->GetKind() != RowControls::Button)
        return false;
    const int row = cell.row(), column = cell.column();
    // The id is taken at once, before the selection follows.
    if (vehicles)
        OnCurrentItemVehiclesOverviewChanged(row, column, 0, 0);
    else
        OnCurrentItemDriversOverviewChanged(row, column, 0, 0);
    // Comes after the id is stored. The slots that follow read both: the id for the request, and
    // the current row for the driver's role in OnDownloadDriverNow.
    table->setCurrentCell(row, column);
    return true;
}

// OnDownloadNow takes no id and uses currentVehicleId, so the clicked row has to be made current
// first. The other three button slots keep the same order.
void ZolvexDesk::OnButtonDownloadNowVehicles()
{
    if (MakeSenderCellCurrent(ui.tableWidgetOverviewVehicles, true))
        OnDownloadNow();
}

void ZolvexDesk::OnButtonDownloadNowDrivers()
{
    if (MakeSenderCellCurrent(ui.tableWidgetOverviewDrivers, false))
        OnDownloadDriverNow();
}

// The id -1 makes ExportRowFiles use the row just made current and ask for a folder, so the empty
// path is not used.
void ZolvexDesk::OnButtonExportVehicles()
{
    if (MakeSenderCellCurrent(ui.tableWidgetOverviewVehicles, true))
        OnExportVehicle(-1, QString());
}

void ZolvexDesk::OnButtonExportDrivers()
{
    if (MakeSenderCellCurrent(ui.tableWidgetOverviewDrivers, false))
        OnExportDriver(-1, QString());
}

// The shared path of the four check box slots, which differ in table, name and the FleetAccess
// method to call. The new state is read from the item, so the item must already hold it when the
// slot runs.
void ZolvexDesk::StoreSenderCheckBox(QTableWidget* table, const char* name, void (FleetAccess::*store)(int, bool))
{
    const QModelIndex cell = SenderCell(table, name);
    if (!cell.isValid())
        return;
    QTableWidgetItem* idItem = table->item(cell.row(), 0);
    QTableWidgetItem* box = table->item(cell.row(), cell.column());
    // Without an id cell there would be nothing to store the state under but 0, so the click is
    // dropped.
    if (!idItem || !box || !fleet)
        return;
    (fleet->*store)(IdOfItem(idItem), box->checkState() == Qt::Checked);
}

void ZolvexDesk::OnCheckBoxAutoDownloadVehicles()
{
    StoreSenderCheckBox(ui.tableWidgetOverviewVehicles, "auto_download", &FleetAccess::StoreVehicleAutoDownloadState);
}

void ZolvexDesk::OnCheckBoxAutoExportVehicles()
{
    StoreSenderCheckBox(ui.tableWidgetOverviewVehicles, "auto_export", &FleetAccess::StoreVehicleAutoExportState);
}

void ZolvexDesk::OnCheckBoxAutoDownloadDrivers()
{
    StoreSenderCheckBox(ui.tableWidgetOverviewDrivers, "auto_download", &FleetAccess::StoreDriverAutoDownloadState);
}

void ZolvexDesk::OnCheckBoxAutoExportDrivers()
{
    StoreSenderCheckBox(ui.tableWidgetOverviewDrivers, "auto_export", &FleetAccess::StoreDriverAutoExportState);
}

// Keeps the id of the current row for the actions that work on "the current vehicle". A row
// without an id cell, such as row -1 when nothing is selected, leaves the former id in place.
void ZolvexDesk::OnCurrentItemVehiclesOverviewChanged(int currentRow, int, int, int)
{
    if (QTableWidgetItem* item = ui.tableWidgetOverviewVehicles->item(currentRow, 0))
        currentVehicleId = IdOfItem(item);
}

void ZolvexDesk::OnCurrentItemDriversOverviewChanged(int currentRow, int, int, int)
{
    if (QTableWidgetItem* item = ui.tableWidgetOverviewDrivers->item(currentRow, 0))
        currentDriverId = IdOfItem(item);
}

// Sends an edited VIN (column 2) or licence plate (column 3) to the store under the row's id.
// Changes in other columns, among them the status and file dates, end here.
void ZolvexDesk::OnVehiclesOverviewCellChanged(int row, int column)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    QTableWidgetItem* item = table->item(row, column);
    QTableWidgetItem* idItem = table->item(row, 0);
    // The library's own values, just reported, need not go back to its store.
    if (writingLibraryValues || !item || !idItem || !fleet || (column != 2 && column != 3))
        return;
    // Stored as Latin-1, the same encoding in which the vehicle events read these texts.
    std::string text = item->text().toLatin1().toStdString();
    if (column == 2)
        fleet->StoreVehicleVIN(IdOfItem(idItem), text);
    else
        fleet->StoreVehicleLicensePlate(IdOfItem(idItem), text);
}

// Looks up by number and then compares the text exactly. An id of "007" is searched as 7, but a
// row showing "7" does not match it, so the result is empty. An empty result also stands for a row
// without a name cell.
QString ZolvexDesk::GetVehicleNameById(QString id)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    // Equal texts read as equal numbers, so the rows of that number hold every match.
    for (int row : RowsOfId(table, id.toInt(nullptr, 10)))
    {
        QTableWidgetItem* idItem = table->item(row, 0);
        if (idItem && idItem->text() == id && table->item(row, 1))
            return table->item(row, 1)->text();
    }
    return QString();
}

// Gives name and surname with a space between them, from the first row whose id text matches.
// Without a surname cell it is the name alone.
QString ZolvexDesk::GetDriverNameById(QString id)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    for (int row : RowsOfId(table, id.toInt(nullptr, 10)))
    {
        QTableWidgetItem* idItem = table->item(row, 0);
        if (!idItem || idItem->text() != id)
            continue;
        QString name = table->item(row, 1) ? table->item(row, 1)->text() : QString();
        if (QTableWidgetItem* surname = table->item(row, 2))
            name += " " + surname->text();
        return name;
    }
    return QString();
}

// Walks both tables and asks for the details of each row that has an id cell. The answers are not
// waited for here.
void ZolvexDesk::RequestAllDetails()
{
    if (!fleet)
        return;
    for (int row = 0; row < ui.tableWidgetOverviewVehicles->rowCount(); ++row)
        if (QTableWidgetItem* item = ui.tableWidgetOverviewVehicles->item(row, 0))
            fleet->RequestVehicleDetails(IdOfItem(item));
    for (int row = 0; row < ui.tableWidgetOverviewDrivers->rowCount(); ++row)
        if (QTableWidgetItem* item = ui.tableWidgetOverviewDrivers->item(row, 0))
            fleet->RequestDriverDetails(IdOfItem(item));
}

void ZolvexDesk::UpdateVehicleFileColumns(int id)
{
    ShowVehicleFileColumns(id);
}

void ZolvexDesk::UpdateDriverFileColumns(int id)
{
    ShowDriverFileColumns(id);
}

// Hands the reading to folderReader instead of touching the disk here, and WriteFileColumns takes
// the result. The folder goes along with the request so that the result can later be checked
// against the user then logged in.
void ZolvexDesk::ShowVehicleFileColumns(int id)
{
    if (!RowsOfId(ui.tableWidgetOverviewVehicles, id).isEmpty())
        folderReader.Request(true, id, VehicleDownloadFolder(CurrentUserName(), id));
}

void ZolvexDesk::ShowDriverFileColumns(int id)
{
    if (!RowsOfId(ui.tableWidgetOverviewDrivers, id).isEmpty())
        folderReader.Request(false, id, DriverDownloadFolder(CurrentUserName(), id));
}

// Shows one folder's result in the file columns, provided the row is still there and the folder is
// still the one this user and id lead to. Without that check a late result could put one user's
// dates into another's table.
void ZolvexDesk::WriteFileColumns(const FolderStampsReader::Result& result)
{
    QTableWidget* table = result.vehicle ? ui.tableWidgetOverviewVehicles : ui.tableWidgetOverviewDrivers;
    QList<int> rows = RowsOfId(table, result.id);
    // A row gone meanwhile, or a folder of another user, gets nothing.
    const std::string folder = result.vehicle ? VehicleDownloadFolder(CurrentUserName(), result.id)
                                              : DriverDownloadFolder(CurrentUserName(), result.id);
    if (rows.isEmpty() || folder != result.folder)
        return;
    // If an id has several rows, the last one gets the dates.
    const int row = rows.last();
    // The newest end stands in column 5 for vehicles and column 7 for drivers. The earliest start,
    // in column 4, is for vehicles alone: in the driver table that column holds the vehicle id.
    const int column = result.vehicle ? 5 : 7;
    const FolderStamps& stamps = result.stamps;
    // Marks the cells that show what a listing of the folder said.
    const int readRole = Qt::UserRole + 1;
    // Called for a good result too, so that the folder's readable state is noted as well as its
    // errors.
    TellUnreadableFolder(result.vehicle, result.id, result.folder, stamps.readError);
    if (stamps.readError)
    {
        // Nothing is known of the files now: what was read before stays,
        // and a row never read says so, never "-" with the no-file colour.
        QTableWidgetItem* shown = table->item(row, column);
        // A cell without the mark gives an invalid value, which reads as false. So a cell that is
        // empty or says "cannot be read" is written below, while one with a date or "-" from a
        // listing is kept.
        if (shown && shown->data(readRole).toBool())
            return;
        const QString unreadable = QStringLiteral("cannot be read");
        SetCellText(table, row, column, unreadable);
        // An empty brush takes away any age colour. The item is sure to exist, since SetCellText
        // has just written to it.
        table->item(row, column)->setBackground(QBrush());
        if (result.vehicle)
            SetCellText(table, row, 4, unreadable);
        return;
    }
    SetCellText(table, row, column, stamps.hasNewestEnd ? FormatDate(stamps.newestEnd) : QStringLiteral("-"));
    table->item(row, column)->setBackground(result.ageColour);
    // The mark stays on the item when its text is rewritten later, so a read error after this
    // leaves the dates standing. It is set for "-" as well, because "no file" is also something
    // the listing said.
    table->item(row, column)->setData(readRole, true);
    if (result.vehicle)
        SetCellText(table, row, 4, stamps.hasEarliestStart ? FormatDate(stamps.earliestStart) : QStringLiteral("-"));
}

// Searches the four subfolders directly in the calling thread instead of through folderReader, and
// fills a column for each kind. A missing stamp shows "-" with the no-file colour. As in
// WriteFileColumns, the last row of the id is the one written.
void ZolvexDesk::UpdateVehicleFileColumnsOld(int id)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    QList<int> rows = RowsOfId(table, id);
    if (rows.isEmpty())
        return;
    const int row = rows.last();
    const std::string folder = VehicleDownloadFolder(CurrentUserName(), id);
    if (folder.empty())
        return;
    const struct
    {
        // Pairs a subfolder's name with the column its newest stamp goes into. A new kind needs a
        // column that AddVehicleRow also sets up.
        const char* kind;
        int column;
    } kinds[] = {{"Overview", 6}, {"Events", 7}, {"Technical", 8}, {"Activity", 5}};
    const CTime now = CTime::GetCurrentTime();
    for (const auto& kind : kinds)
    {
        CTime stamp;
        bool found = FindNewestTimestamp(folder + "/" + kind.kind, &stamp, false);
        SetCellText(table, row, kind.column, found ? FormatDate(stamp) : QStringLiteral("-"));
        table->item(row, kind.column)->setBackground(found ? AgeColour(stamp, now) : NoFileColour());
    }
    CTime first;
    // Column 4 is filled from Activity alone, with true as the last argument where the loop passes
    // false. WriteFileColumns shows the earliest start in this same column.
    SetCellText(table, row, 4,
        FindNewestTimestamp(folder + "/Activity", &first, true) ? FormatDate(first) : QStringLiteral("-"));
}
