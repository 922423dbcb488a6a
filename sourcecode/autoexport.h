#pragma once
// The auto-export trigger dialog: every day, every week on a weekday or every
// month on a day, at a time of day.
#include <QDialog>
#include <QString>

#include <memory>

class CAppSettings;

namespace Ui
{
class DialogAutoExport;
}

class AutoExport : public QDialog
{
    Q_OBJECT
public:
    explicit AutoExport(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AutoExport() override;

    // Shows the stored trigger as far as its pieces allow; nothing for null.
    void SetSettings(CAppSettings* settings);
    // The trigger the fields describe.
    QString GetTrigger() const;

public slots:
    void OnTypeChanged();

private:
    std::unique_ptr<Ui::DialogAutoExport> ui;
};
