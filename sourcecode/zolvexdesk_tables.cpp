// The overview tables: row lookups, the cell widgets of every row and what
// they do, the current rows, and the file columns.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "agecolours.h"
#include "downloadfiles.h"
#include "zolvexdesk.h"

namespace
{
int IdOfItem(const QTableWidgetItem* item)
{
    // Text that is not a number reads as 0, as the row lookup has it.
    return item ? item->text().toInt(nullptr, 10) : 0;
}
} // namespace

QList<int> ZolvexDesk::RowsOfId(QTableWidget* table, int id) const
{
    QList<int> rows;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        QTableWidgetItem* item = table->item(row, 0);
        if (item && IdOfItem(item) == id)
            rows << row;
    }
    return rows;
}

void ZolvexDesk::SetCellText(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        SetCell(table, text, row, column, true);
}

std::string ZolvexDesk::CurrentUserName()
{
    CAppSettings* settings = GetAppSettings();
    std::string name = settings ? settings->GetZolvexUsername() : std::string();
    delete settings;
    return name;
}

void ZolvexDesk::AddRowButton(QTableWidget* table, int row, int column, const QString& text, const char* name,
    void (ZolvexDesk::*handler)())
{
    QPushButton* button = new QPushButton(text, table);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QPushButton::clicked, this, handler);
    table->setCellWidget(row, column, button);
}

void ZolvexDesk::AddRowCheckBox(QTableWidget* table, int row, int column, bool checked, const char* name,
    void (ZolvexDesk::*handler)())
{
    QCheckBox* box = new QCheckBox(table);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    connect(box, &QCheckBox::clicked, this, handler);
    QWidget* cell = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(cell);
    layout->addWidget(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(0);
    table->setCellWidget(row, column, cell);
}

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

bool ZolvexDesk::MakeSenderCellCurrent(QTableWidget* table, bool vehicles)
{
    QObject* origin = sender();
    if (!origin)
        return false;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        for (int column = 0; column < table->columnCount(); ++column)
        {
            if (table->cellWidget(row, column) != origin)
                continue;
            // The id is taken at once, before the selection follows.
            if (vehicles)
                OnCurrentItemVehiclesOverviewChanged(row, column, 0, 0);
            else
                OnCurrentItemDriversOverviewChanged(row, column, 0, 0);
            table->setCurrentCell(row, column);
            return true;
        }
    }
    return false;
}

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

void ZolvexDesk::StoreSenderCheckBox(QTableWidget* table, const char* name, void (FleetAccess::*store)(int, bool))
{
    QObject* origin = sender();
    const QString objectName = QString::fromLatin1(name);
    for (int row = 0; row < table->rowCount(); ++row)
    {
        for (int column = 0; column < table->columnCount(); ++column)
        {
            QWidget* cell = table->cellWidget(row, column);
            QCheckBox* box = cell ? cell->findChild<QCheckBox*>(objectName) : nullptr;
            if (!box || box != origin || !table->item(row, 0))
                continue;
            if (fleet)
                (fleet->*store)(IdOfItem(table->item(row, 0)), box->isChecked());
            return;
        }
    }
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

void ZolvexDesk::OnVehiclesOverviewCellChanged(int row, int column)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    QTableWidgetItem* item = table->item(row, column);
    QTableWidgetItem* idItem = table->item(row, 0);
    if (!item || !idItem || !fleet || (column != 2 && column != 3))
        return;
    std::string text = item->text().toLatin1().toStdString();
    if (column == 2)
        fleet->StoreVehicleVIN(IdOfItem(idItem), text);
    else
        fleet->StoreVehicleLicensePlate(IdOfItem(idItem), text);
}

QString ZolvexDesk::GetVehicleNameById(QString id)
{
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        QTableWidgetItem* idItem = table->item(row, 0);
        if (idItem && idItem->text() == id && table->item(row, 1))
            return table->item(row, 1)->text();
    }
    return QString();
}

QString ZolvexDesk::GetDriverNameById(QString id)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    for (int row = 0; row < table->rowCount(); ++row)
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
    QTableWidget* table = ui.tableWidgetOverviewVehicles;
    QList<int> rows = RowsOfId(table, id);
    if (rows.isEmpty())
        return;
    const int row = rows.last();
    const std::string folder = VehicleDownloadFolder(CurrentUserName(), id);
    CTime stamp;
    if (FindNewestTimestamp(folder, &stamp, false))
    {
        SetCellText(table, row, 5, FormatDate(stamp));
        table->item(row, 5)->setBackground(AgeColour(stamp, CTime::GetCurrentTime()));
    }
    else
    {
        SetCellText(table, row, 5, QStringLiteral("-"));
        table->item(row, 5)->setBackground(NoFileColour());
    }
    SetCellText(table, row, 4, FindNewestTimestamp(folder, &stamp, true) ? FormatDate(stamp) : QStringLiteral("-"));
}

void ZolvexDesk::UpdateDriverFileColumns(int id)
{
    QTableWidget* table = ui.tableWidgetOverviewDrivers;
    QList<int> rows = RowsOfId(table, id);
    if (rows.isEmpty())
        return;
    const int row = rows.last();
    CTime stamp;
    if (FindNewestTimestamp(DriverDownloadFolder(CurrentUserName(), id), &stamp, false))
    {
        SetCellText(table, row, 7, FormatDate(stamp));
        table->item(row, 7)->setBackground(DriverAgeColour(stamp, CTime::GetCurrentTime()));
    }
    else
    {
        SetCellText(table, row, 7, QStringLiteral("-"));
        table->item(row, 7)->setBackground(NoFileColour());
    }
}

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
    SetCellText(table, row, 4,
        FindNewestTimestamp(folder + "/Activity", &first, true) ? FormatDate(first) : QStringLiteral("-"));
}
