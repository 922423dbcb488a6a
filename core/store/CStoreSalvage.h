#pragma once
// The salvage of a damaged store: the new, empty tables are filled from the
// file kept aside with every row that still reads whole. The kept file is
// opened read-only and never changed. A walk of a table ends at a page that
// does not read; it starts again at each leaf the table's own tree pages
// name past it, and past any cell that broke it within a page, so each
// damaged place costs only the rows it holds.
#include <cstddef>
#include <string>

class CSQLiteDatabase;

class CStoreSalvage
{
public:
    // What a column holds as the store writes it, so that a record that
    // still reads whole is told from one that damage left incomplete.
    enum class EKind
    {
        // The row id.
        Key,
        // A text without NUL.
        Text,
        // Decimal digits in a TEXT column: a flag or a number.
        Decimal,
        // A time text of 14 digits, or empty for a time that had no local form.
        Time,
        // An integer in an INTEGER column.
        Integer,
        // The same, or none in a row stored before its column was added.
        IntegerOrNone,
        // A text in an INTEGER column, which stores a plain integer as one.
        TextOrInteger,
    };

    struct SStoredColumn
    {
        const char* name;
        EKind kind;
    };

    struct STable
    {
        const char* name;
        // As the box names it.
        const char* words;
        const SStoredColumn* columns;
        std::size_t columnCount;
        // Its rows come back with the fleet server's lists.
        bool fleet;
    };

    // Fills the store's tables from the kept file, a table at a time. The
    // words for the box: what came back of each table, of how many rows
    // where that is known.
    static std::string Recover(CSQLiteDatabase& store, const std::string& kept, const STable* tables,
                               std::size_t tableCount);
};
