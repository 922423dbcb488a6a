#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "missedexports.h"

namespace fs = std::filesystem;

namespace
{
std::vector<MissedExport> TwoRows()
{
    MissedExport vehicle;
    vehicle.vehicle = true;
    vehicle.id = 17;
    // Separators of the file's own lines and fields stay in the names.
    vehicle.path = QString::fromUtf8("/exports/Büro\tA\n%20 b");
    vehicle.unreadableFolder = "/data/Downloads/olga/Vehicles/17";
    vehicle.trigger = QDateTime(QDate(2024, 3, 31), QTime(2, 30)); // the hour the clocks skip
    vehicle.options = ExportOptions{true, true, 60};
    MissedExport driver;
    driver.vehicle = false;
    driver.id = 42;
    driver.path = "/exports";
    driver.trigger = QDateTime(QDate(2024, 10, 27), QTime(2, 30)).addSecs(3600); // the hour the clocks repeat
    driver.options = ExportOptions{false, false, 0};
    return {vehicle, driver};
}

void ExpectSame(const std::vector<MissedExport>& read, const std::vector<MissedExport>& written)
{
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ(read[i].vehicle, written[i].vehicle);
        EXPECT_EQ(read[i].id, written[i].id);
        EXPECT_EQ(read[i].path, written[i].path);
        EXPECT_EQ(read[i].unreadableFolder, written[i].unreadableFolder);
        EXPECT_EQ(read[i].trigger.toSecsSinceEpoch(), written[i].trigger.toSecsSinceEpoch());
        EXPECT_EQ(read[i].options.fileDateFirst, written[i].options.fileDateFirst);
        EXPECT_EQ(read[i].options.timeLimit, written[i].options.timeLimit);
        EXPECT_EQ(read[i].options.timeLimitDays, written[i].options.timeLimitDays);
    }
}
} // namespace

// Every field comes back as written, the trigger to the second; a text that
// is cut short or changed reads as damaged, never as fewer rows.
TEST(MissedExports, TheTextHoldsEveryRowAndTellsDamage)
{
    const std::vector<MissedExport> rows = TwoRows();
    const QByteArray text = MissedExportsText(rows);
    std::vector<MissedExport> read;
    ASSERT_TRUE(ParseMissedExports(text, read));
    ExpectSame(read, rows);
    ASSERT_TRUE(ParseMissedExports(MissedExportsText({}), read));
    EXPECT_TRUE(read.empty());

    const QList<QByteArray> lines = text.split('\n');
    const QByteArray damaged[] = {
        QByteArray(),
        text.left(text.size() - 1),                  // no last newline
        text.left(text.lastIndexOf("end")),          // no end line
        QByteArray(text).replace("end\t2", "end\t1"), // a row too many
        lines[0] + "\n" + lines[1] + "\nend\t2\n",   // a row lost
        QByteArray(text).replace("Zolvex", "Zolvey"),
        QByteArray(text).replace("V\t17", "X\t17"),
        QByteArray(text).replace("\t17\t", "\t1x\t"),
        QByteArray(text).replace("\t60\t", "\t-1\t"),
        QByteArray(text).replace("D\t42\t", "D\t42\t\t"),
    };
    for (const QByteArray& bad : damaged)
    {
        read.assign(1, MissedExport());
        EXPECT_FALSE(ParseMissedExports(bad, read)) << bad.toStdString();
        EXPECT_TRUE(read.empty());
    }
}

// Two triggers' asks for one row: the earlier one's names, and the age
// limit that reaches further back, counted from its own trigger.
TEST(MissedExports, TwoAsksOfOneRowOweTheWiderLimit)
{
    const QDateTime t1(QDate(2024, 3, 1), QTime(8, 30));
    const QDateTime t2 = t1.addDays(2);
    struct Case
    {
        ExportOptions first, second;
        bool limit;
        int days;
        QDateTime from;
    } cases[] = {
        {{true, true, 3}, {false, true, 3}, true, 3, t1},
        {{true, true, 3}, {false, true, 1}, true, 3, t1},
        {{true, true, 3}, {false, true, 10}, true, 10, t2},
        {{true, true, 3}, {false, false, 0}, false, 3, t1},
        {{true, false, 0}, {false, true, 1}, false, 0, t1},
    };
    for (const Case& c : cases)
    {
        MissedExport earlier, later;
        earlier.trigger = t1;
        earlier.options = c.first;
        earlier.path = "/old";
        later.trigger = t2;
        later.options = c.second;
        later.path = "/new";
        // Either order gives the same.
        for (const MissedExport& owed : {OwedAsOne(earlier, later), OwedAsOne(later, earlier)})
        {
            EXPECT_TRUE(owed.options.fileDateFirst);
            EXPECT_EQ(owed.options.timeLimit, c.limit);
            if (c.limit)
            {
                EXPECT_EQ(owed.options.timeLimitDays, c.days);
            }
            EXPECT_EQ(owed.trigger, c.from) << c.second.timeLimitDays;
        }
        EXPECT_EQ(OwedAsOne(earlier, later).path, QString("/new"));
    }
}

// The user's file beside the store: written whole or not at all, owner
// only, gone with the last row; a read that fails is no empty file.
TEST(MissedExports, TheFileIsReplacedWholeAndReadBackOrTold)
{
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
    const std::string database = temp.Path() + "/ZolvexTacho/Database";
    EXPECT_EQ(MissedExportsFile("olga"), database + "/MissedExports_olga");
    for (const char* user : {"", "..", "../x", "a/b", "a\nb"})
        EXPECT_EQ(MissedExportsFile(user), "") << user;

    const std::string file = MissedExportsFile("olga");
    MissedExportsRead none = ReadMissedExports(file);
    EXPECT_TRUE(none.problem.empty());
    EXPECT_TRUE(none.rows.empty());
    // The folder is made when the store has not made it yet.
    ASSERT_EQ(WriteMissedExports(file, TwoRows()), "");
    ExpectSame(ReadMissedExports(file).rows, TwoRows());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(WriteMissedExports(file, {TwoRows()[1]}), "");
    ExpectSame(ReadMissedExports(file).rows, {TwoRows()[1]});
    EXPECT_EQ(std::distance(fs::directory_iterator(database), fs::directory_iterator()), 1);
    ASSERT_EQ(WriteMissedExports(file, {}), "");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(WriteMissedExports(file, {}), "");

    // What a killed write left goes; other users' files stay, also that of
    // a user whose name looks like a temporary.
    const char* others[] = {".MissedExports_olga2.123.new", ".MissedExports_olga.x.new", "MissedExports_olga.123.new"};
    for (const char* name : others)
        std::ofstream(database + "/" + name) << "left";
    std::ofstream(database + "/.MissedExports_olga.123.new") << "left";
    RemoveMissedExportsLeftovers(file);
    EXPECT_FALSE(fs::exists(database + "/.MissedExports_olga.123.new"));
    for (const char* name : others)
    {
        EXPECT_TRUE(fs::exists(database + "/" + name)) << name;
        fs::remove(database + "/" + name);
    }
    // Its write neither takes nor clears that user's file.
    const std::string lookalike = MissedExportsFile("olga." + std::to_string(::getpid()) + ".new");
    ASSERT_EQ(WriteMissedExports(lookalike, {TwoRows()[0]}), "");
    ASSERT_EQ(WriteMissedExports(file, TwoRows()), "");
    ASSERT_EQ(WriteMissedExports(file, {}), "");
    ExpectSame(ReadMissedExports(lookalike).rows, {TwoRows()[0]});
    fs::remove(lookalike);

    // A write that cannot take the name leaves nothing and says why.
    fs::create_directories(file + "/in-the-way");
    EXPECT_EQ(WriteMissedExports(file, TwoRows()), "Is a directory");
    EXPECT_EQ(std::distance(fs::directory_iterator(database), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadMissedExports(file).problem, "Is a directory");
    EXPECT_FALSE(ReadMissedExports(file).damaged);
    fs::remove_all(file);

    std::ofstream(file) << "Zolvex Tacho missed auto-exports 1\nV\t2\t";
    MissedExportsRead damaged = ReadMissedExports(file);
    EXPECT_EQ(damaged.problem, "the file is damaged");
    EXPECT_TRUE(damaged.damaged);
    EXPECT_TRUE(damaged.rows.empty());
    // Kept aside, never over an earlier one.
    const std::string aside = SetAsideMissedExports(file);
    ASSERT_FALSE(aside.empty());
    const fs::path kept(file);
    EXPECT_EQ(aside.rfind((kept.parent_path() / ("." + kept.filename().string() + ".unreadable-")).string(), 0), 0u);
    EXPECT_FALSE(fs::exists(file));
    std::ofstream(file) << "again";
    const std::string second = SetAsideMissedExports(file);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, aside);
    EXPECT_TRUE(fs::exists(aside) && fs::exists(second));
    EXPECT_EQ(SetAsideMissedExports(file), "");
}
