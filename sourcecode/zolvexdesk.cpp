#include "zolvexdesk.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>

// The icon lives in this static library; its resources register on first use.
static void InitDeskResources()
{
    Q_INIT_RESOURCE(ZolvexDesk);
}

ZolvexDesk::ZolvexDesk(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    InitDeskResources();
    ui.setupUi(this);
}

ZolvexDesk::~ZolvexDesk() = default;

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
