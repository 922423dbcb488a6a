#pragma once
// The rows of each id in an overview table, kept in step with the table:
// rows appended since the last look are indexed then, and any other change
// to the rows or to their id cells makes the next look read the table anew.
#include <QHash>
#include <QList>
#include <QMetaObject>

class QTableWidget;

class RowIndex
{
public:
    explicit RowIndex(QTableWidget* table);
    ~RowIndex();
    RowIndex(const RowIndex&) = delete;
    RowIndex& operator=(const RowIndex&) = delete;
    // The rows whose column-0 text reads as the id, in table order.
    QList<int> Rows(int id);

private:
    void CatchUp();

    QTableWidget* table;
    QList<QMetaObject::Connection> connections;
    QHash<int, QList<int>> rows;
    int indexed = 0;
    bool stale = false;
};
