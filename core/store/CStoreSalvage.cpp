#include "store/CStoreSalvage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/StringHelpers.h"
#include "store/CSQLiteDatabase.h"

namespace
{
using EKind = CStoreSalvage::EKind;
using SStoredColumn = CStoreSalvage::SStoredColumn;

constexpr std::int64_t kLowestID = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighestID = std::numeric_limits<std::int64_t>::max();

// The kept file as the library opens it read-only and unchanging: no lock
// is taken on it and no journal beside it is played back into it.
std::string ReadOnlyUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
        if (plain)
            uri += static_cast<char>(c);
        else
        {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

std::string Int64Text(std::int64_t value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::int64_t Int64Value(const std::string& text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The pages of the kept file as they lie on disk, which is what the library
// reads of it too: the file is immutable to it, no journal is played back.
class CKeptPages
{
public:
    explicit CKeptPages(const std::string& path) : mFile(path, std::ios::binary)
    {
        std::string header;
        if (!Read(0, 100, header))
            return;
        const unsigned size = Number(header, 16, 2);
        mPageSize = size == 1 ? 65536 : size;
        // A page size is a power of two from 512 on.
        if (mPageSize < 512 || (mPageSize & (mPageSize - 1)) != 0)
            mPageSize = 0;
        else
            mUsable = mPageSize - Number(header, 20, 1);
    }

    // False for a page past the end of the file or one that cannot be read.
    bool Page(unsigned page, std::string& bytes)
    {
        return mPageSize != 0 && page > 0 &&
               Read(static_cast<std::uint64_t>(page - 1) * mPageSize, mPageSize, bytes);
    }
    unsigned Usable() const { return mUsable; }

    static unsigned Number(const std::string& bytes, std::size_t at, int size)
    {
        unsigned value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    }

private:
    bool Read(std::uint64_t at, std::size_t size, std::string& bytes)
    {
        if (!mFile)
            return false;
        bytes.assign(size, '\0');
        mFile.seekg(static_cast<std::streamoff>(at));
        mFile.read(bytes.data(), static_cast<std::streamsize>(size));
        const bool whole = mFile.gcount() == static_cast<std::streamsize>(size);
        mFile.clear();
        return whole;
    }

    std::ifstream mFile;
    unsigned mPageSize = 0;
    unsigned mUsable = 0;
};

// A row id as the tree's cells hold it: one to nine bytes, high first.
bool ReadVarint(const std::string& page, std::size_t at, std::size_t end, std::int64_t& value)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 9; ++i)
    {
        if (at + i >= end)
            return false;
        const auto byte = static_cast<unsigned char>(page[at + i]);
        if (i == 8)
        {
            bits = bits << 8 | byte;
            break;
        }
        bits = bits << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    value = static_cast<std::int64_t>(bits);
    return true;
}

// The first id of each part of a table's tree that its interior pages name:
// each leaf, and each part below an interior page that does not read. A
// seek to one of them starts at that part's first cell.
class CLeafStarts
{
public:
    static std::vector<std::int64_t> Of(CKeptPages& pages, unsigned root)
    {
        CLeafStarts tree(pages);
        tree.Visit(root, kLowestID, kHighestID, 0);
        return std::move(tree.mStarts);
    }

private:
    explicit CLeafStarts(CKeptPages& pages) : mPages(pages) {}

    // The library's own limit on a tree's depth.
    static constexpr int kMaxDepth = 20;

    // The part at the page holds the ids from first to last.
    void Visit(unsigned page, std::int64_t first, std::int64_t last, int depth)
    {
        mStarts.push_back(first);
        if (depth >= kMaxDepth || page < 2 || !mVisited.insert(page).second)
            return;
        std::string bytes;
        if (!mPages.Page(page, bytes) || mPages.Usable() < 12 || bytes[0] != 0x05)
            return;
        const unsigned usable = mPages.Usable();
        const unsigned cells = CKeptPages::Number(bytes, 3, 2);
        if (12 + 2 * static_cast<std::size_t>(cells) > usable)
            return;
        // The children and the highest id each holds; a page whose keys do
        // not rise within its part is taken as not read.
        std::vector<std::pair<unsigned, std::int64_t>> children;
        std::int64_t previous = first;
        for (unsigned i = 0; i < cells; ++i)
        {
            const unsigned cell = CKeptPages::Number(bytes, 12 + 2 * i, 2);
            std::int64_t key = 0;
            if (cell + 4 >= usable || !ReadVarint(bytes, cell + 4, usable, key) || key < previous ||
                key > last || (i > 0 && key == previous))
                return;
            children.emplace_back(CKeptPages::Number(bytes, cell, 4), key);
            previous = key;
        }
        std::int64_t from = first;
        for (const auto& [child, key] : children)
        {
            Visit(child, from, key, depth + 1);
            if (key == kHighestID)
                return;
            from = key + 1;
        }
        Visit(CKeptPages::Number(bytes, 8, 4), from, last, depth + 1);
    }

    CKeptPages& mPages;
    std::vector<std::int64_t> mStarts;
    std::set<unsigned> mVisited;
};

// The cells a walk of row ids met, and the highest id among them.
struct SIdScan
{
    std::size_t cells = 0;
    std::int64_t highest = 0;
};

bool ReadRowID(void* user, ColumnValueList& row)
{
    auto& scan = *static_cast<SIdScan*>(user);
    if (row.empty())
        return true;
    const std::int64_t id = Int64Value(row.front().second);
    scan.highest = scan.cells == 0 ? id : std::max(scan.highest, id);
    ++scan.cells;
    return true;
}

bool ReadColumnName(void* user, ColumnValueList& row)
{
    // PRAGMA table_info: cid, name, type, ...
    if (row.size() > 1)
        static_cast<std::set<std::string>*>(user)->insert(row[1].second);
    return true;
}

bool ReadRootPage(void* user, ColumnValueList& row)
{
    if (!row.empty())
        *static_cast<unsigned*>(user) = static_cast<unsigned>(std::max<std::int64_t>(0, Int64Value(row[0].second)));
    return true;
}

bool AllDigits(const std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Whether a value, with the storage class the library gives it, is one the
// store writes in such a column. Damage leaves NULLs where a record's header
// was lost and NUL bytes where its values were.
bool IsWhole(EKind kind, const std::string& value, const std::string& type)
{
    const bool text = type == "text" && value.find('\0') == std::string::npos;
    switch (kind)
    {
    case EKind::Key:
    case EKind::Integer:
        return type == "integer";
    case EKind::Text:
        return text;
    case EKind::Decimal: {
        const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
        return text && value.size() > sign && AllDigits(value, sign);
    }
    case EKind::Time:
        return text && (value.empty() || (value.size() == 14 && AllDigits(value)));
    case EKind::IntegerOrNone:
        return type == "integer" || type == "null";
    case EKind::TextOrInteger:
        return text || type == "integer";
    }
    return false;
}

// The rows of one walk of the kept table that read whole, as the values to
// insert (a column without a value left out, so it stays NULL).
struct SRowWalk
{
    const std::vector<const SStoredColumn*>& columns;
    std::vector<ColumnValueList>& rows;
    std::size_t cells = 0;
};

bool ReadStoredRow(void* user, ColumnValueList& row)
{
    auto& walk = *static_cast<SRowWalk*>(user);
    ++walk.cells;
    // The row id, then each column's value and its storage class.
    if (row.size() != 1 + 2 * walk.columns.size())
        return true;
    ColumnValueList values{{"ID", row[0].second}};
    for (std::size_t i = 0; i < walk.columns.size(); ++i)
    {
        const std::string& value = row[1 + 2 * i].second;
        const std::string& type = row[2 + 2 * i].second;
        if (!IsWhole(walk.columns[i]->kind, value, type))
            return true;
        if (type != "null")
            values.emplace_back(walk.columns[i]->name, value);
    }
    walk.rows.push_back(std::move(values));
    return true;
}

struct STableSalvage
{
    std::size_t copied = 0;
    // The rows the kept table was found to hold: all it held when every
    // page of it read.
    std::size_t met = 0;
    bool allMet = false;
};

// A run of cells that one walk from start met.
struct SSegment
{
    std::int64_t start;
    std::size_t cells;
};

// The walks of one table of the kept file, by row id alone, from the cells'
// headers. A walk ends only at a page that does not read.
class CIdWalks
{
public:
    CIdWalks(CSQLiteDatabase& store, const std::string& table, std::vector<std::int64_t> leafStarts)
        : mStore(store), mStarts(std::move(leafStarts))
    {
        mScan = "SELECT rowid FROM kept." + table + " WHERE rowid>=? ORDER BY rowid";
        mProbe = mScan + " LIMIT 1";
        std::sort(mStarts.begin(), mStarts.end());
        mStarts.erase(std::unique(mStarts.begin(), mStarts.end()), mStarts.end());
    }

    // Walks from the first id on, and again past each place that broke a walk.
    std::vector<SSegment> Walk(STableSalvage& result)
    {
        std::vector<SSegment> segments;
        result.allMet = true;
        std::int64_t start = kLowestID;
        for (;;)
        {
            SIdScan ids;
            const bool whole = mStore.Query(mScan, {Int64Text(start)}, ReadRowID, &ids);
            if (ids.cells > 0)
                segments.push_back({start, ids.cells});
            result.met += ids.cells;
            if (whole)
                break;
            result.allMet = false;
            const std::int64_t failed = ids.cells > 0 ? std::max(ids.highest, start) : start;
            // The next part of the tree, and before it any cells past the
            // one that broke the walk.
            const auto next = std::upper_bound(mStarts.begin(), mStarts.end(), failed);
            const std::optional<std::int64_t> limit =
                next == mStarts.end() ? std::nullopt : std::optional<std::int64_t>(*next);
            const std::optional<std::int64_t> within = ReadsAgainAfter(failed, limit);
            if (within)
                start = *within;
            else if (limit)
                start = *limit;
            else
                break;
        }
        return segments;
    }

private:
    enum class EProbe
    {
        Fails,
        // The first id at or past the probe is before the limit.
        Before,
        // It is at or past the limit, or there is none.
        Past,
    };

    EProbe Probe(std::int64_t from, std::optional<std::int64_t> limit)
    {
        SIdScan first;
        if (!mStore.Query(mProbe, {Int64Text(from)}, ReadRowID, &first))
            return EProbe::Fails;
        return first.cells > 0 && (!limit || first.highest < *limit) ? EProbe::Before : EProbe::Past;
    }

    // The first id past failed, and before the limit, at which a seek reads
    // again: steps of growing length past failed, then halves back. Within
    // a page that broke off, the ids past its bad cell may read on. Without
    // a limit (no later part of the tree is known) a seek that reads past
    // the last row ends the search there.
    std::optional<std::int64_t> ReadsAgainAfter(std::int64_t failed, std::optional<std::int64_t> limit)
    {
        const std::int64_t last = limit ? *limit - 1 : kHighestID;
        std::uint64_t step = 1;
        std::int64_t reads = 0;
        for (;;)
        {
            const std::uint64_t room = Distance(failed, last);
            if (room == 0)
                return std::nullopt;
            const std::int64_t at = room > step ? failed + static_cast<std::int64_t>(step) : last;
            const EProbe probe = Probe(at, limit);
            if (probe == EProbe::Fails)
            {
                failed = at;
                if (step <= std::uint64_t{1} << 61)
                    step *= 2;
                continue;
            }
            if (probe == EProbe::Past && limit)
                return std::nullopt;
            reads = at;
            break;
        }
        while (Distance(failed, reads) > 1)
        {
            const std::int64_t middle = failed + static_cast<std::int64_t>(Distance(failed, reads) / 2);
            (Probe(middle, limit) != EProbe::Fails ? reads : failed) = middle;
        }
        return reads;
    }

    // How far to is past from, where from <= to.
    static std::uint64_t Distance(std::int64_t from, std::int64_t to)
    {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    }

    CSQLiteDatabase& mStore;
    std::vector<std::int64_t> mStarts;
    std::string mScan;
    std::string mProbe;
};

// Copies the rows of one table of the kept file that read whole into the
// same table of the new one.
STableSalvage SalvageTable(CSQLiteDatabase& store, CKeptPages& pages, const CStoreSalvage::STable& table)
{
    STableSalvage result;
    const std::string name = table.name;
    // The table's own columns as far as the kept file has them (an older
    // file lacks some); the names are ours, never the file's.
    std::set<std::string> present;
    if (!store.Query("PRAGMA kept.table_info(" + name + ")", ReadColumnName, &present) || !present.count("ID"))
        return result;
    std::vector<const SStoredColumn*> copiedColumns;
    std::string selected = "rowid";
    for (std::size_t i = 0; i < table.columnCount; ++i)
        if (table.columns[i].kind != EKind::Key && present.count(table.columns[i].name))
        {
            copiedColumns.push_back(&table.columns[i]);
            selected += std::string(",") + table.columns[i].name + ",typeof(" + table.columns[i].name + ")";
        }

    unsigned root = 0;
    store.Query("SELECT rootpage FROM kept.sqlite_master WHERE type='table' AND name=?", {name}, ReadRootPage,
                &root);
    const std::vector<SSegment> segments = CIdWalks(store, name, CLeafStarts::Of(pages, root)).Walk(result);

    // The whole rows, a segment at a time; where a record does not read,
    // on from the cell after it. Every walk starts with the same seek as the
    // walk of ids, so it meets the cells in the same order.
    const std::string walk =
        "SELECT " + selected + " FROM kept." + name + " WHERE rowid>=? ORDER BY rowid LIMIT ? OFFSET ?";
    std::vector<ColumnValueList> rows;
    for (const SSegment& segment : segments)
    {
        std::size_t at = 0;
        while (at < segment.cells)
        {
            SRowWalk rowWalk{copiedColumns, rows};
            const bool ok =
                store.Query(walk,
                            {Int64Text(segment.start), Int64Text(static_cast<std::int64_t>(segment.cells - at)),
                             Int64Text(static_cast<std::int64_t>(at))},
                            ReadStoredRow, &rowWalk);
            at += rowWalk.cells;
            if (ok)
                break;
            ++at;
        }
    }

    // All reads are done before the new file's transaction begins: a read
    // that fails cannot end it. A row that breaks the table's constraints
    // (an id twice) is not inserted.
    const bool began = store.BeginTransaction();
    std::size_t copied = 0;
    for (const ColumnValueList& row : rows)
        if (store.Insert("main." + name, row))
            ++copied;
    if (began && !store.CommitTransaction())
    {
        store.RollbackTransaction();
        copied = 0;
    }
    result.copied = copied;
    return result;
}

// "a", "a and b", "a, b and c".
std::string WordList(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

std::string RowsText(std::size_t count)
{
    return IntToString(static_cast<int>(count)) + (count == 1 ? " row" : " rows");
}
} // namespace

std::string CStoreSalvage::Recover(CSQLiteDatabase& store, const std::string& kept, const STable* tables,
                                   std::size_t tableCount)
{
    std::vector<STableSalvage> results(tableCount);
    if (store.IsOpen())
    {
        // Without it the library takes a file shorter than its header says
        // for unreadable as a whole. Only the kept file's schema is read
        // meanwhile, and that file is opened read-only.
        store.Query("PRAGMA writable_schema=ON", nullptr, nullptr);
        if (store.Query("ATTACH DATABASE ? AS kept", {ReadOnlyUri(kept)}, nullptr, nullptr))
        {
            CKeptPages pages(kept);
            for (std::size_t i = 0; i < tableCount; ++i)
                results[i] = SalvageTable(store, pages, tables[i]);
            store.Query("DETACH DATABASE kept", nullptr, nullptr);
        }
        store.Query("PRAGMA writable_schema=OFF", nullptr, nullptr);
    }
    // Each table with what came back of what it held, where that is known.
    std::vector<std::string> all, part, none, lostFleet;
    for (std::size_t i = 0; i < tableCount; ++i)
    {
        const STableSalvage& table = results[i];
        const std::string words = tables[i].words;
        if (table.allMet && table.copied == table.met)
        {
            all.push_back(words + (table.met == 0 ? " (none stored)"
                                                  : " (" + IntToString(static_cast<int>(table.copied)) + " of " +
                                                        RowsText(table.met) + ")"));
            continue;
        }
        if (tables[i].fleet)
            lostFleet.push_back(words);
        const std::string ofHeld =
            table.allMet ? " (" + IntToString(static_cast<int>(table.copied)) + " of " + RowsText(table.met) + ")" : "";
        if (table.copied == 0)
            none.push_back(words + ofHeld);
        else
            part.push_back(
                words + (table.allMet ? ofHeld : " (" + RowsText(table.copied) + "; how many it held is not known)"));
    }
    std::string text;
    if (all.empty() && part.empty())
        text = "and a new, empty database has been made: nothing of the " + WordList(none) +
               " could be read back from it.";
    else
    {
        text = "and a new database has been made from what could still be read of it.";
        if (!all.empty())
            text += " Read back in full: " + WordList(all) + ".";
        if (!part.empty())
            text += " Read back in part, the rest is lost: " + WordList(part) + ".";
        if (!none.empty())
            text += " Lost, as nothing of it could be read: " + WordList(none) + ".";
    }
    // A lost row is made anew from the fleet server's lists, ticked as every
    // new one is: one the office had unticked would download again.
    if (!lostFleet.empty())
        text += " Lost " + WordList(lostFleet) +
                " come back from the fleet server with both \"Auto Download\" and \"Auto Export\" ticked;"
                " untick those that should not be downloaded or exported by themselves.";
    return text;
}
