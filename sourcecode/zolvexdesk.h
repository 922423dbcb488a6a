#pragma once
// The main window: the two overview tables and their status logs.
#include <QMainWindow>
#include <QString>

#include "ui_zolvexdesk.h"

class QTableWidget;

class ZolvexDesk : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZolvexDesk(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZolvexDesk() override;

    void AddColumn(QTableWidget* table, QString header, int width, bool visible);
    void SetCell(QTableWidget* table, QString text, int row, int column, bool readOnly);

    Ui::ZolvexDeskClass ui;
};
