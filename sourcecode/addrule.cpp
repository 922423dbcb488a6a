/*
 * Turns the dialog's buttons and fields into the values of one download rule. The constructor sets
 * the defaults first and connects the signals afterwards; from then on the slots copy the widgets
 * into plain members, and the getters read those members, not the widgets. The frequency slots
 * keep the planning type and day in step, while SaveDownloadType rebuilds the download flags as a
 * whole. Since a button's clicked signal comes from the user and not from setChecked, code that
 * changes a button must also update the members itself.
 */
#include "addrule.h"

#include <QButtonGroup>

#include "ui_addrule.h"

// The defaults are a daily rule at the current time with nothing selected for download. They match
// the members' initial values, so the getters are right before the first click: GetDownloadType
// then gives "0|0|0|0|0|0|0|".
AddRule::AddRule(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::DialogAddRule>())
{
    ui->setupUi(this);

    ui->radioButtonRuleDay->setChecked(true);
    ui->radioButtonRuleWeek->setChecked(false);
    ui->radioButtonRuleMonth->setChecked(false);
    // The frequency and the period buttons share one parent, so each set
    // needs a group of its own to exclude only its own members.
    ruleGroup = new QButtonGroup();
    ruleGroup->addButton(ui->radioButtonRuleDay);
    ruleGroup->addButton(ui->radioButtonRuleWeek);
    ruleGroup->addButton(ui->radioButtonRuleMonth);

    QRadioButton* periods[] = {ui->radioActivitiesToday, ui->radioActivitiesLastWeek, ui->radioActivitiesLast2Weeks,
        ui->radioActivitiesLast3Weeks, ui->radioActivitiesLastMonth};
    // These fields belong to the weekly and monthly rules, and the dialog opens on the daily one.
    ui->comboBoxRuleWeek->setEnabled(false);
    ui->spinBoxRuleMonth->setEnabled(false);
    activitiesGroup = new QButtonGroup();
    for (QRadioButton* period : periods)
    {
        period->setEnabled(false);
        activitiesGroup->addButton(period);
    }
    ui->checkBoxDriverSlot->setEnabled(false);
    ui->checkBoxCoDriverSlot->setEnabled(false);

    for (QCheckBox* box : {ui->checkBoxOverview, ui->checkBoxActivities, ui->checkBoxEvents, ui->checkBoxDetailedSpeed,
             ui->checkBoxTechnicalData, ui->checkBoxDriverCards})
        box->setChecked(false);
    // An exclusive group ignores an attempt to uncheck its checked button, so it is checking the
    // last-week button that clears another choice. One period is thus already chosen when
    // activities are first ticked.
    for (QRadioButton* period : periods)
        period->setChecked(period == ui->radioActivitiesLastWeek);
    ui->checkBoxDriverSlot->setChecked(true);
    ui->checkBoxCoDriverSlot->setChecked(true);

    for (QRadioButton* button : {ui->radioButtonRuleDay, ui->radioButtonRuleWeek, ui->radioButtonRuleMonth})
        connect(button, &QRadioButton::clicked, this, &AddRule::OnTypeChanged);
    connect(ui->timeEdit, &QTimeEdit::timeChanged, this, &AddRule::OnTimeChanged);
    connect(ui->comboBoxRuleWeek, &QComboBox::currentIndexChanged, this, &AddRule::OnDayOfWeekChanged);
    connect(ui->spinBoxRuleMonth, &QSpinBox::valueChanged, this, &AddRule::OnDayOfMonthChanged);
    connect(ui->checkBoxActivities, &QCheckBox::clicked, this, &AddRule::OnActivitiesClicked);
    connect(ui->checkBoxDriverCards, &QCheckBox::clicked, this, &AddRule::OnDriverCardClicked);
    // The list type is spelled out because check boxes and radio buttons have no common type the
    // compiler would deduce by itself.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{ui->checkBoxOverview,
             ui->radioActivitiesToday, ui->radioActivitiesLastWeek, ui->radioActivitiesLast2Weeks,
             ui->radioActivitiesLast3Weeks, ui->radioActivitiesLastMonth, ui->checkBoxEvents,
             ui->checkBoxDetailedSpeed, ui->checkBoxTechnicalData, ui->checkBoxDriverSlot, ui->checkBoxCoDriverSlot})
        connect(button, &QAbstractButton::clicked, this, &AddRule::SaveDownloadType);

    ui->timeEdit->setTime(QTime::currentTime());
    // Also when the edit already showed that time and so emitted nothing.
    time = ui->timeEdit->time();
}

AddRule::~AddRule()
{
    // The groups were created without a parent, so Qt does not delete them. The buttons in them
    // belong to the dialog and are not deleted with the groups.
    delete ruleGroup;
    delete activitiesGroup;
}

int AddRule::GetPlanningType() const
{
    return planningType;
}

int AddRule::GetDay() const
{
    return day;
}

QTime AddRule::GetTime() const
{
    return time;
}

// Field order is overview, activities period, events, detailed speed, technical data, driver slot,
// co-driver slot. The second field is a digit from 0 (no activities) to 5 (last month), the others
// 0 or 1. Overview, last week's activities and both card slots give "1|2|0|0|0|1|1|".
QString AddRule::GetDownloadType() const
{
    auto flag = [](bool on) { return on ? QStringLiteral("1|") : QStringLiteral("0|"); };
    QString period;
    if (!activities)
        period = QStringLiteral("0");
    else if (activitiesToday)
        period = QStringLiteral("1");
    else if (activitiesLastWeek)
        period = QStringLiteral("2");
    else if (activitiesLast2Weeks)
        period = QStringLiteral("3");
    else if (activitiesLast3Weeks)
        period = QStringLiteral("4");
    else if (activitiesLastMonth)
        period = QStringLiteral("5");
    return flag(overview) + period + "|" + flag(events) + flag(detailedSpeed) + flag(technicalData) +
        flag(driverSlot) + flag(coDriverSlot);
}

void AddRule::UpdateRuleControls()
{
    ui->comboBoxRuleWeek->setEnabled(ui->radioButtonRuleWeek->isChecked());
    ui->spinBoxRuleMonth->setEnabled(ui->radioButtonRuleMonth->isChecked());
}

void AddRule::SetReadOnly()
{
    LockRuleControls();
}

// Locks the time and the frequency but leaves the download choices as they are. A later
// UpdateRuleControls would enable the week or month field again, so the lock has to come last.
void AddRule::LockRuleControls()
{
    ui->timeEdit->setEnabled(false);
    ui->radioButtonRuleDay->setEnabled(false);
    ui->radioButtonRuleWeek->setEnabled(false);
    ui->radioButtonRuleMonth->setEnabled(false);
    ui->comboBoxRuleWeek->setEnabled(false);
    ui->spinBoxRuleMonth->setEnabled(false);
}

// Reads the day afresh from the field of the chosen type, because the member still holds the
// previous type's value. Going from monthly on the 15th to weekly with the first entry selected
// changes it from 15 to 1.
void AddRule::OnTypeChanged()
{
    UpdateRuleControls();
    if (ui->radioButtonRuleDay->isChecked())
    {
        planningType = 0;
        day = 0;
    }
    else if (ui->radioButtonRuleWeek->isChecked())
    {
        planningType = 1;
        day = ui->comboBoxRuleWeek->currentIndex() + 1;
    }
    else if (ui->radioButtonRuleMonth->isChecked())
    {
        planningType = 2;
        day = ui->spinBoxRuleMonth->value();
    }
}

void AddRule::OnTimeChanged(QTime newTime)
{
    time = newTime;
}

// The list index starts at 0 and the stored day at 1. This writes the day whatever the rule type
// is, and relies on the list being enabled just for weekly rules.
void AddRule::OnDayOfWeekChanged(int index)
{
    day = index + 1;
}

void AddRule::OnDayOfMonthChanged(int value)
{
    day = value;
}

// Unticking disables the periods but keeps the chosen one, so it is back when activities are
// ticked again.
void AddRule::OnActivitiesClicked()
{
    const bool on = ui->checkBoxActivities->isChecked();
    for (QRadioButton* period : {ui->radioActivitiesToday, ui->radioActivitiesLastWeek, ui->radioActivitiesLast2Weeks,
             ui->radioActivitiesLast3Weeks, ui->radioActivitiesLastMonth})
        period->setEnabled(on);
    SaveDownloadType();
}

void AddRule::OnDriverCardClicked()
{
    const bool on = ui->checkBoxDriverCards->isChecked();
    ui->checkBoxDriverSlot->setEnabled(on);
    ui->checkBoxCoDriverSlot->setEnabled(on);
    // Ticking driver cards with neither slot chosen would select nothing, so both slots are
    // ticked. That emits no clicked signal, hence the save must follow.
    if (on && !ui->checkBoxDriverSlot->isChecked() && !ui->checkBoxCoDriverSlot->isChecked())
    {
        ui->checkBoxDriverSlot->setChecked(true);
        ui->checkBoxCoDriverSlot->setChecked(true);
    }
    SaveDownloadType();
}

// The period and slot flags are masked by their parent box, since a disabled button can still be
// checked. With driver cards unticked both slot flags are false, even though their boxes still
// show a tick.
void AddRule::SaveDownloadType()
{
    overview = ui->checkBoxOverview->isChecked();
    activities = ui->checkBoxActivities->isChecked();
    activitiesToday = activities && ui->radioActivitiesToday->isChecked();
    activitiesLastWeek = activities && ui->radioActivitiesLastWeek->isChecked();
    activitiesLast2Weeks = activities && ui->radioActivitiesLast2Weeks->isChecked();
    activitiesLast3Weeks = activities && ui->radioActivitiesLast3Weeks->isChecked();
    activitiesLastMonth = activities && ui->radioActivitiesLastMonth->isChecked();
    events = ui->checkBoxEvents->isChecked();
    detailedSpeed = ui->checkBoxDetailedSpeed->isChecked();
    technicalData = ui->checkBoxTechnicalData->isChecked();
    const bool cards = ui->checkBoxDriverCards->isChecked();
    driverSlot = cards && ui->checkBoxDriverSlot->isChecked();
    coDriverSlot = cards && ui->checkBoxCoDriverSlot->isChecked();
}
