#pragma once
// The main window: the fleet's vehicles and drivers in two overview tables
// with a status log each, and the one listener of the library's front.
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <thread>

#include "fleet/CFleetInterfaceListener.h"
#include "fleetaccess.h"
#include "model/CAppSettings.h"
#include "ui_zolvexdesk.h"
#include "workerthreads.h"

class QTableWidget;
class VehicleDetails;

class ZolvexDesk : public QMainWindow, public CFleetInterfaceListener
{
    Q_OBJECT
public:
    // Signs in through the settings dialog when no user is stored, selects the
    // company-card reader, starts the worker threads and the library.
    explicit ZolvexDesk(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Runs on the given library front and takes it over (tests stand in for the library).
    explicit ZolvexDesk(FleetAccess* fleet, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Stops the worker threads and the library before any widget goes.
    ~ZolvexDesk() override;

    // A new copy of the stored settings (null without a store); the caller deletes it.
    CAppSettings* GetAppSettings();
    // Stores the values; the caller keeps the object.
    void SetAppSettings(CAppSettings* settings);
    bool IsDownloadManagerActive();

    // From any thread; returns at once, the entry appears on the GUI thread.
    void AddVehicleLog(QString message, int id = -1);
    void AddDriverLog(QString message, int id = -1);

    void AddColumn(QTableWidget* table, QString header, int width, bool visible);
    void SetCell(QTableWidget* table, QString text, int row, int column, bool readOnly);

    Ui::ZolvexDeskClass ui;

public slots:
    void Init();
    void OnExit();
    void OnSettings();
    void OnVehicleDetails();
    void OnAbout();
    // logIndex 0 is the vehicles log, 1 the drivers log.
    void PrependLogEntry(int logIndex, QString entry);

private:
    void CreateColumns();
    void RunSettingsDialog();
    void SelectCompanyCardReader(CAppSettings* settings);
    void StartWorkerThreads();
    void StopWorkerThreads();
    void DisconnectWidgets();
    void PostLogEntry(int logIndex, const QString& message, int id);

    FleetAccess* fleet = nullptr;
    int currentVehicleId = -1;
    int currentDriverId = -1;
    std::thread autoDownloadThread;
    std::atomic<bool> autoDownloadThreadFinished{false};
    // Shared by both worker threads; cleared by the destructor.
    RunningFlag threadsRunning;
    std::thread autoExportThread;
    std::atomic<bool> autoExportThreadFinished{false};
    VehicleDetails* vehicleDetails = nullptr;
    bool vehicleDetailsOpen = false;
};
