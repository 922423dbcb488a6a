// Feeds arbitrary documents to the HTTP channel's XML readers: the
// "serial-data" history (two documents in a row, so the merge of one into the
// other runs too) and the "last-activity" answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "link/CRAPI.h"
#include "link/CSerialDataHistory.h"
#include "platform/DebugOutput.h"

namespace
{
// Input layout: byte 0 bit 0 picks the reader (0 history, 1 last activity);
// for the history the rest is two documents split at the first NUL.
const char kSplit = '\0';

std::string Item(const char* time, const char* data)
{
    return std::string("<serial-data-item time-indicator=\"") + time + "\"><data>" + data +
           "</data></serial-data-item>";
}

void WriteSeeds(const char* folder)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<serial-data>\n";
    const std::string first = head + Item("2013-05-31T15:51:30+02:00", "7e2450") + "\n" +
                              Item("2013-05-31T15:51:31+02:00", "6f8a7e") + "\n</serial-data>\n";
    const std::string second = head + Item("2013-05-31T15:51:31+02:00", "6f8a7e") + "\n" +
                               Item("2013-05-31T15:51:32+02:00", "7e24532c71") + "</serial-data>";
    const std::vector<std::string> seeds = {
        std::string(1, '\0') + first + kSplit + second,
        std::string(1, '\0') + first + kSplit + first,
        std::string(1, '\0') + "<!DOCTYPE s [<!ENTITY a \"7e\">]><serial-data>" + Item("&a;", "&a;") +
            "</serial-data>" + kSplit,
        std::string(1, '\1') + "<units-last-status><unit><id>7</id><last-activity>2013-05-31T15:51:32+02:00"
                               "</last-activity></unit></units-last-status>",
        std::string(1, '\1') + "<a><b><LAST-ACTIVITY>2013-05-31T15:51:3</LAST-ACTIVITY></b></a>",
    };
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(i), std::ios::binary);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every item is traced; keep the fuzzer fast and its output readable.
    SetDebugSink([](const std::string&) {});
    if (const char* folder = std::getenv("ZOLVEX_WRITE_SEEDS"))
        WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
    {
        CRAPI::ParseLastActivity(input, CTime(0));
        return 0;
    }
    const std::size_t split = input.find(kSplit);
    CSerialDataHistory history;
    std::string fresh = history.GetNewData(input.substr(0, split));
    if (split != std::string::npos)
        fresh += history.GetNewData(input.substr(split + 1));
    std::size_t total = 0;
    for (const CSerialDataHistory::Item& item : history.GetItems())
        total += item.second.size();
    // Entities are never expanded: the texts cannot outgrow the documents
    // beyond what re-encoding to UTF-8 adds.
    if (fresh.size() > 4 * input.size() || total > 4 * input.size())
        std::abort();
    return 0;
}
