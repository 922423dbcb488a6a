// Fitting download file names: cuts at character boundaries, the longest
// fleet part first, the stamps never.
#include <gtest/gtest.h>

#include "base/DownloadFileNames.h"

TEST(DownloadFileNames, CutsEndAtCharacterBoundaries)
{
    EXPECT_EQ(CutAtCharacterBoundary("abc", 5), "abc");
    EXPECT_EQ(CutAtCharacterBoundary("ЖЖ", 3), "Ж");
    EXPECT_EQ(CutAtCharacterBoundary("€€", 5), "€");
    EXPECT_EQ(CutAtCharacterBoundary("€", 2), "");

    std::vector<std::string> parts = {"VIN", std::string(100, 'p'), std::string(300, 'n')};
    FitNameParts(parts, 150);
    EXPECT_EQ(parts, (std::vector<std::string>{"VIN", std::string(73, 'p'), std::string(73, 'n')}));
    parts = {"a", "b"};
    FitNameParts(parts, 2);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

TEST(DownloadFileNames, ShorteningKeepsThePrefixTheNumberAndTheStamps)
{
    const struct
    {
        std::string name;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"STV_VIN_PLATE_NAME_20240301120000_20240331125959.ddd", 47, "STV_VIN_PLATE_20240301120000_20240331125959.ddd"},
        {"STV_VIN_PLATE_NAME_20240301120000-12_20240331125959.ddd", 52,
         "STV_VIN_PLATE_N_20240301120000-12_20240331125959.ddd"},
        {"STD__Ann Ж_20240315101500.ddd", 28, "STD__Ann _20240315101500.ddd"},
        {"STD__Ann Ж_20240315101500.ddd", 27, "STD__Ann_20240315101500.ddd"},
        // Nothing that could go: the name stays as it is.
        {"STV_a_20240301120000.ddd", 20, "STV_a_20240301120000.ddd"},
        {"STV_VIN_20240301120000.ddd", 30, "STV_VIN_20240301120000.ddd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenDownloadFileName(c.name, c.maxBytes), c.expected) << c.name;
    // Room for the rest of the name, its export names and their temporaries.
    EXPECT_EQ(DownloadNamePartsBudget(), 152u);
    EXPECT_EQ(MaxExportNameBytes(), 230u);
}
