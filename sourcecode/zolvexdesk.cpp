#include "zolvexdesk.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "link/CSCardMgr.h"
#include "options.h"
#include "prompts.h"
#include "settingstext.h"
#include "statuslog.h"
#include "vehicledetails.h"

// The icon lives in this static library; its resources register on first use.
static void InitDeskResources()
{
    Q_INIT_RESOURCE(ZolvexDesk);
}

namespace
{
struct ColumnSpec
{
    const char* header;
    int width;
    bool visible;
};

const ColumnSpec kVehicleColumns[] = {
    {"Zolvex ID", 60, true},
    {"Zolvex Name", 150, true},
    {"Vehicle Identication Number", 180, true},
    {"License plate", 90, true},
    {"First activities", 90, true},
    {"Last activities", 90, true},
    {"Last overview", 90, false},
    {"Last events", 90, false},
    {"Last technical", 90, false},
    {"Status", 180, true},
    {"Auto Download", 100, true},
    {"Auto Export", 100, true},
    {"", 100, true},
    {"", 100, true},
};

const ColumnSpec kDriverColumns[] = {
    {"Zolvex ID", 60, true},
    {"Name", 150, true},
    {"Surname", 150, true},
    {"Card ID", 120, true},
    {"Current Vehicle ID", 150, true},
    {"Current Vehicle Name", 150, true},
    {"Position", 80, true},
    {"Last download", 100, true},
    {"Status", 180, true},
    {"Auto Download", 100, true},
    {"Auto Export", 100, true},
    {"", 100, true},
    {"", 100, true},
};

// Hidden once every column exists.
constexpr int kDriverCurrentVehicleIdColumn = 4;

void DisconnectTree(QObject* object)
{
    if (!object)
        return;
    object->disconnect();
    for (QObject* child : object->children())
        DisconnectTree(child);
}
} // namespace

ZolvexDesk::ZolvexDesk(QWidget* parent, Qt::WindowFlags flags) : ZolvexDesk(nullptr, parent, flags) {}

ZolvexDesk::ZolvexDesk(FleetAccess* access, QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    InitDeskResources();
    ui.setupUi(this);
    connect(ui.actionExit, &QAction::triggered, this, &ZolvexDesk::OnExit);
    connect(ui.actionSettings, &QAction::triggered, this, &ZolvexDesk::OnSettings);
    connect(ui.actionVehicle_details, &QAction::triggered, this, &ZolvexDesk::OnVehicleDetails);
    connect(ui.actionAbout, &QAction::triggered, this, &ZolvexDesk::OnAbout);

    CreateColumns();
    connect(ui.tableWidgetOverviewVehicles, &QTableWidget::currentCellChanged, this,
        &ZolvexDesk::OnCurrentItemVehiclesOverviewChanged);
    connect(ui.tableWidgetOverviewVehicles, &QTableWidget::cellChanged, this,
        &ZolvexDesk::OnVehiclesOverviewCellChanged);
    connect(ui.tableWidgetOverviewDrivers, &QTableWidget::currentCellChanged, this,
        &ZolvexDesk::OnCurrentItemDriversOverviewChanged);

    // The library's message box is ours from here on (the reader list may need it).
    Prompts::InstallLibraryMessageHook();
    fleet = access ? access : new FleetInterfaceAccess();
    fleet->AddListener(this);
    vehicleDetails = new VehicleDetails(fleet, this);

    // Sign-in, then the company-card reader.
    std::unique_ptr<CAppSettings> settings(GetAppSettings());
    if (!settings || settings->GetZolvexUsername().empty())
    {
        // The dialog has opened a reader stored before it; otherwise the
        // reader chosen in the dialog stays chosen: read what it saved.
        const bool readerStored = settings && !settings->GetLastCompanyCard().empty();
        RunSettingsDialog();
        if (settings && !readerStored)
            settings.reset(GetAppSettings());
        else
            settings.reset();
    }
    if (settings)
        SelectCompanyCardReader(settings.get());
    settings.reset();

    StartWorkerThreads();
    Init();
}

ZolvexDesk::~ZolvexDesk()
{
    StopWorkerThreads();
    if (fleet)
        fleet->RemoveListener(this);
    // Waits for the library's own threads; no callback arrives afterwards.
    delete fleet;
    fleet = nullptr;
    Prompts::RemoveLibraryMessageHook();
    DisconnectWidgets();
    delete vehicleDetails;
    vehicleDetails = nullptr;
}

void ZolvexDesk::CreateColumns()
{
    ui.tableWidgetOverviewVehicles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.tableWidgetOverviewDrivers->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const ColumnSpec& column : kVehicleColumns)
        AddColumn(ui.tableWidgetOverviewVehicles, QString::fromLatin1(column.header), column.width, column.visible);
    for (const ColumnSpec& column : kDriverColumns)
        AddColumn(ui.tableWidgetOverviewDrivers, QString::fromLatin1(column.header), column.width, column.visible);
    ui.tableWidgetOverviewDrivers->hideColumn(kDriverCurrentVehicleIdColumn);
}

void ZolvexDesk::DisconnectWidgets()
{
    for (QObject* action : {ui.actionExit, ui.actionSettings, ui.actionVehicle_details})
        action->disconnect();
    for (QTableWidget* table : {ui.tableWidgetOverviewVehicles, ui.tableWidgetOverviewDrivers})
    {
        table->disconnect();
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                DisconnectTree(table->cellWidget(row, column));
    }
}

void ZolvexDesk::Init()
{
    fleet->RequestAllVehicles();
    fleet->StartProcessing();
}

void ZolvexDesk::OnExit()
{
    // Every setting is stored as it changes. Library threads still run, so
    // no static destructor may run under them.
    std::fflush(nullptr);
    ::_exit(0);
}

void ZolvexDesk::OnSettings()
{
    RunSettingsDialog();
}

void ZolvexDesk::RunSettingsDialog()
{
    std::unique_ptr<CAppSettings> copy(GetAppSettings());
    std::unique_ptr<Options> options(new Options(this));
    options->SetSettings(copy.get());
    const bool accepted = options->exec() == QDialog::Accepted;
    if (accepted && options->GetCredentialsChanged() && options->GetExportLimitChanged())
    {
        // A fresh copy: the dialog's copy may hold an auto-export stamp that
        // the export thread has moved on since.
        std::unique_ptr<CAppSettings> stored(GetAppSettings());
        if (!stored)
            stored.reset(new CAppSettings());
        stored->SetZolvexUsername(options->GetZolvexUsername().toStdString());
        if (options->GetZolvexPassword() != QLatin1String(kUnchangedPassword))
            stored->SetZolvexPassword(options->GetZolvexPassword().toStdString());
        stored->SetZolvexServer(options->GetZolvexServer().toStdString());
        stored->SetZolvexServerPort(options->GetZolvexServerPort().toStdString());
        stored->SetExportTimeLimit(options->GetExportTimeLimit());
        stored->SetExportTimeLimitDays(options->GetExportTimeLimitDays());
        stored->SetExportFileDateFirst(options->GetExportFileDateFirst());
        if (copy)
            stored->SetLastCompanyCard(copy->GetLastCompanyCard());
        SetAppSettings(stored.get());
    }
    options.reset();
}

void ZolvexDesk::SelectCompanyCardReader(CAppSettings* settings)
{
    CSCardMgr* cards = CSCardMgr::GetInstance();
    // After a failure the previous list stands; the library has told the user.
    cards->SCardGetPcscList(1);
    int index = 0;
    const QString card = QString::fromStdString(settings->GetLastCompanyCard());
    if (!card.isEmpty())
    {
        const int found = FindReader(ReaderNames(cards->mReaderList), card, true);
        if (found >= 0)
            index = found;
    }
    cards->SCardOpen(index);
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    cards->SCardReset(atr);
}

void ZolvexDesk::OnVehicleDetails()
{
    if (!vehicleDetails || vehicleDetailsOpen)
        return;
    vehicleDetailsOpen = true;
    vehicleDetails->FillVehicleCombo();
    vehicleDetails->exec();
    vehicleDetailsOpen = false;
}

void ZolvexDesk::OnAbout()
{
    Prompts::Inform(this, QStringLiteral("Zolvex Tacho"),
                    QStringLiteral("Zolvex Tacho v 1.21\nCopyright (C) 2026 the Zolvex Tacho developers"));
}

CAppSettings* ZolvexDesk::GetAppSettings()
{
    return fleet ? fleet->GetAppSettings() : nullptr;
}

void ZolvexDesk::SetAppSettings(CAppSettings* settings)
{
    if (fleet && settings)
        fleet->SetAppSettings(settings);
}

bool ZolvexDesk::IsDownloadManagerActive()
{
    return fleet ? fleet->IsDownloadManagerActive() : false;
}

void ZolvexDesk::AddVehicleLog(QString message, int id)
{
    PostLogEntry(0, message, id);
}

void ZolvexDesk::AddDriverLog(QString message, int id)
{
    PostLogEntry(1, message, id);
}

void ZolvexDesk::PostLogEntry(int logIndex, const QString& message, int id)
{
    // The time of the request; the GUI thread may show it later. Queued from
    // every thread alike, so entries keep the order of their requests.
    const QString entry = FormatLogEntry(QDateTime::currentDateTime(), message, id);
    QMetaObject::invokeMethod(
        this, [this, logIndex, entry] { PrependLogEntry(logIndex, entry); }, Qt::QueuedConnection);
}

void ZolvexDesk::PrependLogEntry(int logIndex, QString entry)
{
    QTextEdit* log = logIndex == 0 ? ui.textEditVehicleStatusLog : logIndex == 1 ? ui.textEditDriverStatusLog : nullptr;
    if (!log)
        return;
    // Plain text: a message that looks like markup shows as typed.
    log->setPlainText(PrependToLog(entry, log->toPlainText()));
}

void ZolvexDesk::AddColumn(QTableWidget* table, QString header, int width, bool visible)
{
    if (!table)
        return;
    const int column = table->columnCount();
    table->setColumnCount(column + 1);
    table->setHorizontalHeaderItem(column, new QTableWidgetItem(header));
    table->setColumnWidth(column, width);
    if (!visible)
        table->hideColumn(column);
}

void ZolvexDesk::SetCell(QTableWidget* table, QString text, int row, int column, bool readOnly)
{
    if (!table)
        return;
    if (row >= table->rowCount())
        table->setRowCount(row + 1);
    QTableWidgetItem* item = new QTableWidgetItem(text);
    if (readOnly)
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table->setItem(row, column, item);
}
