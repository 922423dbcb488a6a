#include "store/CStoreSalvage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/StringHelpers.h"
#include "platform/DebugOutput.h"
#include "platform/StopRequest.h"
#include "store/CSQLiteDatabase.h"

namespace
{
using EKind = CStoreSalvage::EKind;
using SStoredColumn = CStoreSalvage::SStoredColumn;

// Rows go into the new file this many at a time, each batch committed.
constexpr std::size_t kBatchRows = 5000;
// No row the store writes comes near it; a longer one is damage.
constexpr std::uint64_t kLongestRecord = 1 << 24;
// The library's own limit on a tree's depth.
constexpr int kMaxDepth = 20;
// A backstop for a file whose pages take longer than their reading should:
// the salvage ends with the rows it has.
constexpr double kSecondsAtLeast = 5;
constexpr double kSecondsPerMegabyte = 3;

std::string Int64Text(std::int64_t value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::uint32_t Number(std::string_view bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A variable-length integer: one to nine bytes, high first, seven bits in
// each but the ninth. False where it runs past the end.
bool ReadVarint(std::string_view bytes, std::size_t& at, std::size_t end, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i)
    {
        if (at >= end)
            return false;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8)
        {
            value = value << 8 | byte;
            return true;
        }
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return true;
}

// Page kinds as the first byte of a b-tree page's header gives them.
constexpr unsigned char kTableInterior = 0x05;
constexpr unsigned char kTableLeaf = 0x0D;

// The kept file's pages as they lie on disk.
class CPageFile
{
public:
    explicit CPageFile(const std::string& path) : mFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat status = {};
        if (mFd < 0 || ::fstat(mFd, &status) != 0)
            return;
        mFileSize = static_cast<std::uint64_t>(status.st_size);
        std::string header(100, '\0');
        if (!ReadAt(0, header))
            return;
        const bool named = std::memcmp(header.data(), "SQLite format 3", 16) == 0;
        const unsigned size = Number(header, 16, 2) == 1 ? 65536 : Number(header, 16, 2);
        if (named && size >= 512 && size <= 65536 && (size & (size - 1)) == 0 &&
            static_cast<unsigned char>(header[20]) < size - 480)
        {
            mPageSize = size;
            mUsable = size - static_cast<unsigned char>(header[20]);
            mHeaderWhole = true;
            mFreeTrunk = Number(header, 32, 4);
            mFreeCount = Number(header, 36, 4);
        }
        else
            GuessPageSize();
        if (mPageSize != 0)
            mPageCount = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(mFileSize / mPageSize, std::numeric_limits<std::uint32_t>::max() - 1));
    }
    ~CPageFile()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    CPageFile(const CPageFile&) = delete;
    CPageFile& operator=(const CPageFile&) = delete;

    // False for a page past the end of the file or one that cannot be read.
    bool Page(std::uint32_t page, std::string& bytes)
    {
        if (page < 1 || page > mPageCount)
            return false;
        bytes.resize(mPageSize);
        return ReadAt(static_cast<std::uint64_t>(page - 1) * mPageSize, bytes);
    }
    std::uint32_t PageCount() const { return mPageCount; }
    unsigned Usable() const { return mUsable; }
    std::uint64_t FileSize() const { return mFileSize; }
    bool HeaderWhole() const { return mHeaderWhole; }
    std::uint32_t FreeTrunk() const { return mFreeTrunk; }
    std::uint32_t FreeCount() const { return mFreeCount; }

private:
    bool ReadAt(std::uint64_t at, std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t got = ::pread(mFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // A header that damage took: the size at which most of the first pages
    // read as table pages whose cells lie within them.
    void GuessPageSize();

    int mFd;
    std::uint64_t mFileSize = 0;
    unsigned mPageSize = 0;
    unsigned mUsable = 0;
    std::uint32_t mPageCount = 0;
    bool mHeaderWhole = false;
    std::uint32_t mFreeTrunk = 0;
    std::uint32_t mFreeCount = 0;
};

// What the salvage knows of each page.
enum class ERole : std::uint8_t
{
    Unknown,
    Free,
    // An interior page of a table's tree, or page 1's.
    Interior,
    // A leaf of the schema's tree.
    SchemaLeaf,
    // Holds the rest of a record: each is used by one record only.
    Overflow,
    // A leaf given to a table: its tree reached it, or its records fit it.
    Leaf,
    // A leaf of a tree that no page names and no table was given.
    Detached,
};

struct SPages
{
    std::vector<ERole> role;
    std::uint32_t Count() const { return static_cast<std::uint32_t>(role.size() - 1); }
};

// The header of a b-tree page: its kind, its cells' offsets and the right
// child of an interior page. Page 1's header comes after the file's.
struct SPageHeader
{
    unsigned char kind = 0;
    std::size_t start = 0;
    unsigned cells = 0;
    std::uint32_t right = 0;

    bool Read(std::string_view page, std::uint32_t number, unsigned usable)
    {
        start = number == 1 ? 100 : 0;
        if (page.size() < start + 12 || usable > page.size())
            return false;
        kind = static_cast<unsigned char>(page[start]);
        if (kind != kTableLeaf && kind != kTableInterior)
            return false;
        cells = Number(page, start + 3, 2);
        const std::size_t headerSize = kind == kTableLeaf ? 8 : 12;
        if (kind == kTableInterior)
            right = Number(page, start + 8, 4);
        // Each cell takes two bytes of pointer and at least two of content.
        return start + headerSize + 4 * static_cast<std::size_t>(cells) <= usable;
    }
    std::size_t Cell(std::string_view page, unsigned i) const
    {
        return Number(page, start + (kind == kTableLeaf ? 8 : 12) + 2 * static_cast<std::size_t>(i), 2);
    }
};

void CPageFile::GuessPageSize()
{
    constexpr std::uint32_t kPagesLooked = 256;
    std::size_t best = 0;
    std::string bytes;
    for (unsigned size = 512; size <= 65536; size *= 2)
    {
        std::size_t tablePages = 0;
        bytes.resize(size);
        for (std::uint32_t page = 2; page <= kPagesLooked && std::uint64_t{page} * size <= mFileSize; ++page)
        {
            SPageHeader header;
            if (!ReadAt(std::uint64_t{page - 1} * size, bytes) || !header.Read(bytes, page, size))
                continue;
            const std::size_t first = header.kind == kTableLeaf ? 8 : 12;
            bool inside = true;
            for (unsigned i = 0; i < header.cells && inside; ++i)
                inside = header.Cell(bytes, i) >= first + 2 * std::size_t{header.cells} && header.Cell(bytes, i) < size;
            tablePages += inside;
        }
        if (tablePages > best)
        {
            best = tablePages;
            mPageSize = size;
            mUsable = size;
        }
    }
}

// One value of a record, as its serial type gives it.
struct SField
{
    enum class EType
    {
        Null,
        Integer,
        Real,
        Text,
        Blob
    } type = EType::Null;
    std::int64_t integer = 0;
    std::string_view text;
};

// A record's values; false where its header and body do not add up to its
// length exactly.
bool DecodeRecord(std::string_view record, std::vector<SField>& fields)
{
    fields.clear();
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!ReadVarint(record, at, record.size(), headerSize) || headerSize < at || headerSize > record.size())
        return false;
    std::size_t body = static_cast<std::size_t>(headerSize);
    while (at < headerSize)
    {
        std::uint64_t serial = 0;
        if (!ReadVarint(record, at, static_cast<std::size_t>(headerSize), serial))
            return false;
        SField field;
        std::size_t length = 0;
        switch (serial)
        {
        case 0:
            break;
        case 1: case 2: case 3: case 4: length = serial; break;
        case 5: length = 6; break;
        case 6: length = 8; break;
        case 7: length = 8; field.type = SField::EType::Real; break;
        case 8: case 9: field.type = SField::EType::Integer; field.integer = serial == 9; break;
        case 10: case 11: return false;
        default:
            if (serial > record.size() * 2 + 13)
                return false;
            length = static_cast<std::size_t>((serial - 12) / 2);
            field.type = serial % 2 == 1 ? SField::EType::Text : SField::EType::Blob;
        }
        if (body + length > record.size())
            return false;
        if (serial >= 1 && serial <= 6)
        {
            field.type = SField::EType::Integer;
            std::uint64_t value = static_cast<unsigned char>(record[body]) & 0x80 ? ~std::uint64_t{0} : 0;
            for (std::size_t i = 0; i < length; ++i)
                value = value << 8 | static_cast<unsigned char>(record[body + i]);
            field.integer = static_cast<std::int64_t>(value);
        }
        else if (serial >= 12)
            field.text = record.substr(body, length);
        body += length;
        fields.push_back(field);
    }
    return body == record.size();
}

// Whole UTF-8 without NUL: the store writes no other text.
bool IsWholeText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0)
            return false;
        std::size_t extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : 9;
        if (extra == 9 || (byte >= 0xC0 && byte < 0xC2) || byte > 0xF4 || i + extra >= text.size() + (extra == 0))
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DecimalValue(std::string_view text, std::int64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && (text[0] != '+');
}

// The program's tables in the order of their columns in the file.
struct STableShape
{
    const CStoreSalvage::STable* table = nullptr;
    std::vector<const SStoredColumn*> columns;
    // The fields a record must have: a row stored before the last columns
    // were added has fewer.
    std::size_t fewest = 0;
    int ownerTypeColumn = -1;
    int planningTypeColumn = -1;
};

bool ReadColumnName(void* user, ColumnValueList& row)
{
    // PRAGMA table_info: cid, name, type, ...
    if (row.size() > 1)
        static_cast<std::vector<std::string>*>(user)->push_back(row[1].second);
    return true;
}

// The ids of vehicles and drivers that came back, and whether all of each did.
struct SOwners
{
    std::set<std::int64_t> vehicles;
    std::set<std::int64_t> drivers;
    bool allVehicles = true;
    bool allDrivers = true;
};

// The values of one row to insert, by column name; a value that is none
// is left out, so it stays NULL.
bool RowOf(const STableShape& shape, std::int64_t id, const std::vector<SField>& fields, const SOwners& owners,
           bool fullShapeOnly, ColumnValueList& row)
{
    const std::size_t count = shape.columns.size();
    if (fields.size() > count || fields.size() < (fullShapeOnly ? count : shape.fewest))
        return false;
    row.clear();
    row.emplace_back("ID", Int64Text(id));
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        const SStoredColumn& column = *shape.columns[i];
        const SField& field = fields[i];
        const bool integer = field.type == SField::EType::Integer;
        const bool text = field.type == SField::EType::Text && IsWholeText(field.text);
        const bool inRange = integer && field.integer >= column.low && field.integer <= column.high;
        std::int64_t decimal = 0;
        switch (column.kind)
        {
        case EKind::Key:
            // The row id stands in for it: the record holds none.
            if (field.type != SField::EType::Null || id < column.low || id > column.high)
                return false;
            continue;
        case EKind::Text:
        case EKind::VehicleIDText:
            if (!text)
                return false;
            break;
        case EKind::Decimal:
            if (!text || !DecimalValue(field.text, decimal) || decimal < column.low || decimal > column.high)
                return false;
            break;
        case EKind::Time:
            if (!text || !(field.text.empty() || (field.text.size() == 14 && AllDigits(field.text))))
                return false;
            break;
        case EKind::Integer:
        case EKind::OwnerID:
        case EKind::RuleDay:
            if (!inRange)
                return false;
            break;
        case EKind::IntegerOrNone:
            if (field.type == SField::EType::Null)
                continue;
            if (!inRange)
                return false;
            break;
        case EKind::TextOrInteger:
            if (!text && !integer)
                return false;
            break;
        }
        if (column.kind == EKind::OwnerID && shape.ownerTypeColumn >= 0)
        {
            // A row of an owner that did not come back is not given to another.
            const bool vehicle = fields[shape.ownerTypeColumn].integer == 0;
            const auto& ids = vehicle ? owners.vehicles : owners.drivers;
            if (!(vehicle ? owners.allVehicles : owners.allDrivers) && !ids.count(field.integer))
                return false;
        }
        if (column.kind == EKind::RuleDay && shape.planningTypeColumn >= 0)
        {
            // A day rule has no day, a week rule a weekday, a month rule a day of the month.
            const std::int64_t type = fields[shape.planningTypeColumn].integer;
            const std::int64_t day = field.integer;
            if (!(type == 0 ? day == 0 : type == 1 ? day >= 1 && day <= 7 : day >= 1 && day <= 31))
                return false;
        }
        std::string value = integer ? Int64Text(field.integer) : std::string(field.text);
        if (column.kind == EKind::VehicleIDText && !owners.allVehicles && DecimalValue(field.text, decimal) &&
            !owners.vehicles.count(decimal))
            value.clear();
        row.emplace_back(column.name, std::move(value));
    }
    return true;
}

// A leaf's cells, each with its row id and record; a record's rest is read
// from its overflow pages, each of which no other record or tree uses.
class CLeafReader
{
public:
    CLeafReader(CPageFile& file, SPages& pages) : mFile(file), mPages(pages) {}

    // Calls back with each cell's row id and its record, or none for a cell
    // that does not read; false where the page is no table leaf.
    template <typename Each>
    bool Read(std::uint32_t number, bool followOverflow, Each each)
    {
        if (!mFile.Page(number, mPage))
            return false;
        SPageHeader header;
        const unsigned usable = mFile.Usable();
        if (!header.Read(mPage, number, usable) || header.kind != kTableLeaf)
            return false;
        const std::string_view page(mPage.data(), usable);
        for (unsigned i = 0; i < header.cells; ++i)
        {
            std::size_t at = header.Cell(page, i);
            std::uint64_t length = 0, rowid = 0;
            const bool cellReads = at >= header.start + 8 && at < usable && ReadVarint(page, at, usable, length) &&
                                   ReadVarint(page, at, usable, rowid) && length <= kLongestRecord;
            if (!cellReads)
            {
                each(std::nullopt, std::string_view());
                continue;
            }
            // What the cell holds on the page itself; the rest is in overflow.
            const std::uint64_t most = usable - 35;
            std::uint64_t local = length;
            if (length > most)
            {
                const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
                local = least + (length - least) % (usable - 4);
                if (local > most)
                    local = least;
            }
            const bool overflows = local < length;
            if (at + local + (overflows ? 4 : 0) > usable)
            {
                each(std::nullopt, std::string_view());
                continue;
            }
            const auto id = static_cast<std::int64_t>(rowid);
            if (!overflows)
            {
                each(id, page.substr(at, static_cast<std::size_t>(local)));
                continue;
            }
            if (!followOverflow)
            {
                each(std::nullopt, std::string_view());
                continue;
            }
            mRecord.assign(page.data() + at, static_cast<std::size_t>(local));
            if (!ReadOverflow(Number(page, at + local, 4), length))
            {
                each(std::nullopt, std::string_view());
                continue;
            }
            each(id, std::string_view(mRecord));
        }
        return true;
    }

private:
    bool ReadOverflow(std::uint32_t next, std::uint64_t length)
    {
        const unsigned usable = mFile.Usable();
        while (mRecord.size() < length)
        {
            // A page that one chain met, whole or broken, is no other's.
            if (next < 2 || next > mPages.Count() || mPages.role[next] != ERole::Unknown)
                return false;
            mPages.role[next] = ERole::Overflow;
            if (!mFile.Page(next, mOverflow))
                return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(usable - 4, length - mRecord.size()));
            mRecord.append(mOverflow, 4, take);
            next = Number(mOverflow, 0, 4);
        }
        return true;
    }

    CPageFile& mFile;
    SPages& mPages;
    std::string mPage;
    std::string mOverflow;
    std::string mRecord;
};

struct STableSalvage
{
    std::size_t copied = 0;
    // The cells of its leaves that were not kept.
    std::size_t lost = 0;
    // Every page of its tree read: what it held is known.
    bool treeWhole = false;
    // The same before leaves that no tree reached were given to it.
    bool treeRead = false;
    // The highest id stored so far.
    std::int64_t highest = 0;
    // The new file did not take a batch: the rest is in the kept file only.
    bool writeFailed = false;
    std::vector<std::uint32_t> leaves;
};

// The pages of a tree from its root: each leaf in the order of its ids, each
// page once. False where a page of it did not read.
bool WalkTree(CPageFile& file, SPages& pages, std::uint32_t root, std::vector<std::uint32_t>& leaves, bool schema)
{
    bool whole = true;
    std::string bytes;
    // Pages still to visit, the last first, with their depth.
    std::vector<std::pair<std::uint32_t, int>> stack{{root, 0}};
    while (!stack.empty())
    {
        const auto [page, depth] = stack.back();
        stack.pop_back();
        SPageHeader header;
        if (page < 1 || page > pages.Count() || pages.role[page] != ERole::Unknown || depth > kMaxDepth ||
            !file.Page(page, bytes) || !header.Read(bytes, page, file.Usable()))
        {
            whole = false;
            continue;
        }
        if (header.kind == kTableLeaf)
        {
            pages.role[page] = schema ? ERole::SchemaLeaf : ERole::Leaf;
            leaves.push_back(page);
            continue;
        }
        pages.role[page] = ERole::Interior;
        // The right child last: the children are taken in the order of their ids.
        stack.emplace_back(header.right, depth + 1);
        for (unsigned i = header.cells; i-- > 0;)
        {
            const std::size_t cell = header.Cell(bytes, i);
            if (cell < header.start + 12 || cell + 4 > file.Usable())
            {
                whole = false;
                continue;
            }
            stack.emplace_back(Number(bytes, cell, 4), depth + 1);
        }
    }
    return whole;
}

// The free pages the file's header leads to, as far as its list reads: a
// trunk page is taken whole or not at all.
void MarkFreePages(CPageFile& file, SPages& pages)
{
    if (!file.HeaderWhole())
        return;
    std::uint32_t trunk = file.FreeTrunk();
    std::string bytes;
    const unsigned usable = file.Usable();
    std::vector<std::uint32_t> named;
    while (trunk != 0)
    {
        if (trunk > pages.Count() || pages.role[trunk] != ERole::Unknown || !file.Page(trunk, bytes))
            return;
        const std::uint32_t count = Number(bytes, 4, 4);
        if (count > (usable - 8) / 4)
            return;
        named.clear();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t leaf = Number(bytes, 8 + 4 * static_cast<std::size_t>(i), 4);
            if (leaf < 2 || leaf > pages.Count() || leaf == trunk || pages.role[leaf] != ERole::Unknown)
                return;
            named.push_back(leaf);
        }
        pages.role[trunk] = ERole::Free;
        for (std::uint32_t leaf : named)
            pages.role[leaf] = ERole::Free;
        trunk = Number(bytes, 0, 4);
    }
}

// type, name, tbl_name, rootpage, sql
bool IsSchemaRecord(const std::vector<SField>& fields)
{
    static const std::string_view kinds[] = {"table", "index", "view", "trigger"};
    return fields.size() == 5 && fields[0].type == SField::EType::Text &&
           std::find(std::begin(kinds), std::end(kinds), fields[0].text) != std::end(kinds);
}

// The root page of each of the program's tables, from the schema's records
// that still read; 0 for one not found.
std::vector<std::uint32_t> RootPages(CPageFile& file, SPages& pages, const std::vector<STableShape>& shapes)
{
    std::vector<std::uint32_t> roots(shapes.size(), 0);
    std::vector<std::uint32_t> leaves;
    WalkTree(file, pages, 1, leaves, true);
    CLeafReader reader(file, pages);
    std::vector<SField> fields;
    for (std::uint32_t leaf : leaves)
        reader.Read(leaf, true, [&](std::optional<std::int64_t> id, std::string_view record) {
            if (!id || !DecodeRecord(record, fields) || !IsSchemaRecord(fields) || fields[0].text != "table" ||
                fields[3].type != SField::EType::Integer)
                return;
            for (std::size_t i = 0; i < shapes.size(); ++i)
                if (fields[1].text == shapes[i].table->name && fields[2].text == shapes[i].table->name &&
                    fields[3].integer >= 2 && fields[3].integer <= pages.Count())
                    roots[i] = roots[i] == 0 ? static_cast<std::uint32_t>(fields[3].integer) : 0xFFFFFFFF;
        });
    for (std::uint32_t& root : roots)
        if (root == 0xFFFFFFFF)
            root = 0;
    return roots;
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
    return Int64Text(static_cast<std::int64_t>(count)) + (count == 1 ? " row" : " rows");
}

// One salvage of the kept file into the new one.
class CSalvage
{
public:
    CSalvage(CSQLiteDatabase& store, const std::string& kept, const CStoreSalvage::STable* tables, std::size_t count)
        : mStore(store), mFile(kept), mResults(count)
    {
        const auto seconds = kSecondsAtLeast + kSecondsPerMegabyte * static_cast<double>(mFile.FileSize()) / 1e6;
        mDeadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        for (std::size_t i = 0; i < count; ++i)
            mShapes.push_back(ShapeOf(tables[i]));
    }

    // False at a stop of the program.
    bool Run()
    {
        if (!mStore.IsOpen() || mFile.PageCount() == 0)
            return !ProgramStopRequested();
        mPages.role.assign(mFile.PageCount() + 1, ERole::Unknown);
        const std::vector<std::uint32_t> roots = RootPages(mFile, mPages, mShapes);
        for (std::size_t i = 0; i < mShapes.size(); ++i)
            if (roots[i] != 0)
            {
                mResults[i].treeWhole = mResults[i].treeRead =
                    WalkTree(mFile, mPages, roots[i], mResults[i].leaves, false);
                KeepOwnLeaves(i);
            }
        // After the trees: a damaged list of free pages cannot hide a page
        // that a tree reaches.
        MarkFreePages(mFile, mPages);
        if (ProgramStopRequested())
            return false;
        AdoptDetachedTrees(roots);
        GiveOrphanLeaves();
        if (ProgramStopRequested())
            return false;
        for (std::size_t i = 0; i < mShapes.size(); ++i)
        {
            if (!CopyTable(i))
                return false;
            const STableSalvage& result = mResults[i];
            DebugOutput("Salvage of the " + std::string(mShapes[i].table->words) + ": " + RowsText(result.copied) +
                        " back, " +
                        (result.treeWhole ? RowsText(result.lost) + " lost" : "how many were lost is not known") +
                        "\n");
        }
        return true;
    }

    std::string Words() const
    {
        // Each table with what came back of what it held, where that is known.
        std::vector<std::string> all, part, none, unwritten, lostFleet;
        for (std::size_t i = 0; i < mShapes.size(); ++i)
        {
            const STableSalvage& table = mResults[i];
            const std::string words = mShapes[i].table->words;
            const std::size_t held = table.copied + table.lost;
            if (table.writeFailed)
            {
                // Not lost to damage, and not all read: no count is told.
                unwritten.push_back(words);
                if (mShapes[i].table->fleet)
                    lostFleet.push_back(words);
                continue;
            }
            if (table.treeWhole && table.lost == 0)
            {
                all.push_back(words + (held == 0 ? " (none stored)"
                                                 : " (" + Int64Text(static_cast<std::int64_t>(table.copied)) +
                                                       " of " + RowsText(held) + ")"));
                continue;
            }
            if (mShapes[i].table->fleet)
                lostFleet.push_back(words);
            const std::string ofHeld = " (" + Int64Text(static_cast<std::int64_t>(table.copied)) + " of " +
                                       RowsText(held) + ")";
            if (table.copied == 0)
                none.push_back(words + (table.treeWhole ? ofHeld : ""));
            else
                part.push_back(words + (table.treeWhole ? ofHeld
                                                        : " (" + RowsText(table.copied) +
                                                              "; how many it held is not known)"));
        }
        std::string text;
        if (all.empty() && part.empty() && unwritten.empty())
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
            if (!unwritten.empty())
                text += " The new database did not take all of the " + WordList(unwritten) +
                        "; what it lacks is still in the kept file.";
        }
        if (mUnplaced > 0 && !std::all_of(mResults.begin(), mResults.end(), [](const STableSalvage& table) { return table.treeRead; }))
            text += " Rows on " + Int64Text(static_cast<std::int64_t>(mUnplaced)) +
                    (mUnplaced == 1 ? " page" : " pages") +
                    " could not be told to belong to one table and were left out.";
        if (mOutOfTime)
            text += " The reading took too long and was ended: what it had not reached is lost.";
        // A lost row is made anew from the fleet server's lists, ticked as every
        // new one is: one the office had unticked would download again.
        if (!lostFleet.empty())
            text += " Lost " + WordList(lostFleet) +
                    " come back from the fleet server with both \"Auto Download\" and \"Auto Export\" ticked;"
                    " untick those that should not be downloaded or exported by themselves.";
        return text;
    }

private:
    STableShape ShapeOf(const CStoreSalvage::STable& table)
    {
        STableShape shape;
        shape.table = &table;
        // The columns in the order the new file's table has them, which is
        // the program's own.
        std::vector<std::string> names;
        mStore.Query("PRAGMA main.table_info(" + std::string(table.name) + ")", ReadColumnName, &names);
        for (const std::string& name : names)
            for (std::size_t i = 0; i < table.columnCount; ++i)
                if (name == table.columns[i].name)
                {
                    if (name == "ObjectType")
                        shape.ownerTypeColumn = static_cast<int>(shape.columns.size());
                    if (name == "PlanningType")
                        shape.planningTypeColumn = static_cast<int>(shape.columns.size());
                    shape.columns.push_back(&table.columns[i]);
                }
        shape.fewest = shape.columns.size();
        while (shape.fewest > 1 && shape.columns[shape.fewest - 1]->kind == EKind::IntegerOrNone)
            --shape.fewest;
        if (shape.columns.size() != names.size() || shape.columns.size() != table.columnCount)
            shape.columns.clear();
        return shape;
    }

    bool Over()
    {
        if (std::chrono::steady_clock::now() > mDeadline)
            mOutOfTime = true;
        return mOutOfTime;
    }

    // A tree page overwritten with another table's may lead to that table's
    // leaves: a leaf whose records fit only another table is not taken, so
    // that table's own tree, or its records' shape, still gives it there.
    void KeepOwnLeaves(std::size_t table)
    {
        CLeafReader reader(mFile, mPages);
        std::vector<std::uint32_t>& leaves = mResults[table].leaves;
        const auto others = std::remove_if(leaves.begin(), leaves.end(), [&](std::uint32_t leaf) {
            bool records = false;
            const std::size_t fit = FitOf(reader, leaf, records);
            if (fit >= mShapes.size() || fit == table)
                return false;
            mPages.role[leaf] = ERole::Unknown;
            return true;
        });
        if (others == leaves.end())
            return;
        leaves.erase(others, leaves.end());
        mResults[table].treeWhole = mResults[table].treeRead = false;
    }

    // Each leaf no readable tree reached goes to the one table whose records
    // it fits: by their full shape first, then by that of an older file.
    void GiveOrphanLeaves()
    {
        CLeafReader reader(mFile, mPages);
        for (std::uint32_t page = 2; page <= mPages.Count(); ++page)
        {
            const ERole role = mPages.role[page];
            if ((role != ERole::Unknown && role != ERole::Detached) || Over() || ProgramStopRequested())
                continue;
            bool records = false;
            const std::size_t table = FitOf(reader, page, records);
            // A table whose tree read whole lost no leaf: one that fits it is
            // a free page the list no longer names.
            if (table < mShapes.size() && mResults[table].treeRead)
                continue;
            if (table < mShapes.size())
            {
                mPages.role[page] = ERole::Leaf;
                mResults[table].leaves.push_back(page);
                // What it held beside these is not known.
                mResults[table].treeWhole = false;
            }
            else if (records)
                ++mUnplaced;
        }
    }

    // The one table whose records the leaf fits: by their full shape first,
    // then by that of an older file; past the tables for none or several.
    std::size_t FitOf(CLeafReader& reader, std::uint32_t page, bool& records)
    {
        std::vector<std::size_t> full(mShapes.size()), older(mShapes.size());
        const SOwners anyOwner{{}, {}, true, true};
        records = false;
        if (!reader.Read(page, false, [&](std::optional<std::int64_t> id, std::string_view record) {
                // A leaf of the schema's own tree holds no row of ours.
                if (!id || !DecodeRecord(record, mFields) || IsSchemaRecord(mFields))
                    return;
                records = true;
                for (std::size_t i = 0; i < mShapes.size(); ++i)
                {
                    if (RowOf(mShapes[i], *id, mFields, anyOwner, true, mRow))
                        ++full[i];
                    else if (RowOf(mShapes[i], *id, mFields, anyOwner, false, mRow))
                        ++older[i];
                }
            }))
            return mShapes.size();
        auto only = [&](const std::vector<std::size_t>& fits) {
            std::size_t found = mShapes.size();
            for (std::size_t i = 0; i < fits.size(); ++i)
                if (fits[i] > 0)
                    found = found == mShapes.size() ? i : mShapes.size() + 1;
            return found;
        };
        const std::size_t table = only(full);
        return table == mShapes.size() ? only(older) : table;
    }

    // A table whose root the schema no longer names: the one tree that no
    // other page names, that reads whole and whose leaves all fit the table,
    // is its own, and what it held is known.
    void AdoptDetachedTrees(const std::vector<std::uint32_t>& roots)
    {
        if (std::all_of(roots.begin(), roots.end(), [](std::uint32_t root) { return root != 0; }))
            return;
        std::vector<bool> named(mPages.Count() + 1, false);
        std::vector<std::uint32_t> interiors;
        std::string bytes;
        for (std::uint32_t page = 2; page <= mPages.Count(); ++page)
        {
            SPageHeader header;
            if (mPages.role[page] != ERole::Unknown || !mFile.Page(page, bytes) ||
                !header.Read(bytes, page, mFile.Usable()) || header.kind != kTableInterior)
                continue;
            interiors.push_back(page);
            for (unsigned i = 0; i <= header.cells; ++i)
            {
                const std::size_t cell = i < header.cells ? header.Cell(bytes, i) : 0;
                if (i < header.cells && (cell < 12 || cell + 4 > mFile.Usable()))
                    continue;
                const std::uint32_t child = i < header.cells ? Number(bytes, cell, 4) : header.right;
                if (child >= 2 && child <= mPages.Count())
                    named[child] = true;
            }
        }
        // Each tree's pages, and the table it fits; a table with two is given none.
        std::vector<std::vector<std::uint32_t>> trees;
        std::vector<std::size_t> fits;
        std::vector<int> candidates(mShapes.size(), 0);
        CLeafReader reader(mFile, mPages);
        for (std::uint32_t top : interiors)
        {
            if (named[top] || mPages.role[top] != ERole::Unknown || Over())
                continue;
            std::vector<std::uint32_t> leaves;
            const bool whole = WalkTree(mFile, mPages, top, leaves, false);
            std::size_t table = mShapes.size();
            for (std::uint32_t leaf : leaves)
            {
                bool records = false;
                const std::size_t fit = FitOf(reader, leaf, records);
                if (!records)
                    continue;
                table = table == mShapes.size() || table == fit ? fit : mShapes.size() + 1;
            }
            if (!whole || table >= mShapes.size() || roots[table] != 0)
                table = mShapes.size();
            else
                ++candidates[table];
            leaves.push_back(top);
            trees.push_back(std::move(leaves));
            fits.push_back(table);
        }
        for (std::size_t t = 0; t < trees.size(); ++t)
        {
            const std::size_t table = fits[t];
            if (table < mShapes.size() && candidates[table] == 1)
            {
                trees[t].pop_back();
                mResults[table].leaves = std::move(trees[t]);
                mResults[table].treeWhole = mResults[table].treeRead = true;
                continue;
            }
            // Their leaves are looked at one by one, as any no tree reached.
            for (std::uint32_t page : trees[t])
                if (mPages.role[page] == ERole::Leaf)
                    mPages.role[page] = ERole::Detached;
        }
    }

    // The table's leaves into the new file, a batch of rows at a time.
    bool CopyTable(std::size_t index)
    {
        STableSalvage& result = mResults[index];
        const STableShape& shape = mShapes[index];
        const std::string table = std::string("main.") + shape.table->name;
        CLeafReader reader(mFile, mPages);
        std::vector<SField> fields;
        std::vector<ColumnValueList> batch;
        ColumnValueList row;
        for (std::uint32_t leaf : result.leaves)
        {
            if (ProgramStopRequested())
                return false;
            if (Over())
            {
                result.treeWhole = false;
                break;
            }
            const bool reads = reader.Read(leaf, true, [&](std::optional<std::int64_t> id, std::string_view record) {
                if (shape.columns.empty() || !id || !DecodeRecord(record, fields) ||
                    !RowOf(shape, *id, fields, mOwners, false, row))
                {
                    ++result.lost;
                    return;
                }
                batch.push_back(std::move(row));
            });
            if (!reads)
                result.treeWhole = false;
            if (batch.size() >= kBatchRows && !InsertBatch(table, batch, result))
                break;
        }
        InsertBatch(table, batch, result);
        if (shape.table->name == std::string("Vehicle"))
            mOwners.allVehicles = result.treeWhole && result.lost == 0;
        if (shape.table->name == std::string("Driver"))
            mOwners.allDrivers = result.treeWhole && result.lost == 0;
        return true;
    }

    // False where the new file did not take them: the rest stays in the kept file.
    bool InsertBatch(const std::string& table, std::vector<ColumnValueList>& batch, STableSalvage& result)
    {
        if (batch.empty())
            return true;
        const bool began = mStore.BeginTransaction();
        std::size_t copied = 0;
        bool ok = began;
        std::vector<std::int64_t> ids;
        std::int64_t highest = result.highest;
        for (const ColumnValueList& row : batch)
        {
            if (!ok)
                break;
            // A second copy of a row is not a row lost. A tree gives its rows
            // in the order of their ids: only one below the highest so far,
            // in this batch too, may be stored already.
            const std::int64_t id = std::stoll(row.front().second);
            bool stored = false;
            if (id <= highest)
                mStore.Exists(table, "ID=?", {row.front().second}, stored);
            if (stored)
                continue;
            ok = mStore.Insert(table, row);
            copied += ok;
            highest = std::max(highest, id);
            ids.push_back(id);
        }
        if (!ok || !mStore.CommitTransaction())
        {
            if (began)
                mStore.RollbackTransaction();
            result.lost += batch.size();
            result.treeWhole = false;
            result.writeFailed = true;
            batch.clear();
            return false;
        }
        result.copied += copied;
        result.highest = highest;
        if (table == "main.Vehicle")
            mOwners.vehicles.insert(ids.begin(), ids.end());
        if (table == "main.Driver")
            mOwners.drivers.insert(ids.begin(), ids.end());
        batch.clear();
        return true;
    }

    CSQLiteDatabase& mStore;
    CPageFile mFile;
    std::vector<STableShape> mShapes;
    std::vector<STableSalvage> mResults;
    SPages mPages;
    SOwners mOwners;
    std::vector<SField> mFields;
    ColumnValueList mRow;
    std::size_t mUnplaced = 0;
    bool mOutOfTime = false;
    std::chrono::steady_clock::time_point mDeadline;
};
} // namespace

std::optional<std::string> CStoreSalvage::Recover(CSQLiteDatabase& store, const std::string& kept,
                                                  const STable* tables, std::size_t tableCount)
{
    CSalvage salvage(store, kept, tables, tableCount);
    if (!salvage.Run())
        return std::nullopt;
    return salvage.Words();
}
