#pragma once
// Damage to an SQLite file as a bad disk leaves it: one page of a table's
// b-tree overwritten, or one 512-byte sector of it read back as zeros (a lost
// sector, or a write torn by a power cut). Works on the file's bytes alone.
#include <cstddef>
#include <string>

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
