/*
 * Checks the export of download files into another folder: the names the copies get, which files
 * are taken, and what the outcome says when something goes wrong. Most tests fill a temporary
 * source folder, run CopyDownloadFiles into a second one and then look at the count, the failures
 * and the files really there. Existing copies are skipped and not counted, so a test that repeats
 * an export into the same folder expects only what is still to do. Temporaries of killed copies
 * are cleared by a separate call, not by the copying.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "NoFreeDescriptors.h"
#include "TempFolder.h"
#include "base/DownloadFileNames.h"
#include "downloadfiles.h"
#include "exportfiles.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace
{
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

// A file that cannot be opened reads as empty text, so a missing copy fails the comparison with
// its expected content.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file clock may count from another starting point than QDateTime, so the age is worked out in
// seconds and taken off the file clock's own present. A time 59 days back becomes 5097600 seconds.
void SetAge(const std::string& path, const QDateTime& written)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() -
            std::chrono::seconds(written.secsTo(QDateTime::currentDateTime())));
}
} // namespace

// The id goes in after the first underscore, or in front when the name has none. With the date
// first, a vehicle file gets M_ and its end stamp in front and a driver file C_ and its only
// stamp; card.ddd has no stamp to move and keeps the plain form.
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

// The time goes in to the minute, with dashes in place of colons.
TEST(ExportNames, MergedNameKeepsTheServerNameInOneComponent)
{
    QDateTime at = QDateTime::fromString("2024-03-05 09:07", "yyyy-MM-dd hh:mm");
    EXPECT_EQ(MergedExportName(true, 17, "Truck7", at), "VEH_17_Truck7_2024-03-05_09-07.ddd");
    EXPECT_EQ(MergedExportName(false, 42, "Anna Smith", at), "DRI_42_Anna Smith_2024-03-05_09-07.ddd");
    // Slashes turn into underscores while the dots stay. Without a separator the ".." is plain
    // text and cannot lead out of the export folder.
    EXPECT_EQ(MergedExportName(true, 1, "../../etc/x", at), "VEH_1_.._.._etc_x_2024-03-05_09-07.ddd");
    EXPECT_EQ(MergedExportName(true, 1, "", at), "VEH_1__2024-03-05_09-07.ddd");
}

// Of the four entries in the source just one may be copied: the card's export name is already
// taken, the partial file has another ending, and the last is a folder in spite of its name.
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
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", options, now).copied, 1);
    std::string copy = to.Path() + "/STV_17_V_P_N_20240301120000_20240331125959.ddd";
    EXPECT_EQ(Read(copy), "vehicle");
    EXPECT_EQ(Read(to.Path() + "/17_card.ddd"), "older export");
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // Only the owner may read or write the copy, whatever rights the source has.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The older export and the new copy: no temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(to.Path()), fs::directory_iterator()), 2);

    // A second export copies nothing.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", options, now).copied, 0);
    // An empty target copies nothing, and neither does a source folder that is missing.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), "", "17", options, now).copied, 0);
    EXPECT_EQ(CopyDownloadFiles(from.Path() + "/missing", to.Path(), "17", options, now).copied, 0);
}

// A folder that exists but cannot be read must not pass for an empty one, or the user would take
// an export of nothing for a finished one. The failure carries the folder's path in place of a
// file name.
TEST(ExportFiles, FolderThatCannotBeListedIsNoCompleteExport)
{
    TempFolder from, to;
    Write(from.Path() + "/STV_V_P_N_20240301120000_20240331125959.ddd", "vehicle");
    ExportOptions options;
    const QDateTime now = QDateTime::currentDateTime();
    // Declared outside the block so that the checks run after the descriptors are given back.
    ExportOutcome outcome;
    {
        // No descriptor left: the listing fails.
        NoFreeDescriptors none;
        outcome = CopyDownloadFiles(from.Path(), to.Path(), "17", options, now);
    }
    EXPECT_EQ(outcome.copied, 0);
    EXPECT_FALSE(outcome.Complete());
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].name, from.Path());
    EXPECT_EQ(ExportProblemLines(outcome, "/x").join("\n").toStdString(),
              "Could not export " + from.Path() + " to /x: Too many open files");
    // A folder not made yet holds nothing to export: complete.
    EXPECT_TRUE(CopyDownloadFiles(from.Path() + "/missing", to.Path(), "17", options, now).Complete());
    // Nothing of the failed attempt stands in the way: the same call works once descriptors are
    // free.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", options, now).copied, 1);
}

// The age comes from the time the file was last written, not from the stamps in its name, which
// are the same for both files. At 60 days the one written 59 days ago is taken and the one of 61
// days is not.
TEST(ExportFiles, TimeLimitLeavesOutOldFiles)
{
    TempFolder from, to;
    QDateTime now = QDateTime::currentDateTime();
    std::string fresh = from.Path() + "/STV_a_20240301120000_20240331125959.ddd";
    std::string old = from.Path() + "/STV_b_20240301120000_20240331125959.ddd";
    Write(fresh, "fresh");
    Write(old, "old");
    SetAge(fresh, now.addDays(-59));
    SetAge(old, now.addDays(-61));

    ExportOptions options;
    options.timeLimit = true;
    options.timeLimitDays = 60;
    options.fileDateFirst = true;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "9", options, now).copied, 1);
    EXPECT_TRUE(fs::exists(to.Path() + "/M_20240331125959_STV_9_a_20240301120000_20240331125959.ddd"));
    EXPECT_FALSE(fs::exists(to.Path() + "/M_20240331125959_STV_9_b_20240301120000_20240331125959.ddd"));

    // With 0 days only files written at or after the moment of the export.
    TempFolder to2;
    options.timeLimitDays = 0;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to2.Path(), "9", options, now).copied, 0);
    // Moving the export's moment back 61 days puts the limit right where the older file was
    // written. It is still taken, so the limit itself is included.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to2.Path(), "9", options, now.addDays(-61)).copied, 2);

    options.timeLimit = false;
    // A new folder is needed for this count, since copies already in to2 would be skipped.
    TempFolder to3;
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to3.Path(), "9", options, now).copied, 2);
}

// Walks one target through a missing folder, a stop, a failing file and a clean finish. The steps
// build on each other: each one starts with the copies the last one left.
TEST(ExportFiles, FailuresAndStopsAreReportedAndLeaveNoCopy)
{
    TempFolder from, to;
    Write(from.Path() + "/STV_a_20240301120000_20240331125959.ddd", "first");
    Write(from.Path() + "/STV_b_20240301120000_20240331125959.ddd", "second");
    ExportOptions options;
    const QDateTime now = QDateTime::currentDateTime();
    // Lists hidden files as well, so a temporary left by a stopped or failed copy would show up.
    auto names = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        return found;
    };

    // The target is not made on demand. Its absence is a problem of the whole folder, kept apart
    // from the failures of single files.
    ExportOutcome missing = CopyDownloadFiles(from.Path(), to.Path() + "/gone", "9", options, now);
    EXPECT_EQ(missing.copied, 0);
    EXPECT_EQ(missing.folderProblem, "the folder does not exist");
    EXPECT_FALSE(missing.Complete());
    // The folder in the message is the one given here, not the one the copy went to.
    EXPECT_EQ(ExportProblemLines(missing, "/x/gone"), QStringList{"Could not export to /x/gone: the folder does not exist"});

    // A stop asked for once the first copy is in place: the second file is
    // not begun, and what is there is whole.
    const std::string out = to.Path() + "/out";
    fs::create_directory(out);
    const std::string first = out + "/STV_9_a_20240301120000_20240331125959.ddd";
    // The callback answers whether to go on: true until the first copy exists, then false. This
    // relies on file a being taken before file b.
    ExportOutcome stopped = CopyDownloadFiles(from.Path(), out, "9", options, now, [&] { return !fs::exists(first); });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.copied, 1);
    EXPECT_FALSE(stopped.Complete());
    EXPECT_EQ(names(out), std::vector<std::string>{"STV_9_a_20240301120000_20240331125959.ddd"});
    EXPECT_EQ(Read(first), "first");

    // The next export copies the rest; one that fails names the file and why
    // and goes on with the others. This name has no fleet part to cut.
    const std::string tooLong = "STV_a_" + std::string(245, 'c') + ".ddd";
    Write(from.Path() + "/" + tooLong, "third");
    ExportOutcome rest = CopyDownloadFiles(from.Path(), out, "9", options, now);
    // Only file b counts: the copy of a is already there, which is neither a new copy nor a
    // failure.
    EXPECT_EQ(rest.copied, 1);
    EXPECT_FALSE(rest.Complete());
    ASSERT_EQ(rest.failures.size(), size_t(1));
    EXPECT_EQ(rest.failures[0].name, tooLong);
    EXPECT_EQ(ExportProblemLines(rest, "/x/out"),
        QStringList{QString::fromStdString("Could not export " + tooLong + " to /x/out: File name too long")});
    EXPECT_EQ(Read(out + "/STV_9_b_20240301120000_20240331125959.ddd"), "second");
    EXPECT_EQ(names(out).size(), size_t(2));

    fs::remove(from.Path() + "/" + tooLong);
    EXPECT_TRUE(CopyDownloadFiles(from.Path(), out, "9", options, now).Complete());
    // A stop with nothing left to copy cuts nothing short.
    EXPECT_TRUE(CopyDownloadFiles(from.Path(), out, "9", options, now, [] { return false; }).Complete());
}

// An export name is longer than its source name, so a long name has to be cut to fit. The cut may
// fall only in the fleet part: the id and both stamps must stay whole, and no character may be
// split.
TEST(ExportFiles, LongNamesExportInBothModesWithTheirStampsAndIdWhole)
{
    // Two bytes for each letter, so a cut at an odd place would split one.
    std::string cyrillic;
    while (cyrillic.size() < 300)
        cyrillic += "Ж";
    // Three bytes for each sign after a single x, so character borders lie one past a multiple of
    // three: 1 + 3 times 1365 makes 4096 bytes.
    std::string euros = "x";
    while (euros.size() < 4096)
        euros += "€";
    const std::string stamps = "_20240301120000_20240331125959.ddd";
    // Names as the download writer makes them from these fleet values, and
    // one of an older download that fills the file system's 255 bytes.
    auto written = [&](std::vector<std::string> parts, const std::string& ending) {
        FitNameParts(parts, DownloadNamePartsBudget());
        return "STV_" + parts[0] + "_" + parts[1] + "_" + parts[2] + ending;
    };
    std::string older = "STV_WDB9634031L123456_AB12CD_" + cyrillic;
    // The stamps take 34 bytes, which leaves 221. The front up to the fleet name takes 29, so 192
    // bytes remain, just 96 whole letters.
    older = CutAtCharacterBoundary(older, 255 - stamps.size()) + stamps;
    const std::vector<std::string> names = {
        written({"WDB9634031L123456", "AB12CD", cyrillic}, stamps),
        written({euros, euros, euros}, "_20240301120000-2_20240331125959.ddd"),
        older,
    };
    TempFolder from;
    for (const std::string& name : names)
    {
        ASSERT_LE(name.size(), 255u);
        Write(from.Path() + "/" + name, name.substr(0, 20));
    }
    for (bool dateFirst : {false, true})
    {
        // A new target for each mode, so that three copies are expected both times.
        TempFolder to;
        ExportOptions options;
        options.fileDateFirst = dateFirst;
        // The id is the largest a signed 32-bit number can hold. With its underscore it adds 11
        // bytes, and the date in front 17 more, so the 255-byte name has to lose 28 in that mode.
        ExportOutcome outcome = CopyDownloadFiles(from.Path(), to.Path(), "2147483647", options, QDateTime::currentDateTime());
        EXPECT_TRUE(outcome.Complete()) << dateFirst << " " << (outcome.failures.empty() ? "" : outcome.failures[0].reason);
        EXPECT_EQ(outcome.copied, 3) << dateFirst;
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(to.Path()))
            copies.push_back(entry.path().filename().string());
        ASSERT_EQ(copies.size(), 3u);
        for (const std::string& copy : copies)
        {
            EXPECT_LE(copy.size(), 255u);
            // A split character would come back from QString as a replacement character, and the
            // texts would differ.
            EXPECT_TRUE(QString::fromUtf8(copy.c_str()).toUtf8().toStdString() == copy) << copy;
            const std::string head = dateFirst ? "M_20240331125959_STV_2147483647_" : "STV_2147483647_";
            EXPECT_EQ(copy.rfind(head, 0), 0u) << copy;
            EXPECT_EQ(TimestampFromFileName(copy), "20240331125959") << copy;
            // The second file has "-2" after its start stamp; the stamp must still be read without
            // it.
            EXPECT_EQ(StartTimestampFromFileName(copy), "20240301120000") << copy;
        }
    }
}

// A temporary is named after its export, with the process id and a number behind it. The id tells
// whether the process that made it still runs, and that decides whether the file may be removed.
TEST(ExportFiles, CopiesLeaveKilledCopiesTemporariesToTheOnePassClearing)
{
    TempFolder from, to;
    const std::string name = "STV_V_P_N_20240301120000_20240331125959.ddd";
    Write(from.Path() + "/" + name, "vehicle");
    // Gives a process id that has just ended. It has to be waited for, because an ended child
    // keeps its id until then and could pass for running.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Left by killed copies: one to this very export name, one to another;
    // and a running copy's.
    const std::string exportName = "STV_17_V_P_N_20240301120000_20240331125959.ddd";
    const std::string killedHere = "." + exportName + "." + std::to_string(ended) + "-3.part";
    const std::string killedElsewhere = ".STV_17_other.ddd." + std::to_string(ended) + "-0.part";
    // This test's own id, which is certainly running.
    const std::string running = ".STV_17_busy.ddd." + std::to_string(::getpid()) + "-0.part";
    for (const std::string& temporary : {killedHere, killedElsewhere, running})
        Write(to.Path() + "/" + temporary, "cut");
    auto entries = [&to] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(to.Path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };

    // The copy does not read the folder for them.
    EXPECT_EQ(CopyDownloadFiles(from.Path(), to.Path(), "17", ExportOptions(), QDateTime::currentDateTime()).copied, 1);
    EXPECT_EQ(entries(), sorted({killedElsewhere, killedHere, running, exportName}));
    // The pass clears them all at once; the running copy's stays.
    RemoveStaleCopies(to.Path());
    EXPECT_EQ(entries(), sorted({running, exportName}));
    // The finished copy comes through the clearing unharmed.
    EXPECT_EQ(Read(to.Path() + "/" + exportName), "vehicle");
}
