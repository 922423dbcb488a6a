/*
 * Edits one vehicle at a time by comparing the fields with the values last received from the
 * library. Choosing a vehicle first offers to save the old one, then empties the fields and
 * requests the new details; ShowVehicleDetails fills them when the answer arrives. Saving sends
 * only the fields that differ and then requests the details again. Fields and stored copies are
 * cleared and filled together, so a difference between them means an edit by the user.
 */
#include "vehicledetails.h"

#include <QPushButton>
#include <QTableWidget>

#include "fleetaccess.h"
#include "prompts.h"
#include "ui_vehicledetails.h"

namespace
{
// In the order of ETachoKind.
const char* const BRANDS[] = {"Auto-detect", "VDO", "Stoneridge", "Actia"};

// A kind outside 0 to 3, such as 7 or -1, shows as "Auto-detect" instead of reading past the
// table.
QString BrandOfKind(int kind)
{
    return QString::fromLatin1(BRANDS[(kind >= 0 && kind < 4) ? kind : 0]);
}

// Compares exactly, including case; text that matches no brand, also an empty one, gives
// TACHO_AUTO_DETECT.
ETachoKind KindOfBrand(const QString& brand)
{
    for (int kind = 0; kind < 4; ++kind)
        if (brand == QLatin1String(BRANDS[kind]))
            return static_cast<ETachoKind>(kind);
    return TACHO_AUTO_DETECT;
}

std::string Latin1(const QString& text)
{
    return text.toLatin1().toStdString();
}
} // namespace

VehicleDetails::VehicleDetails(FleetAccess* fleetAccess, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(std::make_unique<Ui::DialogVehicleDetails>()), fleet(fleetAccess),
      vehiclesTable(parent ? parent->findChild<QTableWidget*>(QStringLiteral("tableWidgetOverviewVehicles")) : nullptr)
{
    ui->setupUi(this);
    // Reported by index, so an emptied list announces "no vehicle" as well.
    connect(ui->comboBoxVehicle, &QComboBox::currentIndexChanged, this,
        [this](int index) { OnVehicleChanged(ui->comboBoxVehicle->itemText(index)); });
    // The form must contain an Apply button, since button() returns null for a missing one.
    connect(ui->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
        &VehicleDetails::OnApplyClicked);
}

VehicleDetails::~VehicleDetails() = default;

void VehicleDetails::FillVehicleCombo()
{
    if (!vehiclesTable)
        return;
    // Clearing a list with a chosen vehicle runs OnVehicleChanged with empty text, so unsaved
    // edits are offered for saving before the refill.
    ui->comboBoxVehicle->clear();
    for (int row = 0; row < vehiclesTable->rowCount(); ++row)
    {
        QTableWidgetItem* idItem = vehiclesTable->item(row, 0);
        QTableWidgetItem* nameItem = vehiclesTable->item(row, 1);
        QString id = idItem ? idItem->text() : QString();
        QString name = nameItem ? nameItem->text() : QString();
        // Rows without an id are left out, because OnVehicleChanged reads the id back from this
        // text.
        if (!id.isEmpty())
            ui->comboBoxVehicle->addItem(name + " (" + id + ")");
    }
}

void VehicleDetails::OnVehicleChanged(QString text)
{
    // Has to come before selectedVehicleId changes, since SaveChanges stores under that id.
    if (HasUnsavedChanges() && Prompts::AskOkCancel(this, QString(), tr("Save changes for the vehicle first?")))
        SaveChanges();
    QString idText = text;
    // The last bracket counts, so a name may hold brackets too: "Van (old) (12)" leaves "12)", and
    // the chop makes it "12".
    int open = text.lastIndexOf('(');
    if (open >= 0)
    {
        idText = text.mid(open + 1);
        idText.chop(1);
    }
    bool ok = false;
    int id = idText.toInt(&ok, 10);
    // Text without a number, such as that of an emptied list, selects id 0.
    selectedVehicleId = ok ? id : 0;
    DisplayCurrentDetails();
}

void VehicleDetails::DisplayCurrentDetails()
{
    storedId.clear();
    storedName.clear();
    storedVIN.clear();
    storedLicensePlate.clear();
    storedTachoKind.clear();
    ui->lineEditZolvexID->clear();
    ui->lineEditZolvexName->clear();
    ui->lineEditVIN->clear();
    ui->lineEditLicenseplate->clear();
    // An empty combo has empty current text, equal to the cleared storedTachoKind, so waiting for
    // the answer does not count as a change.
    ui->comboBoxTacho->clear();
    // The answer comes back through the main window, after this event.
    if (fleet)
        fleet->RequestVehicleDetails(selectedVehicleId);
}

void VehicleDetails::ShowVehicleDetails(int id, QString name, QString vin, QString licensePlate, int tachoKind)
{
    // Drops a late answer for a vehicle chosen earlier, which would otherwise fill the fields
    // under the wrong id.
    if (id != selectedVehicleId)
        return;
    storedId = QString::number(id);
    storedName = name;
    storedVIN = vin;
    storedLicensePlate = licensePlate;
    storedTachoKind = BrandOfKind(tachoKind);
    ui->lineEditZolvexID->setText(storedId);
    ui->lineEditZolvexName->setText(storedName);
    ui->lineEditVIN->setText(storedVIN);
    ui->lineEditLicenseplate->setText(storedLicensePlate);
    ui->comboBoxTacho->clear();
    for (const char* brand : BRANDS)
        ui->comboBoxTacho->addItem(QString::fromLatin1(brand));
    ui->comboBoxTacho->setCurrentIndex(ui->comboBoxTacho->findText(storedTachoKind));
}

bool VehicleDetails::HasUnsavedChanges() const
{
    // The id and name are left out, as SaveChanges has no store call for them.
    return ui->lineEditVIN->text() != storedVIN || ui->lineEditLicenseplate->text() != storedLicensePlate ||
        ui->comboBoxTacho->currentText() != storedTachoKind;
}

void VehicleDetails::SaveChanges()
{
    if (fleet)
    {
        if (ui->lineEditVIN->text() != storedVIN)
            fleet->StoreVehicleVIN(selectedVehicleId, Latin1(ui->lineEditVIN->text()));
        if (ui->lineEditLicenseplate->text() != storedLicensePlate)
            fleet->StoreVehicleLicensePlate(selectedVehicleId, Latin1(ui->lineEditLicenseplate->text()));
        if (ui->comboBoxTacho->currentText() != storedTachoKind)
            fleet->StoreVehicleTachoKind(selectedVehicleId, KindOfBrand(ui->comboBoxTacho->currentText()));
    }
    // Empties the fields and asks again, so what is shown next is what the library reports, not
    // what was typed.
    DisplayCurrentDetails();
}

void VehicleDetails::accept()
{
    SaveChanges();
    QDialog::accept();
}

void VehicleDetails::OnApplyClicked()
{
    SaveChanges();
}
