#pragma once
// Composes one download rule for a vehicle: a time of day, a frequency and
// what to download.
#include <QDialog>
#include <QString>
#include <QTime>
#include <memory>

class QButtonGroup;

namespace Ui
{
class DialogAddRule;
}

class AddRule : public QDialog
{
    Q_OBJECT
public:
    explicit AddRule(QWidget* parent = nullptr);
    ~AddRule() override;

    // The rule's Planning_Type: 0 day, 1 week, 2 month.
    int GetPlanningType() const;
    // 0 for a day rule, 1 (Sunday) to 7 for a week rule, 1 to 31 for a month rule.
    int GetDay() const;
    QTime GetTime() const;
    // Seven fields, each followed by "|".
    QString GetDownloadType() const;

    void UpdateRuleControls();
    void SetReadOnly();
    void LockRuleControls();

public slots:
    void OnTypeChanged();
    void OnTimeChanged(QTime time);
    void OnDayOfWeekChanged(int index);
    void OnDayOfMonthChanged(int value);
    void OnActivitiesClicked();
    void OnDriverCardClicked();
    void SaveDownloadType();

private:
    std::unique_ptr<Ui::DialogAddRule> ui;
    int planningType = 0;
    int day = 0;
    QTime time;
    bool overview = false;
    bool activities = false;
    bool activitiesToday = false;
    bool activitiesLastWeek = false;
    bool activitiesLast2Weeks = false;
    bool activitiesLast3Weeks = false;
    bool activitiesLastMonth = false;
    bool events = false;
    bool detailedSpeed = false;
    bool technicalData = false;
    bool driverSlot = false;
    bool coDriverSlot = false;
    QButtonGroup* ruleGroup = nullptr;
    QButtonGroup* activitiesGroup = nullptr;
};
