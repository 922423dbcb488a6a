/*
 * Maps each number read from column 0 to the rows that show it. Model signals only mark the map
 * stale; the table is read in CatchUp, which Rows runs before every lookup. The field indexed
 * counts the leading rows already read, and the handlers use it to tell whether a change can touch
 * them.
 */
#include "rowindex.h"

#include <QAbstractItemModel>
#include <QTableWidget>

RowIndex::RowIndex(QTableWidget* table) : table(table)
{
    QAbstractItemModel* model = table->model();
    auto restart = [this] { stale = true; };
    connections << QObject::connect(model, &QAbstractItemModel::rowsRemoved, table, restart);
    connections << QObject::connect(model, &QAbstractItemModel::rowsMoved, table, restart);
    connections << QObject::connect(model, &QAbstractItemModel::modelReset, table, restart);
    connections << QObject::connect(model, &QAbstractItemModel::layoutChanged, table, restart);
    // With five rows indexed, an insertion at 5 leaves their numbers valid, while one at 2 shifts
    // rows 2 to 4.
    connections << QObject::connect(model, &QAbstractItemModel::rowsInserted, table, [this](const QModelIndex&, int first, int) {
        if (first < indexed)
            stale = true;
    });
    connections << QObject::connect(model, &QAbstractItemModel::dataChanged, table,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            if (topLeft.column() == 0 && topLeft.row() < indexed)
                stale = true;
            (void)bottomRight;
        });
}

RowIndex::~RowIndex()
{
    // The lambdas capture this but are tied to the table, so without disconnecting they could run
    // after the index is gone.
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
}

QList<int> RowIndex::Rows(int id)
{
    CatchUp();
    return rows.value(id);
}

void RowIndex::CatchUp()
{
    if (stale)
    {
        rows.clear();
        indexed = 0;
        stale = false;
    }
    const int count = table->rowCount();
    for (; indexed < count; ++indexed)
        // Text that is not a number reads as 0, as the row lookup has it.
        if (const QTableWidgetItem* item = table->item(indexed, 0))
            rows[item->text().toInt(nullptr, 10)].append(indexed);
}
