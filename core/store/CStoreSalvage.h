#pragma once
// The salvage of a damaged store: the new, empty tables are filled from the
// file kept aside with every row that still reads whole. The kept file's
// pages are read here, not through the library, and the file is never
// changed. Every table leaf that is not free is found, whether or not a
// readable tree page names it; a leaf no readable tree reaches goes to the
// one table whose records it fits. The tables are the store's own, as the
// new file has them, never what the kept file's schema says. Each page is
// read a bounded number of times, rows go into the new file a batch at a
// time, and the work ends at a stop of the program.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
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
        // The id of a vehicle (ObjectType 0) or driver (1) of the same row:
        // a row whose owner did not come back is left out.
        OwnerID,
        // A rule's day, in the range its PlanningType gives.
        RuleDay,
        // A vehicle's id as text, or any other text: one naming a vehicle
        // that did not come back is emptied.
        VehicleIDText,
    };

    struct SStoredColumn
    {
        const char* name;
        EKind kind;
        // For a number: the values the store writes.
        std::int64_t low = std::numeric_limits<std::int64_t>::min();
        std::int64_t high = std::numeric_limits<std::int64_t>::max();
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
    // where that is known. None when a stop of the program ended it: what
    // the new file holds then is not all that could be read.
    static std::optional<std::string> Recover(CSQLiteDatabase& store, const std::string& kept, const STable* tables,
                                              std::size_t tableCount);
};
