/*
 * Checks the export of downloaded files: first the names they get, then the copying itself. The
 * copy tests fill one temporary folder, export it to another and compare the number returned with
 * what is on disk. Since an existing target is never replaced, a target folder keeps its effect on
 * later exports, so a test that expects a full count needs a new one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "exportfiles.h"

namespace fs = std::filesystem;

namespace
{
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetAge(const std::string& path, const QDateTime& written)
{
    // The file clock may count from another epoch than QDateTime, so the time is carried over as
    // an age in seconds, taken back from the file clock's own present.
    fs::last_write_time(path, fs::file_time_type::clock::now() -
            std::chrono::seconds(written.secsTo(QDateTime::currentDateTime())));
}
} // namespace

// The id goes in after the STV, STD or STC field; a name without such a field gets it in front,
// and then dateFirst changes nothing. With dateFirst, the last field is repeated at the front,
// after M for STV and after C for STD and STC.
TEST(ExportNames, IdBecomesTheSecondField)
{
    const char* vehicleFile = "STV_WDB9634031L123456_AB12CD_Truck7_20240301120000_20240331125959.ddd";
    const char* driverFile = "STD_WDB9634031L123456_AB12CD_Truck7_20240315101500.ddd";
    struct Case
    {
        const char* name;
        const char* id;
        bool dateFirst;
        const char* expected;
    } cases[] = {
        {vehicleFile, "17", false, "STV_17_WDB9634031L123456_AB12CD_Truck7_20240301120000_20240331125959.ddd"},
        {vehicleFile, "17", true,
            "M_20240331125959_STV_17_WDB9634031L123456_AB12CD_Truck7_20240301120000_20240331125959.ddd"},
        {driverFile, "42", false, "STD_42_WDB9634031L123456_AB12CD_Truck7_20240315101500.ddd"},
        {driverFile, "42", true, "C_20240315101500_STD_42_WDB9634031L123456_AB12CD_Truck7_20240315101500.ddd"},
        {"card.ddd", "42", false, "42_card.ddd"},
        {"card.ddd", "42", true, "42_card.ddd"},
        {"STC_x_1.ddd", "5", true, "C_1.ddd_STC_5_x_1.ddd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportName(c.name, c.id, c.dateFirst), c.expected) << c.name;
}

// Slashes in the server's name become underscores, so "../../etc/x" ends up as ".._.._etc_x" and
// cannot lead out of the target folder. An empty name leaves two underscores in a row.
TEST(ExportNames, MergedNameKeepsTheServerNameInOneComponent)
{
    QDateTime at = QDateTime::fromString("2024-03-05 09:07", "yyyy-MM-dd hh:mm");
    EXPECT_EQ(MergedExportName(true, 17, "Truck7", at), "VEH_17_Truck7_2024-03-05_09-07.ddd");
    EXPECT_EQ(MergedExportName(false, 42, "Anna Smith", at), "DRI_42_Anna Smith_2024-03-05_09-07.ddd");
    EXPECT_EQ(MergedExportName(true, 1, "../../etc/x", at), "VEH_1_.._.._etc_x_2024-03-05_09-07.ddd");
    EXPECT_EQ(MergedExportName(true, 1, "", at), "VEH_1__2024-03-05_09-07.ddd");
}

TEST(ExportFiles, CopiesUnderExportNamesAndNeverOverwrites)
{
    TempFolder from, to;
    Write(from.Path() + "/STV_V_P_N_20240301120000_20240331125959.ddd", "vehicle");
    Write(from.Path() + "/card.ddd", "card");
    Write(from.Path() + "/STV_V_P_N_20240401120000_20240430125959.partial_ddd", "partial");
    fs::create_directory(from.Path() + "/STV_sub_20240401120000_20240430125959.ddd");
    Write(to.Path() + "/17_card.ddd", "older export");

    ExportOptions options;
    QDateTime now = QDateTime::currentDateTime();
    // Of the four entries only the STV file is copied: 17_card.ddd is already in the target, the
    // partial file has another extension, and the last is a folder despite its .ddd name.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", options, now), 1);
    std::string copy = to.Path() + "/STV_17_V_P_N_20240301120000_20240331125959.ddd";
    EXPECT_EQ(Read(copy), "vehicle");
    EXPECT_EQ(Read(to.Path() + "/17_card.ddd"), "older export");
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The copy can be read and written by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The older export and the new copy are all there is, so no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(to.Path()), fs::directory_iterator()), 2);

    // A second export copies nothing.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", options, now), 0);
    // An empty target or a missing source folder gives a count of 0, not an exception.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), "", "17", options, now), 0);
    EXPECT_EQ(CopyDownloadFiles(from.Path() + "/missing", to.Path(), "17", options, now), 0);
}

TEST(ExportFiles, TimeLimitLeavesOutOldFiles)
{
    TempFolder from, to;
    QDateTime now = QDateTime::currentDateTime();
    std::string fresh = from.Path() + "/STV_a_20240301120000_20240331125959.ddd";
    std::string old = from.Path() + "/STV_b_20240301120000_20240331125959.ddd";
    Write(fresh, "fresh");
    Write(old, "old");
    // 59 and 61 days lie on either side of the limit of 60.
    SetAge(fresh, now.addDays(-59));
    SetAge(old, now.addDays(-61));

    ExportOptions options;
    options.timeLimit = true;
    options.timeLimitDays = 60;
    options.fileDateFirst = true;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "9", options, now), 1);
    EXPECT_TRUE(fs::exists(to.Path() + "/M_20240331125959_STV_9_a_20240301120000_20240331125959.ddd"));
    EXPECT_FALSE(fs::exists(to.Path() + "/M_20240331125959_STV_9_b_20240301120000_20240331125959.ddd"));

    // With 0 days only files written at or after the moment of the export.
    TempFolder to2;
    options.timeLimitDays = 0;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to2.Path(), "9", options, now), 0);
    // With the moment of export set back 61 days, the older file was written at that moment and
    // the other after it, so both count.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to2.Path(), "9", options, now.addDays(-61)), 2);

    options.timeLimit = false;
    // Another empty target, because copies from an earlier export would be skipped and lower the
    // count. With timeLimit off, the 0 still in timeLimitDays has no effect.
    TempFolder to3;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to3.Path(), "9", options, now), 2);
}
