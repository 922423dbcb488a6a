/*
 * Shows a stored export trigger in the dialog and builds a new one from the fields. SetSettings
 * splits the text and fills the widgets, the user edits them, and GetTrigger reads the widgets
 * directly, so no copy of the trigger is kept here. OnTypeChanged keeps just the day field of the
 * chosen frequency enabled.
 */
#include "autoexport.h"

#include <QTime>

#include "model/CAppSettings.h"
#include "settingstext.h"
#include "ui_autoexport.h"

AutoExport::AutoExport(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), ui(new Ui::DialogAutoExport)
{
    ui->setupUi(this);
    for (QRadioButton* button : {ui->radioButtonRuleDay, ui->radioButtonRuleWeek, ui->radioButtonRuleMonth})
        connect(button, &QRadioButton::clicked, this, &AutoExport::OnTypeChanged);
}

// Defined here because destroying the unique_ptr needs the complete form class, which the header
// merely declares.
AutoExport::~AutoExport() = default;

void AutoExport::SetSettings(CAppSettings* settings)
{
    if (!settings)
        return;
    const TriggerPieces pieces = SplitTrigger(QString::fromStdString(settings->GetAutoExportTrigger()));
    const QTime time(DecimalOrZero(pieces.hour), DecimalOrZero(pieces.minute), DecimalOrZero(pieces.second));
    // A time out of range, such as hour 25, leaves the time field as it was.
    if (time.isValid())
        ui->timeEdit->setTime(time);
    const int day = DecimalOrZero(pieces.day);
    if (pieces.kind == QStringLiteral("0"))
        ui->radioButtonRuleDay->setChecked(true);
    else if (pieces.kind == QStringLiteral("1"))
    {
        ui->radioButtonRuleWeek->setChecked(true);
        // Stored days run from 1 to 7 and list entries from 0, so day 1 selects entry 0. A day
        // outside that range clears the selection.
        ui->comboBoxRuleWeek->setCurrentIndex(day >= 1 && day <= 7 ? day - 1 : -1);
    }
    else if (pieces.kind == QStringLiteral("2"))
    {
        ui->radioButtonRuleMonth->setChecked(true);
        ui->spinBoxRuleMonth->setValue(day);
    }
    // Setting a button from code emits no clicked signal, so the day fields are enabled or
    // disabled by this call.
    OnTypeChanged();
}

// The day stays empty for a daily trigger. With no button checked the kind is passed on as -1.
QString AutoExport::GetTrigger() const
{
    const QTime time = ui->timeEdit->time();
    int kind = -1;
    QString day;
    if (ui->radioButtonRuleDay->isChecked())
        kind = 0;
    else if (ui->radioButtonRuleWeek->isChecked())
    {
        kind = 1;
        day = QString::number(ui->comboBoxRuleWeek->currentIndex() + 1);
    }
    else if (ui->radioButtonRuleMonth->isChecked())
    {
        kind = 2;
        day = QString::number(ui->spinBoxRuleMonth->value());
    }
    return MakeTrigger(time.hour(), time.minute(), time.second(), kind, day);
}

void AutoExport::OnTypeChanged()
{
    if (ui->radioButtonRuleDay->isChecked())
    {
        ui->comboBoxRuleWeek->setEnabled(false);
        ui->spinBoxRuleMonth->setEnabled(false);
    }
    else if (ui->radioButtonRuleWeek->isChecked())
    {
        ui->comboBoxRuleWeek->setEnabled(true);
        ui->spinBoxRuleMonth->setEnabled(false);
    }
    else if (ui->radioButtonRuleMonth->isChecked())
    {
        ui->comboBoxRuleWeek->setEnabled(false);
        ui->spinBoxRuleMonth->setEnabled(true);
    }
}
