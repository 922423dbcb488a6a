// A store damaged in one place or several, on real files made by the store
// itself: the new store is filled from the kept file with everything that still
// reads, and the kept file stays as it was. A store another connection holds is
// left alone until a retry finds it free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DamagedPages.h"
#include "StoreTestSupport.h"
#include "platform/DebugOutput.h"
#include "store/CTachoDatabase.h"

namespace
{
constexpr int kVehicles = 400;
constexpr int kDrivers = 300;
constexpr int kRulesPerVehicle = 3;
constexpr int kJobs = 3000;

// What an office has: its settings, vehicles of which some download or
// export by themselves, drivers, rules and a long download history.
void FillOffice(const std::string& path)
{
    CTachoDatabase store(path);
    CTachoDatabase::CTransaction transaction(&store);
    CAppSettings settings;
    settings.SetZolvexUsername("office");
    settings.SetZolvexMD5Password("0123456789ABCDEF0123456789ABCDEF");
    settings.SetZolvexServer("fleet.example");
    settings.SetZolvexServerPort("4711");
    settings.SetLastCompanyCard("Test PCD 00 01");
    settings.SetAutoExportPath("/srv/export/Büro");
    settings.SetAutoExportTrigger("00000110");
    ASSERT_TRUE(store.SaveSettings(&settings));
    for (int id = 1; id <= kVehicles; ++id)
    {
        CVehicle vehicle(id, "vehicle " + std::to_string(id), "VIN" + std::to_string(id), "PL-" + std::to_string(id),
                         CTime(2024, 1, 1 + id % 28, 0, 0, 0), id % 2 == 0, id % 3 == 0,
                         id % 5 == 0 ? TACHO_STONERIDGE : TACHO_VDO, id % 7 != 0, CTime(2024, 2, 1, id % 24, 0, 0));
        for (int rule = 0; rule < kRulesPerVehicle; ++rule)
            vehicle.AddPlanning(new CPlanningWeek(-1, rule % 7 + 1, rule, 15, 0));
        ASSERT_TRUE(store.SaveVehicle(&vehicle));
    }
    for (int id = 1; id <= kDrivers; ++id)
    {
        CDriver driver(id, "name " + std::to_string(id), "surname " + std::to_string(id), "CARD" + std::to_string(id),
                       std::to_string(id % kVehicles + 1), id % 4 != 0, CTime(2024, 1, 1, 0, 0, 0), id % 2 == 1,
                       id % 5 == 0);
        ASSERT_TRUE(store.SaveDriver(&driver));
    }
    for (int n = 0; n < kJobs; ++n)
    {
        CDownloadJob job;
        job.SetObjectType(DOWNLOAD_VEHICLE);
        job.SetObjectID(n % kVehicles + 1);
        job.SetStatus(STATUS_DOWNLOAD_COMPLETED);
        job.SetNrRetries(n % 3);
        job.SetStartTimestamp(CTime(2024, 3, 1, 0, 0, 0) + CTimeSpan(0, 0, n, 0));
        job.SetModifiedTimestamp(CTime(2024, 3, 1, 0, 0, 0) + CTimeSpan(0, 0, n, 30));
        job.SetTrigger("AUTO");
        job.SetDownloadDescription("job " + std::to_string(n));
        ASSERT_TRUE(store.SaveDownload(&job));
    }
    ASSERT_TRUE(transaction.Commit());
}

unsigned PageSize(const std::string& path)
{
    return damaged_pages::PageSize(Bytes(path));
}

unsigned RootPage(const std::string& path, const std::string& table)
{
    CSQLiteDatabase raw(path);
    const std::string root = QueryText(raw, "SELECT rootpage FROM sqlite_master WHERE name='" + table + "'");
    return static_cast<unsigned>(std::stoul(root.substr(root.find('=') + 1)));
}

unsigned MiddleLeafOf(const std::string& path, const std::string& table)
{
    const unsigned leaf = damaged_pages::MiddleLeaf(Bytes(path), RootPage(path, table));
    EXPECT_GT(leaf, 1u) << table;
    return leaf;
}

// The pages that a case damaged; none where that is not known.
using Damaged = std::vector<unsigned>;

void OverwritePages(const std::string& path, const Damaged& pages)
{
    std::string bytes = Bytes(path);
    for (unsigned page : pages)
        damaged_pages::Overwrite(bytes, page);
    EXPECT_TRUE(WriteWholeFile(path, bytes));
}

// One leaf page of the table overwritten.
Damaged OverwriteLeafOf(const std::string& path, const std::string& table)
{
    const Damaged pages{MiddleLeafOf(path, table)};
    OverwritePages(path, pages);
    return pages;
}

// The leaves of the table that hold the row ids, overwritten.
Damaged OverwriteLeavesHolding(const std::string& path, const std::string& table,
                               const std::vector<std::int64_t>& ids)
{
    Damaged pages;
    const std::string bytes = Bytes(path);
    const unsigned root = RootPage(path, table);
    for (std::int64_t id : ids)
    {
        pages.push_back(damaged_pages::LeafOf(bytes, root, id));
        EXPECT_GT(pages.back(), 1u) << table << " " << id;
    }
    OverwritePages(path, pages);
    return pages;
}

// The table's leaves at these places in the order of their ids, counted
// from its middle leaf, overwritten.
Damaged OverwriteLeavesFromMiddle(const std::string& path, const std::string& table,
                                  const std::vector<int>& places)
{
    const std::vector<unsigned> leaves = damaged_pages::Leaves(Bytes(path), RootPage(path, table));
    const auto middle = std::find(leaves.begin(), leaves.end(), MiddleLeafOf(path, table)) - leaves.begin();
    Damaged pages;
    for (int place : places)
    {
        const auto at = middle + place;
        EXPECT_TRUE(at >= 0 && at < static_cast<std::ptrdiff_t>(leaves.size())) << table << " " << place;
        if (at >= 0 && at < static_cast<std::ptrdiff_t>(leaves.size()))
            pages.push_back(leaves[at]);
    }
    OverwritePages(path, pages);
    return pages;
}

// One sector of a leaf page of the table read back as zeros.
Damaged ZeroSectorOf(const std::string& path, const std::string& table, unsigned sector)
{
    EXPECT_GE(PageSize(path), (sector + 1) * damaged_pages::kSectorSize);
    std::string bytes = Bytes(path);
    const unsigned leaf = MiddleLeafOf(path, table);
    damaged_pages::ZeroSector(bytes, leaf, sector);
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return {leaf};
}

int CountOf(CSQLiteDatabase& store, const char* table)
{
    int count = -1;
    store.Count(table, count, {"", ""});
    return count;
}

struct STable
{
    const char* name;
    // As the box names it.
    const char* words;
    const char* columns;
    int rows;
};
const STable kTables[] = {
    {"Settings", "settings",
     "Username,Password,Server,ServerPort,LastExportPath,LastCompanyCard,AutoExportTrigger,AutoExportPath,"
     "AutoExportLastTime,ExportTimeLimit,ExportTimeLimitDays,ExportFileDateFirst",
     1},
    {"Vehicle", "vehicles",
     "Name,VIN,LicensePlate,InstallationDate,AutoDownload,LastAuthentication,TachoKind,"
     "TachoInited,AutoExport",
     kVehicles},
    {"Driver", "drivers", "Name,Surname,CardID,CurrentVehicleID,IsDriver,InstallationDate,AutoDownload,AutoExport",
     kDrivers},
    {"Planning", "download rules", "ObjectType,ObjectID,PlanningType,Day,Hour,Minute,Second,DownloadType",
     kVehicles* kRulesPerVehicle},
    {"Download", "download history",
     "ObjectType,ObjectID,Status,NrRetries,StartTimestamp,ModifiedTimestamp,Trigger,DownloadDescription", kJobs},
};

// Each row a text of every column's storage class and bytes, by row id.
using Rows = std::map<std::int64_t, std::vector<std::string>>;

std::string RowSelect(const STable& table)
{
    std::string select = "SELECT rowid";
    std::stringstream columns(table.columns);
    for (std::string column; std::getline(columns, column, ',');)
        select += ",typeof(" + column + ")||':'||hex(" + column + ")";
    return select + " FROM " + table.name;
}

bool CollectRow(void* user, ColumnValueList& row)
{
    auto& rows = *static_cast<std::vector<std::pair<std::int64_t, std::string>>*>(user);
    std::string values;
    for (std::size_t i = 1; i < row.size(); ++i)
        values += row[i].second + "|";
    rows.emplace_back(std::stoll(row[0].second), values);
    return true;
}

std::vector<std::pair<std::int64_t, std::string>> Read(CSQLiteDatabase& file, const std::string& statement,
                                                       const std::vector<std::string>& values = {})
{
    std::vector<std::pair<std::int64_t, std::string>> rows;
    file.Query(statement, values, CollectRow, &rows);
    return rows;
}

std::map<std::int64_t, std::string> AllRows(CSQLiteDatabase& file, const STable& table)
{
    std::map<std::int64_t, std::string> rows;
    for (const auto& [id, values] : Read(file, RowSelect(table)))
        rows.emplace(id, values);
    return rows;
}

// The rows that plain SQLite still reads with their original values from
// the damaged file: by a walk from either end as far as it reaches, and by
// their ids.
std::map<std::int64_t, std::string> StillWhole(CSQLiteDatabase& damaged, const STable& table,
                                               const std::map<std::int64_t, std::string>& original)
{
    std::vector<std::pair<std::int64_t, std::string>> read = Read(damaged, RowSelect(table) + " ORDER BY rowid");
    for (const auto& row : Read(damaged, RowSelect(table) + " ORDER BY rowid DESC"))
        read.push_back(row);
    // A walk reads a row as its id does: only the rest is read one by one.
    std::set<std::int64_t> walked;
    for (const auto& row : read)
        walked.insert(row.first);
    for (const auto& [id, values] : original)
        if (!walked.count(id))
            for (const auto& row : Read(damaged, RowSelect(table) + " WHERE rowid=?", {std::to_string(id)}))
                read.push_back(row);
    std::map<std::int64_t, std::string> whole;
    for (const auto& [id, values] : read)
    {
        auto it = original.find(id);
        if (it != original.end() && it->second == values)
            whole.emplace(id, values);
    }
    return whole;
}

class StoreRecoveryTest : public StoreFolderTest
{
protected:
    CDebugCapture mQuiet;
};
} // namespace

TEST_F(StoreRecoveryTest, EveryRowThatStillReadsWholeComesBackAndTheBoxSaysHowManyOfHowMany)
{
    struct Case
    {
        const char* name;
        Damaged (*damage)(const std::string& path);
        // The table damaged; the others read back in full.
        const char* table;
        // Whether the damage leaves the count of its rows known: every page
        // still reads, only some records do not.
        bool countKnown;
    } cases[] = {
        {"history leaf", [](const std::string& path) { return OverwriteLeafOf(path, "Download"); }, "Download", false},
        {"rules leaf", [](const std::string& path) { return OverwriteLeafOf(path, "Planning"); }, "Planning", false},
        {"vehicle leaf", [](const std::string& path) { return OverwriteLeafOf(path, "Vehicle"); }, "Vehicle", false},
        {"truncated",
         [](const std::string& path) {
             std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8 * PageSize(path));
             return Damaged{};
         },
         "Download", false},
        {"vehicle sector 2", [](const std::string& path) { return ZeroSectorOf(path, "Vehicle", 2); }, "Vehicle", true},
        {"vehicle sector 4", [](const std::string& path) { return ZeroSectorOf(path, "Vehicle", 4); }, "Vehicle", true},
        {"vehicle sector 6", [](const std::string& path) { return ZeroSectorOf(path, "Vehicle", 6); }, "Vehicle", true},
        {"driver sector 4", [](const std::string& path) { return ZeroSectorOf(path, "Driver", 4); }, "Driver", true},
        {"history sector 3", [](const std::string& path) { return ZeroSectorOf(path, "Download", 3); }, "Download",
         true},
        // Two and three damaged places: the first leaf, and later ones where
        // a search that halves back over the ids would land.
        {"vehicle first leaf and leaf of 255",
         [](const std::string& path) { return OverwriteLeavesHolding(path, "Vehicle", {1, 255}); }, "Vehicle", false},
        {"vehicle first leaf and leaf of 127",
         [](const std::string& path) { return OverwriteLeavesHolding(path, "Vehicle", {1, 127}); }, "Vehicle", false},
        {"vehicle first leaf, leaves of 127 and 255",
         [](const std::string& path) { return OverwriteLeavesHolding(path, "Vehicle", {1, 127, 255}); }, "Vehicle",
         false},
        {"history first leaf and leaf of 1023",
         [](const std::string& path) { return OverwriteLeavesHolding(path, "Download", {1, 1023}); }, "Download",
         false},
        {"history two leaves one apart",
         [](const std::string& path) { return OverwriteLeavesFromMiddle(path, "Download", {0, 2}); }, "Download",
         false},
        {"history runs of bad leaves, one good leaf between",
         [](const std::string& path) { return OverwriteLeavesFromMiddle(path, "Download", {-2, -1, 1, 2, 4}); },
         "Download", false},
    };
    // A folder name the kept file's URI must escape.
    const std::string folder = mTemp.Path() + "/Büro #1?%";
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string made = folder + "/TachoDB_made";
    FillOffice(made);
    std::map<std::string, std::map<std::int64_t, std::string>> original;
    {
        CSQLiteDatabase raw(made);
        for (const STable& table : kTables)
        {
            original[table.name] = AllRows(raw, table);
            ASSERT_EQ(original[table.name].size(), static_cast<std::size_t>(table.rows)) << table.name;
        }
    }
    const std::string madeBytes = Bytes(made);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/TachoDB_" + std::to_string(++n);
        ASSERT_TRUE(WriteWholeFile(path, madeBytes));
        const Damaged pages = c.damage(path);
        const std::string damaged = Bytes(path);
        // At most the rows that lay on the damaged pages are lost.
        std::size_t onDamaged = 0;
        for (unsigned page : pages)
            onDamaged += damaged_pages::Cells(madeBytes, page);
        std::map<std::string, std::map<std::int64_t, std::string>> whole;
        {
            const std::string probe = path + ".probe";
            ASSERT_TRUE(WriteWholeFile(probe, damaged));
            CSQLiteDatabase raw(probe);
            for (const STable& table : kTables)
                whole[table.name] = StillWhole(raw, table, original[table.name]);
        }

        const auto started = std::chrono::steady_clock::now();
        CTachoDatabase store(path);
        const auto took = std::chrono::steady_clock::now() - started;
        RecordingStoreListener listener;
        store.SetListener(&listener);
        EXPECT_LT(took, std::chrono::seconds(20)) << "the recovery took too long";

        const std::vector<std::string> kept = KeptAside(path);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Bytes(kept.front()), damaged) << "the kept file was changed";
        ASSERT_EQ(listener.boxes.size(), 1u);
        const std::string& box = listener.boxes.front();
        EXPECT_EQ(box.find("The database " + path + " cannot be read: "), 0u) << box;
        EXPECT_EQ(box.find('\n'), std::string::npos) << "the box is one text: " << box;
        EXPECT_NE(box.find("kept as " + kept.front() +
                           ", unchanged, and a new database has been made from what "
                           "could still be read of it."),
                  std::string::npos)
            << box;

        // Each row that still reads whole is back with its values; no row
        // that damage left incomplete or changed is.
        std::vector<std::string> full;
        std::string inPart;
        for (const STable& table : kTables)
        {
            SCOPED_TRACE(table.name);
            const std::map<std::int64_t, std::string> back = AllRows(store, table);
            for (const auto& [id, values] : whole[table.name])
            {
                auto it = back.find(id);
                EXPECT_TRUE(it != back.end() && it->second == values) << "row " << id << " did not come back whole";
            }
            for (const auto& [id, values] : back)
            {
                auto it = original[table.name].find(id);
                EXPECT_TRUE(it != original[table.name].end() && it->second == values)
                    << "row " << id << " came back as " << values;
            }
            const std::string count = std::to_string(back.size());
            const std::string held = std::to_string(table.rows) + (table.rows == 1 ? " row" : " rows");
            if (std::string(table.name) != c.table)
            {
                EXPECT_EQ(back.size(), static_cast<std::size_t>(table.rows));
                full.push_back(std::string(table.words) + " (" + count + " of " + held + ")");
                continue;
            }
            // The damage costs the table some rows, at most those on the
            // damaged pages.
            EXPECT_LT(back.size(), static_cast<std::size_t>(table.rows));
            if (pages.empty())
                EXPECT_GT(back.size(), static_cast<std::size_t>(table.rows) * 2 / 3);
            else
                EXPECT_GE(back.size() + onDamaged, static_cast<std::size_t>(table.rows));
            inPart = std::string(table.words) + (c.countKnown ? " (" + count + " of " + held + ")"
                                                              : " (" + count + " rows; how many it held is not known)");
        }
        ASSERT_EQ(full.size(), 4u);
        EXPECT_NE(box.find("Read back in full: " + full[0] + ", " + full[1] + ", " + full[2] + " and " + full[3] +
                           ". Read back in part, the rest is lost: " + inPart + "."),
                  std::string::npos)
            << box;
        EXPECT_EQ(box.find("Lost, as nothing"), std::string::npos) << box;
        // A lost vehicle or driver comes back with the fleet lists, both boxes ticked.
        const std::string words = std::string(c.table) == "Vehicle" ? "vehicles" : "drivers";
        const bool fleetLost = std::string(c.table) == "Vehicle" || std::string(c.table) == "Driver";
        EXPECT_EQ(box.find("Lost " + words +
                           " come back from the fleet server with both \"Auto Download\" and \"Auto Export\" "
                           "ticked") != std::string::npos,
                  fleetLost)
            << box;
        EXPECT_EQ(box.find("\"Auto Download\"") != std::string::npos, fleetLost) << box;

        // The settings whole: no sign-in, the same server, reader and export.
        std::unique_ptr<CAppSettings> settings(store.LoadSettings());
        EXPECT_EQ(settings->GetZolvexUsername(), "office");
        EXPECT_EQ(settings->GetZolvexPassword(), "0123456789ABCDEF0123456789ABCDEF");

        // The new store is sound and takes writes.
        EXPECT_EQ(QueryText(store, "PRAGMA quick_check"), "quick_check=ok");
        CVehicle added(kVehicles + 1, "added", "", "", CTime(2024, 1, 1, 0, 0, 0), true, true, TACHO_VDO, false,
            CTime(2024, 1, 1, 0, 0, 0));
        EXPECT_TRUE(store.SaveVehicle(&added));
        EXPECT_TRUE(listener.messages.empty());
    }
}

TEST_F(StoreRecoveryTest, AFileWithoutAnyReadableTableSaysAllIsLost)
{
    const std::string path = DatabaseFile();
    FillOffice(path);
    // The schema page whole, every table page after it gone.
    std::string bytes = Bytes(path);
    for (std::size_t i = PageSize(path); i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ i);
    ASSERT_TRUE(WriteWholeFile(path, bytes));

    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_EQ(listener.boxes.size(), 1u);
    EXPECT_NE(listener.boxes.front().find("a new, empty database has been made: nothing of the settings, vehicles, "
                                          "drivers, download rules and download history could be read back "
                                          "from it. Lost vehicles and drivers come back from the fleet server with "
                                          "both \"Auto Download\" and \"Auto Export\" ticked"),
              std::string::npos)
        << listener.boxes.front();
    EXPECT_EQ(CountOf(store, "Vehicle"), 0);
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    EXPECT_EQ(settings->GetZolvexUsername(), "");
}

class StoreHoldTest : public StoreRecoveryTest, public ::testing::WithParamInterface<const char*>
{
};

// An exclusive hold, and a writer's hold, which lets others read but not write.
INSTANTIATE_TEST_SUITE_P(Holds, StoreHoldTest,
    ::testing::Values("BEGIN EXCLUSIVE", "BEGIN IMMEDIATE; UPDATE Settings SET Username=Username"));

TEST_P(StoreHoldTest, AStoreHeldByAnotherConnectionIsLeftAloneUntilARetryFindsItFree)
{
    const std::string path = DatabaseFile();
    FillOffice(path);
    const std::string before = Bytes(path);

    auto holder = std::make_unique<CSQLiteDatabase>(path);
    const std::string hold = GetParam();
    for (size_t start = 0; start < hold.size();)
    {
        const size_t end = std::min(hold.find("; ", start), hold.size());
        ASSERT_TRUE(holder->Query(hold.substr(start, end - start), nullptr, nullptr));
        start = end + 2;
    }
    const auto started = std::chrono::steady_clock::now();
    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    // At once, not after each statement has waited out the lock in turn.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(store.IsBusy());
    EXPECT_FALSE(store.Retry());
    EXPECT_TRUE(listener.boxes.empty());
    EXPECT_TRUE(KeptAside(path).empty());
    EXPECT_EQ(Bytes(path), before);
    // Nothing is written into it meanwhile.
    CAppSettings other;
    other.SetZolvexUsername("office");
    EXPECT_FALSE(store.SaveSettings(&other));

    ASSERT_TRUE(holder->Query("COMMIT", nullptr, nullptr));
    holder.reset();
    EXPECT_TRUE(store.Retry());
    EXPECT_FALSE(store.IsBusy());
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    EXPECT_EQ(settings->GetZolvexServer(), "fleet.example");
    EXPECT_EQ(CountOf(store, "Download"), kJobs);
    EXPECT_TRUE(listener.boxes.empty());
    // The hold is told once, for the status log: what changes is kept.
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"The database " + path +
                                                           " is in use by another program; what changes meanwhile "
                                                           "is kept and written once it is free"}));
}
