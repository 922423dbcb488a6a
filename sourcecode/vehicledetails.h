#pragma once
// Corrects the VIN, the licence plate and the tachograph brand of one
// vehicle. The values come from the library's announcements of the vehicle
// (the main window passes them to ShowVehicleDetails) and go back through
// the library's store calls.
#include <QDialog>
#include <QString>
#include <memory>

class FleetAccess;
class QTableWidget;

namespace Ui
{
class DialogVehicleDetails;
}

class VehicleDetails : public QDialog
{
    Q_OBJECT
public:
    explicit VehicleDetails(FleetAccess* fleet, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VehicleDetails() override;

    // Refills the vehicle list from the main window's vehicles table.
    void FillVehicleCombo();
    // Shows the values when they belong to the chosen vehicle.
    void ShowVehicleDetails(int id, QString name, QString vin, QString licensePlate, int tachoKind);
    bool HasUnsavedChanges() const;
    void SaveChanges();
    int GetSelectedVehicleId() const { return selectedVehicleId; }

public slots:
    void DisplayCurrentDetails();
    void OnVehicleChanged(QString text);
    void accept() override;
    void OnApplyClicked();

private:
    std::unique_ptr<Ui::DialogVehicleDetails> ui;
    FleetAccess* fleet;
    // The main window's vehicles table; null when the parent has none.
    QTableWidget* vehiclesTable;
    QString storedId;
    QString storedName;
    QString storedVIN;
    QString storedLicensePlate;
    QString storedTachoKind;
    int selectedVehicleId = 0;
};
