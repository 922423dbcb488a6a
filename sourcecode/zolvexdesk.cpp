#include "zolvexdesk.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "link/CSCardMgr.h"
#include "options.h"
#include "prompts.h"
#include "rowcontrols.h"
#include "rowindex.h"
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
// What a column usually holds: a sample text, a check box or a row button.
enum class Content
{
    Text,
    CheckBox,
    Button,
};

struct ColumnSpec
{
    const char* header;
    int width;
    bool visible;
    Content content;
    // The widest texts the column usually shows, split by "|", or the
    // button's caption.
    const char* sample;
};

const ColumnSpec kVehicleColumns[] = {
    {"Zolvex ID", 60, true, Content::Text, "000000"},
    {"Zolvex Name", 150, true, Content::Text, "Actros 1845 LS"},
    {"Vehicle Identication Number", 180, true, Content::Text, "WDB9634031L100101|WVWZZZ1KZAW000001|WMWXM5C55ET000001"},
    {"License plate", 90, true, Content::Text, "ZX-101-AB"},
    {"First activities", 90, true, Content::Text, "00/00/00"},
    {"Last activities", 90, true, Content::Text, "00/00/00"},
    {"Last overview", 90, false, Content::Text, "00/00/00"},
    {"Last events", 90, false, Content::Text, "00/00/00"},
    {"Last technical", 90, false, Content::Text, "00/00/00"},
    {"Status", 180, true, Content::Text, "AUTHENTICATION SUCCEEDED"},
    {"Auto Download", 100, true, Content::CheckBox, ""},
    {"Auto Export", 100, true, Content::CheckBox, ""},
    {"", 100, true, Content::Button, "Download now"},
    {"", 100, true, Content::Button, "Export now"},
};

const ColumnSpec kDriverColumns[] = {
    {"Zolvex ID", 60, true, Content::Text, "000000"},
    {"Name", 150, true, Content::Text, "Alexandra"},
    {"Surname", 150, true, Content::Text, "Mustermann"},
    {"Card ID", 120, true, Content::Text, "DF00000000001100|CARD000000000001|MORGA753116SM9IJ"},
    {"Current Vehicle ID", 150, true, Content::Text, "000000"},
    {"Current Vehicle Name", 150, true, Content::Text, "Actros 1845 LS"},
    {"Position", 80, true, Content::Text, "co-driver"},
    {"Last download", 100, true, Content::Text, "00/00/00"},
    {"Status", 180, true, Content::Text, "AUTHENTICATION SUCCEEDED"},
    {"Auto Download", 100, true, Content::CheckBox, ""},
    {"Auto Export", 100, true, Content::CheckBox, ""},
    {"", 100, true, Content::Button, "Download now"},
    {"", 100, true, Content::Button, "Export now"},
};

// Hidden once every column exists.
constexpr int kDriverCurrentVehicleIdColumn = 4;

// The width of a header section with the text in bold (the header of the
// current row's cells is bold).
int HeaderSectionWidth(const QHeaderView* header, const QString& text)
{
    QFont bold = header->font();
    bold.setBold(true);
    QStyleOptionHeader heading;
    heading.initFrom(header);
    heading.fontMetrics = QFontMetrics(bold);
    heading.text = text;
    heading.orientation = header->orientation();
    heading.textAlignment = header->defaultAlignment();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &heading, QSize(), header).width();
}

// What the tab widget's pane takes of a page's width.
int TabPaneFrameWidth(const QTabWidget* tabs)
{
    QStyleOptionTabWidgetFrame pane;
    pane.initFrom(tabs);
    pane.rect = QRect(0, 0, 1000, 1000);
    pane.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    pane.shape = QTabBar::RoundedNorth;
    pane.tabBarSize = tabs->tabBar()->sizeHint();
    return 1000 - tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &pane, tabs).width();
}

// The width of the header or that of the usual content, whichever is wider.
int NeededColumnWidth(const QTableWidget* table, const ColumnSpec& column)
{
    QStyle* style = table->style();
    const int width = HeaderSectionWidth(table->horizontalHeader(), QString::fromLatin1(column.header));

    const QFontMetrics metrics(table->font());
    QString sample;
    for (const QString& text : QString::fromLatin1(column.sample).split(QLatin1Char('|')))
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(sample))
            sample = text;
    int content = 0;
    switch (column.content)
    {
    case Content::Text:
    {
        QStyleOptionViewItem item;
        item.initFrom(table);
        item.font = table->font();
        item.fontMetrics = metrics;
        item.text = sample;
        item.features = QStyleOptionViewItem::HasDisplay;
        item.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        content = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), table).width();
        break;
    }
    case Content::CheckBox:
        content = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table) + 2 * 11;
        break;
    case Content::Button:
    {
        QStyleOptionButton button;
        button.initFrom(table);
        button.fontMetrics = metrics;
        button.text = sample;
        content = style->sizeFromContents(QStyle::CT_PushButton, &button,
                           QSize(metrics.horizontalAdvance(sample), metrics.height()), table)
                      .width();
        break;
    }
    }
    // The grid line takes a pixel of every column.
    return qMax(width, content + (table->showGrid() ? 1 : 0));
}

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
    vehicleRows = std::make_unique<RowIndex>(ui.tableWidgetOverviewVehicles);
    driverRows = std::make_unique<RowIndex>(ui.tableWidgetOverviewDrivers);
    // Entries go in front without an undo record each (setting the whole text kept none either).
    ui.textEditVehicleStatusLog->document()->setUndoRedoEnabled(false);
    ui.textEditDriverStatusLog->document()->setUndoRedoEnabled(false);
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
    if (WaitWhileStoreInUse())
        settings.reset(GetAppSettings());
    if (!settings || settings->GetZolvexUsername().empty())
    {
        // The dialog has opened a reader stored before it; otherwise the
        // reader chosen in the dialog stays chosen: read what it saved.
        const bool readerStored = settings && !settings->GetLastCompanyCard().empty();
        RunSettingsDialog();
        // A cancelled first sign-in leaves the tables empty: say how to sign in later.
        std::unique_ptr<CAppSettings> after(GetAppSettings());
        if (!Prompts::Stopped() && (!after || after->GetZolvexUsername().empty()))
            AddVehicleLog(QStringLiteral("No fleet server is set; \"Settings...\" in the Options menu signs in."));
        if (settings && !readerStored)
            settings = std::move(after);
        else
            settings.reset();
    }
    if (settings)
        SelectCompanyCardReader(settings.get());
    if (!settings)
        settings.reset(GetAppSettings());
    if (settings)
    {
        std::lock_guard<std::mutex> guard(userNameLock);
        userName = settings->GetZolvexUsername();
    }
    settings.reset();

    StartWorkerThreads();
    Init();
}

ZolvexDesk::~ZolvexDesk()
{
    StopBackgroundWork();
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
    QList<int> vehicleNeeds, driverNeeds;
    for (const ColumnSpec& column : kVehicleColumns)
    {
        vehicleNeeds << NeededColumnWidth(ui.tableWidgetOverviewVehicles, column);
        AddColumn(ui.tableWidgetOverviewVehicles, QString::fromLatin1(column.header),
            qMax(column.width, vehicleNeeds.last()), column.visible);
    }
    for (const ColumnSpec& column : kDriverColumns)
    {
        driverNeeds << NeededColumnWidth(ui.tableWidgetOverviewDrivers, column);
        AddColumn(ui.tableWidgetOverviewDrivers, QString::fromLatin1(column.header),
            qMax(column.width, driverNeeds.last()), column.visible);
    }
    ui.tableWidgetOverviewDrivers->hideColumn(kDriverCurrentVehicleIdColumn);
    const int wanted = qMax(FitTableToScreen(ui.tableWidgetOverviewVehicles, ui.frame_4, vehicleNeeds),
        FitTableToScreen(ui.tableWidgetOverviewDrivers, ui.frame_3, driverNeeds));
    if (wanted > width())
        resize(wanted, height());
}

int ZolvexDesk::FitTableToScreen(QTableWidget* table, QFrame* frame, const QList<int>& needs)
{
    QStyle* style = table->style();
    // Row numbers of a large fleet, the scroll bar, the table's frame and the
    // margins and frames of the layouts around it.
    const int rowNumbers = HeaderSectionWidth(table->verticalHeader(), QStringLiteral("000000"));
    const int frames = 2 * table->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table) +
                       2 * (11 + frame->frameWidth()) + 2 * 11 + TabPaneFrameWidth(ui.tabWidgetMain) + 2 * 11;
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 0;
    int columns = 0, slack = 0;
    for (int column = 0; column < table->columnCount(); ++column)
    {
        if (table->isColumnHidden(column))
            continue;
        columns += table->columnWidth(column);
        slack += table->columnWidth(column) - needs.value(column);
    }
    // On a narrow screen the form's widths give way first, down to what the
    // headers and contents need.
    const int excess = columns + rowNumbers + frames - screenWidth;
    if (screenWidth > 0 && excess > 0 && slack > 0)
    {
        const int cut = qMin(excess, slack);
        for (int column = 0; column < table->columnCount(); ++column)
        {
            if (table->isColumnHidden(column))
                continue;
            const int spare = table->columnWidth(column) - needs.value(column);
            const int less = int(qint64(cut) * spare / slack);
            table->setColumnWidth(column, table->columnWidth(column) - less);
            columns -= less;
        }
    }
    int wanted = columns + rowNumbers + frames;
    if (screenWidth > 0)
        wanted = qMin(wanted, screenWidth);
    return wanted;
}

void ZolvexDesk::DisconnectWidgets()
{
    for (QObject* action : {ui.actionExit, ui.actionSettings, ui.actionVehicle_details})
        action->disconnect();
    for (QTableWidget* table : {ui.tableWidgetOverviewVehicles, ui.tableWidgetOverviewDrivers})
    {
        table->disconnect();
        for (int column = 0; column < table->columnCount(); ++column)
            DisconnectTree(table->itemDelegateForColumn(column));
    }
}

void ZolvexDesk::Init()
{
    {
        const std::string user = CurrentUserName();
        std::lock_guard<std::mutex> guard(fleetUserLock);
        fleetUser = user;
        fleetRequested = true;
    }
    fleet->RequestAllVehicles();
    fleet->StartProcessing();
}

void ZolvexDesk::FinishStoreWrites()
{
    if (!fleet || storeWritesFinished)
        return;
    storeWritesFinished = true;
    // A stop signal asks no one: what is left is kept for the next start.
    // After the box the office has waited already, or chosen not to.
    const bool stopped = Prompts::Stopped();
    for (const std::string& line : fleet->FinishStoreWrites(stopped, stopped || !endAnswered))
        PrependLogEntry(0, FormatLogEntryNow(QString::fromStdString(line), -1));
}

void ZolvexDesk::AskToEndWithKeptChanges()
{
    if (!fleet || endAnswered || Prompts::Stopped())
        return;
    std::string why;
    const std::vector<std::string> kept = fleet->KeptStoreWrites(&why);
    if (kept.empty())
        return;
    constexpr std::size_t kNamed = 10;
    QString which;
    for (std::size_t i = 0; i < kept.size() && i < kNamed; ++i)
        which += (i ? QStringLiteral(", ") : QString()) + QString::fromStdString(kept[i]);
    if (kept.size() > kNamed)
        which = QString::number(kept.size()) + QStringLiteral(" changes, among them ") + which;
    const QString cause =
        why.empty() ? QString() : QStringLiteral(" They wait for the database ") + QString::fromStdString(why) + '.';
    const QString text = QStringLiteral("Not stored yet: %1.%2\n\nWait: Zolvex Tacho ends by itself as soon as they "
                                        "are stored. Quit without them: Zolvex Tacho ends now and they are lost.")
                             .arg(which, cause);
    endAsked = true;
    Prompts::AskRetryQuit(this, QStringLiteral("Zolvex Tacho"), text,
        [this] { return fleet->KeptStoreWrites(nullptr).empty(); }, QStringLiteral("Wait"),
        QStringLiteral("Quit without them"));
    endAnswered = true;
}

void ZolvexDesk::closeEvent(QCloseEvent* event)
{
    // A second close while the box is up waits for its answer.
    if (endAsked && !endAnswered)
    {
        event->ignore();
        return;
    }
    AskToEndWithKeptChanges();
    QMainWindow::closeEvent(event);
}

void ZolvexDesk::StopBackgroundWork()
{
    StopWorkerThreads();
    // Every setting is stored as it changes, or kept while another program
    // holds the store: what is kept is written now or named.
    FinishStoreWrites();
    folderReader.Stop();
    // A copy under way stops with the running flag, a clean-up between two
    // entries of its folder: neither holds up the end. The export's log
    // tells what it copied.
    exportNow.Stop();
    staleCopies.Stop();
}

void ZolvexDesk::OnExit()
{
    if (endAsked && !endAnswered)
        return;
    AskToEndWithKeptChanges();
    // Library threads still run, so no static destructor may run under them.
    StopBackgroundWork();
    std::fflush(nullptr);
    ::_exit(0);
}

void ZolvexDesk::OnSettings()
{
    RunSettingsDialog();
}

void ZolvexDesk::RunSettingsDialog()
{
    if (Prompts::Stopped())
        return;
    std::unique_ptr<CAppSettings> copy(GetAppSettings());
    // Settings that cannot be read are waited for, never shown as the defaults.
    if (!copy && WaitWhileStoreInUse())
        copy.reset(GetAppSettings());
    if (Prompts::Stopped())
        return;
    std::unique_ptr<Options> options(new Options(this));
    options->SetSettings(copy.get());
    // A stop at a box that filling the dialog brought up (no reader): not shown.
    if (Prompts::Stopped())
        return;
    const bool accepted = options->exec() == QDialog::Accepted;
    if (accepted && options->GetCredentialsChanged() && options->GetExportLimitChanged())
    {
        // A fresh copy: the dialog's copy may hold an auto-export stamp that
        // the export thread has moved on since.
        std::unique_ptr<CAppSettings> stored(GetAppSettings());
        if (!stored && copy)
            stored.reset(new CAppSettings(*copy));
        // Nothing known and no name typed: no one to sign in or out.
        if (!stored && options->GetZolvexUsername().isEmpty())
            return;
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
        // Another server, port or password of the same user: that fleet is
        // asked for at once (a new user's is asked for by the switch).
        const bool sameUser = copy && copy->GetZolvexUsername() == stored->GetZolvexUsername();
        const bool newCredentials = sameUser && (copy->GetZolvexServer() != stored->GetZolvexServer() ||
                                                    copy->GetZolvexServerPort() != stored->GetZolvexServerPort() ||
                                                    copy->GetZolvexPassword() != stored->GetZolvexPassword());
        SetAppSettings(stored.get());
        // The new user's store was held by another program: saved once it opened.
        if (WaitWhileStoreInUse())
            SetAppSettings(stored.get());
        bool requested = false;
        {
            std::lock_guard<std::mutex> guard(fleetUserLock);
            requested = fleetRequested;
        }
        if (newCredentials && requested)
            fleet->RequestAllVehicles();
    }
    options.reset();
}

bool ZolvexDesk::WaitWhileStoreInUse()
{
    std::string path, why;
    if (!fleet || !fleet->DatabaseInUse(&path, &why))
        return false;
    const QString text =
        why.empty() ? QStringLiteral("The database %1 is in use by another program, so Zolvex Tacho cannot open "
                                     "it yet. Zolvex Tacho goes on by itself as soon as the other program lets "
                                     "it go.\n\nRetry: try again now. Quit: end Zolvex Tacho.")
                          .arg(QString::fromStdString(path))
                    : QStringLiteral("The database %1 cannot be opened (%2), so Zolvex Tacho cannot use it yet. "
                                     "Zolvex Tacho goes on by itself as soon as it can open it.\n\nRetry: try "
                                     "again now. Quit: end Zolvex Tacho.")
                          .arg(QString::fromStdString(path), QString::fromStdString(why));
    if (!Prompts::AskRetryQuit(nullptr, QStringLiteral("Zolvex Tacho"), text,
            [this] { return !fleet->DatabaseInUse(nullptr); }) &&
        !Prompts::Stopped())
        OnExit();
    return true;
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
    if (!fleet || !settings)
        return;
    fleet->SetAppSettings(settings);
    {
        std::lock_guard<std::mutex> guard(userNameLock);
        userName = settings->GetZolvexUsername();
    }
    bool otherUser = false;
    {
        std::lock_guard<std::mutex> guard(fleetUserLock);
        otherUser = fleetRequested && settings->GetZolvexUsername() != fleetUser;
        if (otherUser)
            fleetUser = settings->GetZolvexUsername();
    }
    if (otherUser)
        ShowNewUsersFleet();
}

void ZolvexDesk::ShowNewUsersFleet()
{
    // The library tells nothing of the old fleet once the switch has
    // returned; what it told before may still wait in the work queue.
    ++fleetGeneration;
    guiWork.Post([this] {
        for (QTableWidget* table : {ui.tableWidgetOverviewVehicles, ui.tableWidgetOverviewDrivers})
            table->setRowCount(0);
        currentVehicleId = -1;
        currentDriverId = -1;
        // The first exchange for the new user announces its whole fleet.
        fleet->RequestAllVehicles();
    });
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
    const QString entry = FormatLogEntryNow(message, id);
    if (logIndex != 0 && logIndex != 1)
        return;
    CopyLogEntries(logIndex, QStringList{entry});
    // Shown at the end of the slice that reaches it, with the others of that slice.
    PostWork([this, logIndex, entry] { pendingLog[logIndex] << entry; });
}

void ZolvexDesk::PrependLogEntry(int logIndex, QString entry)
{
    // Not requested through the Add operations, so not copied yet.
    if (logIndex == 0 || logIndex == 1)
        CopyLogEntries(logIndex, QStringList{entry});
    PrependLogEntries(logIndex, QStringList{entry});
}

void ZolvexDesk::PrependLogEntries(int logIndex, const QStringList& entries)
{
    QTextEdit* log = logIndex == 0 ? ui.textEditVehicleStatusLog : logIndex == 1 ? ui.textEditDriverStatusLog : nullptr;
    if (!log || entries.isEmpty())
        return;
    // Each entry goes in front of the first kStatusLogKeep characters of the
    // log before it; for the whole list that is the newest entry in front of
    // the first kStatusLogKeep characters of the others, newest first, and
    // the old text.
    const qsizetype keep = entries.last().size() + kStatusLogKeep;
    QString front;
    for (qsizetype i = entries.size() - 1; i >= 0 && front.size() < keep; --i)
        front += entries[i];
    // Plain text: a message that looks like markup shows as typed.
    if (front.size() >= keep)
    {
        log->setPlainText(front.left(keep));
        ShowLogTop(log);
        return;
    }
    // Only the new lines are laid out; the cut-off end goes.
    QTextDocument* document = log->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(front);
    if (document->characterCount() - 1 > keep)
    {
        cursor.setPosition(int(keep));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    ShowLogTop(log);
}

void ZolvexDesk::ShowLogTop(QTextEdit* log)
{
    // The log's own cursor moved along behind the inserted lines; at the
    // start, the newest entry stays in view also when a hidden log is shown.
    log->moveCursor(QTextCursor::Start);
    log->verticalScrollBar()->setValue(0);
}

void ZolvexDesk::PostWork(std::function<void()> work)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(workLock);
        pendingWork.push_back(std::move(work));
        post = !drainPosted;
        drainPosted = true;
    }
    if (post)
        guiWork.Post([this] { DrainWork(); });
}

void ZolvexDesk::DrainWork()
{
    // Short enough that a click or a repaint never waits long behind a burst.
    constexpr qint64 kSliceMs = 25;
    QElapsedTimer clock;
    clock.start();
    for (;;)
    {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> guard(workLock);
            if (pendingWork.empty())
            {
                drainPosted = false;
                break;
            }
            if (clock.elapsed() < kSliceMs)
                for (int i = 0; i < 64 && !pendingWork.empty(); ++i)
                {
                    batch.push_back(std::move(pendingWork.front()));
                    pendingWork.pop_front();
                }
        }
        if (batch.empty())
        {
            FlushLogs();
            guiWork.Post([this] { DrainWork(); });
            return;
        }
        for (std::function<void()>& work : batch)
            work();
    }
    FlushLogs();
}

void ZolvexDesk::FlushLogs()
{
    for (int logIndex = 0; logIndex < 2; ++logIndex)
    {
        if (pendingLog[logIndex].isEmpty())
            continue;
        const QStringList entries = std::move(pendingLog[logIndex]);
        pendingLog[logIndex].clear();
        PrependLogEntries(logIndex, entries);
    }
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
