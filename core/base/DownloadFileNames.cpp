#include "base/DownloadFileNames.h"

#include <algorithm>
#include <cstring>

#include "platform/Files.h"

namespace
{
const std::size_t STAMP_BYTES = 14;
// "STOther_", the longest prefix, and the "_" after the VIN and the plate.
const std::size_t PREFIX_BYTES = 8;
const std::size_t SEPARATOR_BYTES = 2;
// "_", the start stamp, the number "-9999", "_" and the end stamp.
const std::size_t STAMPS_BYTES = 1 + STAMP_BYTES + 5 + 1 + STAMP_BYTES;
const std::size_t PARTIAL_ENDING_BYTES = std::strlen(".partial_ddd");
const std::size_t ENDING_BYTES = std::strlen(".ddd");
// The export puts "_" and the id (an int in decimal) after the prefix and,
// with the file date first, "M_", the end stamp and "_" in front.
const std::size_t EXPORT_EXTRA_BYTES = 1 + 11 + 2 + STAMP_BYTES + 1;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool AreDigits(const std::string& text, std::size_t from, std::size_t count)
{
    if (from + count > text.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Where the stamps at the end of a download file's name begin: the start
// stamp, the number the writer may put before the end stamp, the end stamp.
std::size_t StampsStart(const std::string& name)
{
    std::size_t start = name.rfind('_');
    if (start == std::string::npos)
        return std::min(name.size(), name.rfind('.'));
    std::size_t digits = start;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits < start && digits > 0 && name[digits - 1] == '-')
        start = digits - 1;
    if (start > STAMP_BYTES && name[start - STAMP_BYTES - 1] == '_' && AreDigits(name, start - STAMP_BYTES, STAMP_BYTES))
        start -= STAMP_BYTES + 1;
    return start;
}
} // namespace

std::string CutAtCharacterBoundary(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

void FitNameParts(std::vector<std::string>& parts, std::size_t budget)
{
    auto bytesWithin = [&parts](std::size_t cap) {
        std::size_t total = 0;
        for (const std::string& part : parts)
            total += std::min(part.size(), cap);
        return total;
    };
    std::size_t longest = 0;
    for (const std::string& part : parts)
        longest = std::max(longest, part.size());
    if (bytesWithin(longest) <= budget)
        return;
    // The largest length every part may keep with all of them in the budget.
    std::size_t low = 0, high = longest;
    while (low < high)
    {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (bytesWithin(middle) <= budget)
            low = middle;
        else
            high = middle - 1;
    }
    for (std::string& part : parts)
        part = CutAtCharacterBoundary(part, low);
}

std::size_t MaxExportNameBytes()
{
    return MAX_FILE_NAME_BYTES - COPY_TEMPORARY_NAME_EXTRA;
}

std::size_t DownloadNamePartsBudget()
{
    const std::size_t fixed = PREFIX_BYTES + SEPARATOR_BYTES + STAMPS_BYTES;
    const std::size_t forPartial = MAX_FILE_NAME_BYTES - PARTIAL_ENDING_BYTES - fixed;
    const std::size_t forExport = MaxExportNameBytes() - EXPORT_EXTRA_BYTES - ENDING_BYTES - fixed;
    return std::min(forPartial, forExport);
}

std::string ShortenDownloadFileName(const std::string& name, std::size_t maxBytes)
{
    if (name.size() <= maxBytes)
        return name;
    const std::size_t stamps = StampsStart(name);
    const std::size_t underscore = name.find('_');
    const std::size_t from = underscore != std::string::npos && underscore < stamps ? underscore + 1 : 0;
    const std::size_t excess = name.size() - maxBytes;
    if (stamps - from < excess)
        return name;
    const std::string middle = name.substr(from, stamps - from);
    return name.substr(0, from) + CutAtCharacterBoundary(middle, middle.size() - excess) + name.substr(stamps);
}
