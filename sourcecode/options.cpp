/*
 * Shows the program's settings in a dialog and gives changes back by two routes. Login, server and
 * export limits stay in their fields for the getters to read, with flags that mark what was
 * touched. The auto-export trigger and folder go into the settings object and are stored at once
 * through the parent desk. Choosing a card reader opens it in the card manager and notes its name
 * in the settings. SetSettings has to run first, as without settings nothing is stored.
 */
#include "options.h"

#include <QSignalBlocker>

#include "autoexport.h"
#include "link/CSCardMgr.h"
#include "model/CAppSettings.h"
#include "prompts.h"
#include "settingstext.h"
#include "ui_options.h"
#include "zolvexdesk.h"

Options::Options(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), ui(new Ui::DialogOptions)
{
    ui->setupUi(this);
    // Before the connections, so the mark counts as no change.
    ui->lineEditZolvexPassword->setText(QLatin1String(kUnchangedPassword));

    for (QLineEdit* field : {ui->lineEditZolvexUsername, ui->lineEditZolvexPassword, ui->lineEditZolvexServer,
                             ui->lineEditZolvexServerPort})
        connect(field, &QLineEdit::textChanged, this, &Options::OnCredentialTextChanged);
    connect(ui->pushButtonRefresh, &QPushButton::clicked, this, &Options::OnRefreshSCards);
    connect(ui->pushButtonAdvanced, &QPushButton::clicked, this, &Options::OnAdvanced);
    connect(ui->pushButtonHideAdvanced, &QPushButton::clicked, this, &Options::OnHideAdvanced);
    connect(ui->pushButtonEditAutoExport, &QPushButton::clicked, this, &Options::OnEditAutoExport);
    connect(ui->pushButtonEditAutoExportFolder, &QPushButton::clicked, this, &Options::OnEditAutoExportPath);
    // The boxes report clicked, which setChecked does not emit, so filling them in SetSettings
    // does not count as a change by the user.
    connect(ui->checkBoxExportTimeLimit, &QCheckBox::clicked, this, &Options::OnCheckBoxExportTimeLimit);
    connect(ui->checkBoxExportFileDateFirst, &QCheckBox::clicked, this, &Options::OnCheckBoxExportFileDateFirst);
    connect(ui->lineEditExportTimeLimit, &QLineEdit::textChanged, this, &Options::OnTimeLimitDaysChanged);

    ui->frame->hide();
    adjustSize();
}

Options::~Options()
{
    // The child widgets outlive this class's own part and go with the QWidget base; cut off here,
    // they cannot call a slot of a dialog already half gone.
    for (QObject* widget : std::initializer_list<QObject*>{
             ui->lineEditZolvexUsername, ui->lineEditZolvexPassword, ui->lineEditZolvexServer,
             ui->lineEditZolvexServerPort, ui->pushButtonRefresh, ui->comboBoxCompanyCard, ui->lineEditExportTimeLimit,
             ui->checkBoxExportTimeLimit, ui->checkBoxExportFileDateFirst})
        widget->disconnect();
}

void Options::SetSettings(CAppSettings* newSettings)
{
    if (!newSettings)
        return;
    // The pointer is kept and written through later, so the object must last as long as the dialog
    // is in use.
    settings = newSettings;
    ui->lineEditZolvexUsername->setText(QString::fromStdString(settings->GetZolvexUsername()));
    const QString server = QString::fromStdString(settings->GetZolvexServer());
    // An empty setting shows the default, and GetZolvexServer then returns that default rather
    // than an empty text. The port below works alike.
    ui->lineEditZolvexServer->setText(server.isEmpty() ? QLatin1String(kDefaultServerHost) : server);
    const QString port = QString::fromStdString(settings->GetZolvexServerPort());
    ui->lineEditZolvexServerPort->setText(port.isEmpty() ? QLatin1String(kDefaultServerPort) : port);
    ui->lineEditAutoExport->setText(TriggerToText(QString::fromStdString(settings->GetAutoExportTrigger())));
    ui->lineEditAutoExportFolder->setText(QString::fromStdString(settings->GetAutoExportPath()));
    ui->checkBoxExportTimeLimit->setChecked(settings->GetExportTimeLimit());
    ui->lineEditExportTimeLimit->setText(QString::number(settings->GetExportTimeLimitDays()));
    ui->checkBoxExportFileDateFirst->setChecked(settings->GetExportFileDateFirst());
    ui->lineEditExportTimeLimit->setEnabled(settings->GetExportTimeLimit());
    // Comes after settings is set, because it looks up the reader used last there and selects it.
    OnRefreshSCards();
    connect(ui->comboBoxCompanyCard, &QComboBox::currentIndexChanged, this, &Options::OnCurrentSCardChanged);
}

QString Options::GetZolvexUsername() const
{
    return ui->lineEditZolvexUsername->text();
}

QString Options::GetZolvexPassword() const
{
    // Gives back the kUnchangedPassword mark when nothing else was typed, so the caller must tell
    // it from a real password.
    return ui->lineEditZolvexPassword->text();
}

QString Options::GetZolvexServer() const
{
    return ui->lineEditZolvexServer->text();
}

QString Options::GetZolvexServerPort() const
{
    return ui->lineEditZolvexServerPort->text();
}

bool Options::GetExportTimeLimit() const
{
    return ui->checkBoxExportTimeLimit->isChecked();
}

int Options::GetExportTimeLimitDays() const
{
    return DecimalOrZero(ui->lineEditExportTimeLimit->text());
}

bool Options::GetExportFileDateFirst() const
{
    return ui->checkBoxExportFileDateFirst->isChecked();
}

void Options::OnCredentialTextChanged(QString)
{
    credentialsChanged = true;
}

void Options::OnRefreshSCards()
{
    QStringList readers;
    {
        // Emptying and refilling the list choose no reader.
        const QSignalBlocker quiet(ui->comboBoxCompanyCard);
        ui->comboBoxCompanyCard->clear();
        CSCardMgr* cards = CSCardMgr::GetInstance();
        // On failure the list stays empty, and the reader name in the settings is left as it was.
        if (!cards->SCardGetPcscList(1))
            return;
        readers = ReaderNames(cards->mReaderList);
        ui->comboBoxCompanyCard->addItems(readers);
    }
    if (readers.isEmpty())
        return;
    int index = 0;
    if (settings)
    {
        // With readers A and B and a stored B the index becomes 1. A stored name no longer found
        // leaves 0, and SelectCompanyCard then stores the first reader's name in its place.
        const int found = FindReader(readers, QString::fromStdString(settings->GetLastCompanyCard()), false);
        if (found >= 0)
            index = found;
    }
    SelectCompanyCard(index);
}

void Options::OnCurrentSCardChanged(int index)
{
    SelectCompanyCard(index);
}

void Options::SelectCompanyCard(int index)
{
    // A combo box reports -1 when nothing is selected.
    if (index < 0)
        return;
    // The card manager serialises this with a running authentication.
    CSCardMgr* cards = CSCardMgr::GetInstance();
    cards->SCardClose();
    // The row in the list serves as the reader's number here, so the list must keep the card
    // manager's order.
    cards->SCardOpen(index);
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    cards->SCardReset(atr);
    {
        // Moving the selection would otherwise signal OnCurrentSCardChanged, which comes back here
        // and opens the reader a second time.
        const QSignalBlocker quiet(ui->comboBoxCompanyCard);
        ui->comboBoxCompanyCard->setCurrentIndex(index);
    }
    if (settings)
        settings->SetLastCompanyCard(ui->comboBoxCompanyCard->itemText(index).toStdString());
}

void Options::OnAdvanced()
{
    ui->frame->show();
    ui->pushButtonAdvanced->hide();
    ui->buttonBox->move(100, 500);
    adjustSize();
}

void Options::OnHideAdvanced()
{
    ui->frame->hide();
    ui->pushButtonAdvanced->show();
    adjustSize();
}

ZolvexDesk* Options::Desk() const
{
    // Null when the parent is no ZolvexDesk; the callers then store nothing.
    return qobject_cast<ZolvexDesk*>(parentWidget());
}

void Options::SaveAtOnce()
{
    ZolvexDesk* desk = Desk();
    if (!desk || !settings)
        return;
    // Only this dialog's own fields, on a fresh copy: the one it was given may
    // hold an auto-export stamp that the export thread has moved on since.
    std::unique_ptr<CAppSettings> stored(desk->GetAppSettings());
    if (!stored)
        return;
    // The login, server and limit fields are left out, so edits to them are not stored along with
    // a new trigger or folder.
    stored->SetAutoExportTrigger(settings->GetAutoExportTrigger());
    stored->SetAutoExportPath(settings->GetAutoExportPath());
    stored->SetLastCompanyCard(settings->GetLastCompanyCard());
    desk->SetAppSettings(stored.get());
}

void Options::OnEditAutoExport()
{
    if (!Desk() || !settings)
        return;
    AutoExport trigger(this);
    trigger.SetSettings(settings);
    if (trigger.exec() != QDialog::Accepted)
        return;
    const QString text = trigger.GetTrigger();
    // The field shows the readable form, while the settings keep the trigger text as AutoExport
    // returned it.
    ui->lineEditAutoExport->setText(TriggerToText(text));
    settings->SetAutoExportTrigger(text.toStdString());
    SaveAtOnce();
}

void Options::OnEditAutoExportPath()
{
    const QString shown = ui->lineEditAutoExportFolder->text();
    const QString path = Prompts::ChooseFolder(this, QStringLiteral("Auto-export directory"), QString(), false);
    // A cancelled choice, or the folder already shown, changes and stores nothing.
    if (path.isEmpty() || path == shown || !Desk())
        return;
    ui->lineEditAutoExportFolder->setText(path);
    if (!settings)
        return;
    settings->SetAutoExportPath(path.toStdString());
    SaveAtOnce();
}

void Options::OnCheckBoxExportTimeLimit()
{
    // Switching the limit off only disables the days field; its number stays and
    // GetExportTimeLimitDays still reads it.
    ui->lineEditExportTimeLimit->setEnabled(ui->checkBoxExportTimeLimit->isChecked());
    exportLimitChanged = true;
}

void Options::OnTimeLimitDaysChanged(QString)
{
    // Shares its flag with the tick box, since the tick and the days make up one limit.
    exportLimitChanged = true;
}

void Options::OnCheckBoxExportFileDateFirst()
{
    fileDateFirstChanged = true;
}
