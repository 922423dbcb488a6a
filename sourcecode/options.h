#pragma once
// The settings dialog: the server account, the export settings and the
// company-card reader, shown on one settings copy that the caller owns.
#include <QDialog>
#include <QString>

#include <memory>

class CAppSettings;
class ZolvexDesk;

namespace Ui
{
class DialogOptions;
}

class Options : public QDialog
{
    Q_OBJECT
public:
    explicit Options(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Options() override;

    // Fills the fields from the copy and keeps the pointer for the reader
    // choice and the immediate saves; nothing for null.
    void SetSettings(CAppSettings* settings);

    QString GetZolvexUsername() const;
    // "_______" while the field is untouched.
    QString GetZolvexPassword() const;
    QString GetZolvexServer() const;
    QString GetZolvexServerPort() const;
    bool GetExportTimeLimit() const;
    // 0 when the field holds no number.
    int GetExportTimeLimitDays() const;
    bool GetExportFileDateFirst() const;

    bool GetCredentialsChanged() const { return credentialsChanged; }
    bool GetExportLimitChanged() const { return exportLimitChanged; }
    bool GetFileDateFirstChanged() const { return fileDateFirstChanged; }

public slots:
    void OnCredentialTextChanged(QString text);
    void OnRefreshSCards();
    void OnCurrentSCardChanged(int index);
    void OnAdvanced();
    void OnHideAdvanced();
    void OnEditAutoExport();
    void OnEditAutoExportPath();
    void OnCheckBoxExportTimeLimit();
    void OnTimeLimitDaysChanged(QString text);
    void OnCheckBoxExportFileDateFirst();

private:
    void SelectCompanyCard(int index);
    ZolvexDesk* Desk() const;
    void SaveAtOnce();

    std::unique_ptr<Ui::DialogOptions> ui;
    bool credentialsChanged = false;
    bool exportLimitChanged = false;
    bool fileDateFirstChanged = false;
    CAppSettings* settings = nullptr;
};
