#pragma once
// Damage to an SQLite file as a bad disk leaves it: pages of a table's
// b-tree overwritten, or one 512-byte sector of it read back as zeros (a lost
// sector, or a write torn by a power cut). Works on the file's bytes alone.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace damaged_pages
{
inline unsigned Number(const std::string& bytes, std::size_t at, int size)
{
    unsigned value = 0;
    for (int i = 0; i < size && at + i < bytes.size(); ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline unsigned PageSize(const std::string& bytes)
{
    const unsigned size = Number(bytes, 16, 2);
    return size == 1 ? 65536 : size;
}

// A leaf page of the table whose b-tree starts at the root page, reached
// through the middle child of each interior page; 0 when the pages are not
// those of a table. Pages count from 1.
inline unsigned MiddleLeaf(const std::string& bytes, unsigned root)
{
    const unsigned pageSize = PageSize(bytes);
    unsigned page = root;
    for (int depth = 0; depth < 10 && page > 0; ++depth)
    {
        const std::size_t start = static_cast<std::size_t>(page - 1) * pageSize;
        const std::size_t header = start + (page == 1 ? 100 : 0);
        if (header >= bytes.size())
            return 0;
        if (bytes[header] == 0x0D)
            return page;
        if (bytes[header] != 0x05)
            return 0;
        const unsigned cells = Number(bytes, header + 3, 2);
        const unsigned cell = Number(bytes, header + 12 + 2 * (cells / 2), 2);
        page = Number(bytes, start + cell, 4);
    }
    return 0;
}

// A row id as a cell holds it: one to nine bytes, high first.
inline std::int64_t Varint(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at + i < bytes.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        if (i == 8)
            return static_cast<std::int64_t>(value << 8 | byte);
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    return static_cast<std::int64_t>(value);
}

inline unsigned Cells(const std::string& bytes, unsigned page)
{
    return Number(bytes, static_cast<std::size_t>(page - 1) * PageSize(bytes) + 3, 2);
}

// The leaf pages of the table whose b-tree starts at the root page, in the
// order of their row ids.
inline void AddLeaves(const std::string& bytes, unsigned page, std::vector<unsigned>& leaves, int depth = 0)
{
    const std::size_t start = static_cast<std::size_t>(page - 1) * PageSize(bytes);
    if (depth > 10 || page < 2 || start >= bytes.size())
        return;
    if (bytes[start] == 0x0D)
    {
        leaves.push_back(page);
        return;
    }
    if (bytes[start] != 0x05)
        return;
    for (unsigned i = 0; i < Number(bytes, start + 3, 2); ++i)
        AddLeaves(bytes, Number(bytes, start + Number(bytes, start + 12 + 2 * i, 2), 4), leaves, depth + 1);
    AddLeaves(bytes, Number(bytes, start + 8, 4), leaves, depth + 1);
}

inline std::vector<unsigned> Leaves(const std::string& bytes, unsigned root)
{
    std::vector<unsigned> leaves;
    AddLeaves(bytes, root, leaves);
    return leaves;
}

// The leaf that holds the row id: the first whose last cell's id reaches it.
inline unsigned LeafOf(const std::string& bytes, unsigned root, std::int64_t id)
{
    for (unsigned leaf : Leaves(bytes, root))
    {
        const std::size_t start = static_cast<std::size_t>(leaf - 1) * PageSize(bytes);
        const unsigned cells = Number(bytes, start + 3, 2);
        if (cells == 0)
            continue;
        // A leaf cell: the payload's length, then the row id.
        std::size_t cell = start + Number(bytes, start + 8 + 2 * (cells - 1), 2);
        while (cell < bytes.size() && (bytes[cell] & 0x80) != 0)
            ++cell;
        if (Varint(bytes, cell + 1) >= id)
            return leaf;
    }
    return 0;
}

// The row ids a table leaf's cells hold, in their order.
inline std::vector<std::int64_t> RowIDs(const std::string& bytes, unsigned page)
{
    std::vector<std::int64_t> ids;
    const std::size_t start = static_cast<std::size_t>(page - 1) * PageSize(bytes);
    for (unsigned i = 0; i < Number(bytes, start + 3, 2); ++i)
    {
        std::size_t cell = start + Number(bytes, start + 8 + 2 * i, 2);
        while (cell < bytes.size() && (bytes[cell] & 0x80) != 0)
            ++cell;
        ids.push_back(Varint(bytes, cell + 1));
    }
    return ids;
}

// An interior page of the tree below its root; 0 where the tree has none.
inline unsigned InteriorBelowRoot(const std::string& bytes, unsigned root)
{
    const std::size_t start = static_cast<std::size_t>(root - 1) * PageSize(bytes);
    if (bytes[start] != 0x05)
        return 0;
    const unsigned cells = Number(bytes, start + 3, 2);
    const unsigned child = Number(bytes, start + Number(bytes, start + 12 + 2 * (cells / 2), 2), 4);
    return bytes[static_cast<std::size_t>(child - 1) * PageSize(bytes)] == 0x05 ? child : 0;
}

// The first page of the file's list of free pages; 0 where it has none.
inline unsigned FreelistTrunk(const std::string& bytes)
{
    return Number(bytes, 32, 4);
}

// The file ends where the page began.
inline void CutAt(std::string& bytes, unsigned page)
{
    bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(page - 1) * PageSize(bytes)));
}

inline void Overwrite(std::string& bytes, unsigned page)
{
    const std::size_t size = PageSize(bytes);
    for (std::size_t i = 0; i < size && (page - 1) * size + i < bytes.size(); ++i)
        bytes[(page - 1) * size + i] = static_cast<char>(0xE7 ^ (i * 31));
}

constexpr std::size_t kSectorSize = 512;

// Sectors count from 0 within the page.
inline void ZeroSector(std::string& bytes, unsigned page, unsigned sector)
{
    const std::size_t start = (page - 1) * static_cast<std::size_t>(PageSize(bytes)) + sector * kSectorSize;
    for (std::size_t i = start; i < start + kSectorSize && i < bytes.size(); ++i)
        bytes[i] = 0;
}
} // namespace damaged_pages
