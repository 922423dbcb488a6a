#pragma once
// The main window: the fleet's vehicles and drivers in two overview tables
// with a status log each, and the one listener of the library's front.
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "downloadfiles.h"
#include "downloadrequest.h"
#include "fleet/CFleetInterfaceListener.h"
#include "exportfiles.h"
#include "fleetaccess.h"
#include "folderstampsreader.h"
#include "guipost.h"
#include "model/CAppSettings.h"
#include "ui_zolvexdesk.h"
#include "workerthreads.h"

class QDataStream;
class QFrame;
class QTableWidget;
class QTextEdit;
class RowControls;
class RowIndex;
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

    // Overview tables (rows, cell widgets, current rows, file columns).
    QString GetVehicleNameById(QString id);
    QString GetDriverNameById(QString id);
    void RequestAllDetails();
    // Download requests.
    std::string BuildActivityPeriod(int vehicleId, std::string userName, bool force);
    std::string BuildVehicleDownloadType(int vehicleId, std::string userName, bool force);
    bool DriverNeedsDownload(int driverId, std::string userName);
    // For a folder layout with one sub-folder per kind; the program does not use them.
    std::string BuildActivityPeriodOld(int vehicleId, std::string userName);
    bool HasFileOfDay(int vehicleId, std::string kind, CTime day, std::string userName);
    std::string BuildVehicleDownloadTypeOld(int vehicleId, std::string userName);
    // The current vehicle id of the first drivers row of the driver; -1 without one.
    int GetDriverCurrentVehicleId(int driverId);
    // Exports.
    void AppendFolderFiles(QDataStream* stream, std::string folder);
    void AppendNewestFile(QDataStream* stream, std::string folder);
    // Auto-export due test, and the save of its stamp: false when the
    // stamp is not stored.
    bool IsAutoExportDue(CAppSettings* settings);
    bool SaveAutoExportStamp(const std::string& stamp);
    static void AutoDownloadThread(ZolvexDesk* window);
    static void AutoExportThread(ZolvexDesk* window);

    // The library's events (see zolvexdesk_events.cpp).
    void OnListTimeoutReached() override;
    void OnVehicleEntryAdded(CVehicle* vehicle) override;
    void OnDriverEntryAdded(CDriver* driver) override;
    void OnVehicleEntryChanged(CVehicle* vehicle) override;
    void OnDriverEntryChanged(CDriver* driver) override;
    void OnVehicleNextDownloadTime(int id, CTime start) override;
    void OnVehicleDownloadStatus(int id, CDownloadJob* job) override;
    void OnDriverDownloadStatus(int id, CDownloadJob* job) override;
    void OnAuthenticationSucceeded(int id, Download_Type type) override;
    void OnAuthenticationFailed(int id, Download_Type type) override;
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override;
    void OnRemoteDownloadStarted(int id, Download_Type type) override;
    void OnRemoteDownloadCompleted(int id, Download_Type type) override;
    void OnRemoteDownloadFailed(int id, Download_Type type) override;
    void OnDatabaseMessage(std::string text) override;
    void OnListExchangeNotice(std::string text) override;
    void OnDiskSpaceNotice(bool full, std::string text) override;
    void OnFolderStatusLine(std::string text) override;

    // The copies of "Export now" and the clean-ups of export folders run
    // there; tests and benchmarks look whether they are done.
    bool ExportsIdle() { return exportNow.Idle() && staleCopies.Idle(); }

public slots:
    void Init();
    void OnExit();
    void OnSettings();
    void OnVehicleDetails();
    void OnAbout();
    // logIndex 0 is the vehicles log, 1 the drivers log.
    void PrependLogEntry(int logIndex, QString entry);
    // Entries in the order of their requests, the newest last.
    void PrependLogEntries(int logIndex, const QStringList& entries);
    void OnAddVehicleDownloadRule();
    void OnRemoveVehicleDownloadRule();
    void OnDownloadNow();
    void OnDownloadDriverNow();
    void OnExportVehicle_OLD(int id = -1, QString autoExportPath = QString());
    ExportOutcome OnExportVehicle(int id = -1, QString autoExportPath = QString());
    void OnExportDriver_OLD(int id = -1, QString autoExportPath = QString());
    ExportOutcome OnExportDriver(int id = -1, QString autoExportPath = QString());
    void OnCurrentItemVehiclesOverviewChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void OnVehiclesOverviewCellChanged(int row, int column);
    void OnCurrentItemDriversOverviewChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void AddDownloadButtonToOverviewVehicles(int row, int column);
    void AddDownloadButtonToOverviewDrivers(int row, int column);
    void AddAutoDownloadCheckboxToOverviewVehicles(int row, int column, bool checked);
    void AddAutoExportCheckboxToOverviewVehicles(int row, int column, bool checked);
    void AddAutoDownloadCheckboxToOverviewDrivers(int row, int column, bool checked);
    void AddAutoExportCheckboxToOverviewDrivers(int row, int column, bool checked);
    void AddExportButtonToOverviewVehicles(int row, int column);
    void AddExportButtonToOverviewDrivers(int row, int column);
    void OnButtonDownloadNowVehicles();
    void OnButtonDownloadNowDrivers();
    void OnButtonExportVehicles();
    void OnButtonExportDrivers();
    void OnCheckBoxAutoDownloadVehicles();
    void OnCheckBoxAutoExportVehicles();
    void OnCheckBoxAutoDownloadDrivers();
    void OnCheckBoxAutoExportDrivers();
    void OnAutoDownloadVehicle(int vehicleID);
    ExportOutcome OnAutoExportVehicle(int vehicleID, QString autoExportPath);
    void OnAutoDownloadDriver(int driverID);
    ExportOutcome OnAutoExportDriver(int driverID, QString autoExportPath);
    ExportOutcome CopyDirectory(QString fromPath, QString toPath, QString id);
    // GUI-thread halves of the library's events and of the worker threads.
    void CollectTickedRows(int pass);
    void AddVehicleRow(int id, QString name, QString vin, QString licensePlate, bool autoDownload, bool autoExport);
    void AddDriverRow(int id, QString name, QString surname, QString cardId, QString currentVehicleId, bool isDriver,
        bool autoDownload, bool autoExport);
    void UpdateVehicleRow(int id, QString name, QString vin, QString licensePlate);
    void UpdateDriverRow(int id, QString name, QString surname, QString cardId, QString currentVehicleId,
        bool isDriver);
    void RefreshVehicleDetailsDialog(int id, QString name, QString vin, QString licensePlate, int tachoKind);
    void OnVehicleRowUpdated(int id);
    void OnDriverRowUpdated(int id);
    void ShowVehicleNextDownloadTime(int id, qint64 start);
    void ShowVehicleJobStatus(int id, int status);
    void ShowDriverJobStatus(int id, int status);
    void SetVehicleStatus(int id, QString text);
    void SetDriverStatus(int id, QString text);
    // The file columns of the id's row, from a fresh look at its folder.
    void UpdateVehicleFileColumns(int id);
    void UpdateDriverFileColumns(int id);
    void UpdateVehicleFileColumnsOld(int id);


protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateColumns();
    // Narrows the table's columns towards their needs until it fits the
    // screen; returns the window width that shows it whole, as far as the
    // screen allows.
    int FitTableToScreen(QTableWidget* table, QFrame* frame, const QList<int>& needs);
    // After a switch to another user: empty tables, then that user's fleet.
    void ShowNewUsersFleet();
    void RunSettingsDialog();
    // While another program holds the user's store, says so and waits for
    // it (Quit ends the program); true when it had to wait.
    bool WaitWhileStoreInUse();
    void SelectCompanyCardReader(CAppSettings* settings);
    void StartWorkerThreads();
    void StopWorkerThreads();
    // Once, before the library goes: what it could not write is named in the
    // log; after a stop signal it is kept in a file for the next start.
    void FinishStoreWrites();
    // File > Exit or the window's close while changes wait for the store:
    // a box names them, waits until they are stored (and answers by itself
    // then) or quits without them; the window goes on meanwhile.
    void AskToEndWithKeptChanges();
    // At the end, by File > Exit or the window's close: the threads first,
    // then what they left for the store; copies stop with no part file.
    void StopBackgroundWork();
    void DisconnectWidgets();
    void PostLogEntry(int logIndex, const QString& message, int id);
    // Scrolled to its newest entry.
    void ShowLogTop(QTextEdit* log);

    FleetAccess* fleet = nullptr;
    int currentVehicleId = -1;
    int currentDriverId = -1;
    std::thread autoDownloadThread;
    std::atomic<bool> autoDownloadThreadFinished{false};
    // Shared by both worker threads; cleared by the destructor.
    RunningFlag threadsRunning;
    std::thread autoExportThread;
    std::atomic<bool> autoExportThreadFinished{false};
    // Only the auto-export thread reads and writes it: the missing folder is
    // told once, not at every check.
    bool autoExportNoFolderTold = false;
    VehicleDetails* vehicleDetails = nullptr;
    bool vehicleDetailsOpen = false;
    bool storeWritesFinished = false;
    // The end was asked for (the box is up, or was answered).
    bool endAsked = false;
    bool endAnswered = false;
    // The user whose fleet the tables show, once Init has asked for it;
    // settings are also saved from the worker threads.
    std::mutex fleetUserLock;
    bool fleetRequested = false;
    std::string fleetUser;
    // Counts the user switches: table work posted for an earlier user's
    // fleet is dropped on arrival.
    std::atomic<unsigned> fleetGeneration{0};

    template <typename Work> void Post(Work work);
    // Queues GUI-thread work from any thread; it runs in posting order.
    void PostWork(std::function<void()> work);
    // Runs queued work for one slice of the event loop's time and leaves the
    // rest for the next turn, so input and painting go on between slices.
    void DrainWork();
    void FlushLogs();
    QList<int> RowsOfId(QTableWidget* table, int id);
    // Sets the text of a cell, created read-only when missing.
    void SetCellText(QTableWidget* table, int row, int column, const QString& text);
    // The user name of the stored settings; empty without them.
    std::string CurrentUserName();
    void AddRowButton(QTableWidget* table, int row, int column, const QString& text, const char* name,
        void (ZolvexDesk::*handler)());
    void AddRowCheckBox(QTableWidget* table, int row, int column, bool checked, const char* name,
        void (ZolvexDesk::*handler)());
    // The controls drawn in that column, made on first use.
    RowControls* ColumnControls(QTableWidget* table, int column, int kind, const char* name, const QString& caption,
        void (ZolvexDesk::*handler)());
    // The cell of the clicked control that sent the signal; invalid when it is none of the table's.
    QModelIndex SenderCell(QTableWidget* table, const char* name);
    // Makes the cell of the signal's sender current; false when it is none.
    bool MakeSenderCellCurrent(QTableWidget* table, bool vehicles);
    void StoreSenderCheckBox(QTableWidget* table, const char* name, void (FleetAccess::*store)(int, bool));
    // Asks for the file columns of the id's row; the folder is read on the
    // reader's thread and the cells written when its stamps come back.
    void ShowVehicleFileColumns(int id);
    void ShowDriverFileColumns(int id);
    void WriteFileColumns(const FolderStampsReader::Result& result);
    void WriteDriverCells(int row, const QString& name, const QString& surname, const QString& cardId,
        const QString& currentVehicleId, bool isDriver);
    void ShowJobStatus(QTableWidget* table, int column, bool vehicles, int id, int status);
    void PostStatusEvent(int id, Download_Type type, const char* text, bool refreshFiles);
    // Exports a row's files. "Export now" (id -1) hands the copies to its
    // thread and returns at once; its row's log tells what it did.
    ExportOutcome ExportRowFiles(bool vehicle, int id, const QString& autoExportPath);
    void MergedExport(bool vehicle, int id, const QString& autoExportPath);
    bool ObtainTickedRows(int pass, QList<TickedRow>& vehicles, QList<TickedRow>& drivers,
        QList<int>* untickedVehicles = nullptr, QList<int>* untickedDrivers = nullptr);
    // One auto-export check; false when the window stopped the thread.
    bool AutoExportPass();
    // Between two triggers: the rows that the last export missed and whose
    // pause is over, each alone.
    bool RetryMissedExports();
    // Tells what a row's automatic export missed, or that it is whole again,
    // and holds it for a retry; the count of its problems.
    int SettleAutoExport(const MissedExport& asked, const ExportOutcome& outcome, bool retry);
    // An automatic export of a row as of the trigger's time and with its
    // limits: the time stands for now in the age limit.
    ExportOutcome ExportAsOf(const MissedExport& asked);
    // At the first check and after a user switch: the rows kept for the
    // user are held again, due at once, and told.
    void TakeUpMissedExports();
    // Holds the rows of the user's file; one that fails to be read is read
    // again at the next check, one that is damaged is set aside.
    void ReadKeptMissedExports();
    // Writes the held rows beside the store when they changed, once for
    // each pass and round of retries; a write that fails is told once and
    // tried again at each check. False while the held rows are not kept.
    bool KeepMissedExports();
    // Says, also on standard error, which held rows were not kept.
    void TellMissedExportsLost(bool atEnd);
    // The held rows first, shown or not, then the other ticked rows.
    void AddHeldRows(QList<TickedRow>& vehicles, QList<TickedRow>& drivers);
    // The auto-export thread's own: the rows to try again, the export folder
    // that takes no copies (told once), and the stamp of an export that the
    // store did not take, which counts meanwhile and is saved again.
    WorkerTimings autoExportTimings;
    AutoExportRetries autoExportRetries;
    QString autoExportFolderProblem;
    std::string unsavedExportStamp;
    // The user whose missed rows are held, their file, and what it holds
    // now; a file that could not be read nor moved aside is left alone.
    bool missedTakenUp = false;
    std::string missedUser;
    std::string missedFile;
    QByteArray missedKept;
    bool missedFileLeft = false;
    bool missedUnread = false;
    std::string missedKeepProblem;
    // Stamps ahead of the clock already told in the status logs, and the line
    // for a row's one (vehicle or driver; an empty stamp tells nothing).
    AheadStampNotices aheadStamps;
    void TellAheadStamp(bool vehicle, int id, const std::string& stamp);
    // Download folders that could not be listed, told once while they stay
    // so (error 0: the folder was read, and is forgotten); always tells the
    // line when asked by hand.
    AheadStampNotices unreadableFolders;
    void TellUnreadableFolder(bool vehicle, int id, const std::string& folder, int error, bool always = false);

    std::unique_ptr<RowIndex> vehicleRows;
    std::unique_ptr<RowIndex> driverRows;
    std::mutex workLock;
    std::deque<std::function<void()>> pendingWork;
    bool drainPosted = false;
    // Entries waiting for the end of the slice, per log.
    QStringList pendingLog[2];
    // The signed-in user's name, kept so that no row waits for the store.
    std::mutex userNameLock;
    std::string userName;
    // Set while the window writes the library's own values into the rows.
    bool writingLibraryValues = false;

    // One hand-off for each worker thread: 0 auto-download, 1 auto-export.
    TickedRowsHandoff tickedRows[2];
    // The drivers of the current auto-download pass; that thread's own.
    QList<TickedRow> autoDownloadDrivers;
    // Ticked rows new to the tables since the last pass collected them.
    EarlyPass newTickedRows;
    // The copies of "Export now", one export after another; and the
    // clean-ups of the export folders beside them. Both stop with the window.
    JobThread exportNow;
    StaleCopyCleanUp staleCopies;
    // Every hand-off to the GUI thread goes through it; it goes first, with
    // the work still waiting in it.
    GuiWorkRunner guiWork;
    // Reads the download folders for the file columns; it goes before the
    // window's work queue, which it posts to.
    FolderStampsReader folderReader{[this](const FolderStampsReader::Result& result) {
        PostWork([this, result] { WriteFileColumns(result); });
    }};
};
