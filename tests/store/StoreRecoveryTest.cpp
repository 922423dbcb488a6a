// A store damaged in one place or several, on real files made by the store
// itself: the new store is filled from the kept file with everything that still
// reads, and the kept file stays as it was. A store another connection holds is
// left alone until a retry finds it free.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/StopRequest.h"
#include "store/CTachoDatabase.h"

namespace
{
constexpr int kVehicles = 200;
constexpr int kDrivers = 150;
constexpr int kRulesPerVehicle = 2;
constexpr int kJobs = 3000;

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

struct STable
{
    const char* name;
    // As the box names it.
    const char* words;
    const char* columns;
};
const STable kTables[] = {
    {"Settings", "settings",
     "Username,Password,Server,ServerPort,LastExportPath,LastCompanyCard,AutoExportTrigger,AutoExportPath,"
     "AutoExportLastTime,ExportTimeLimit,ExportTimeLimitDays,ExportFileDateFirst"},
    {"Vehicle", "vehicles",
     "Name,VIN,LicensePlate,InstallationDate,AutoDownload,LastAuthentication,TachoKind,TachoInited,AutoExport"},
    {"Driver", "drivers", "Name,Surname,CardID,CurrentVehicleID,IsDriver,InstallationDate,AutoDownload,AutoExport"},
    {"Planning", "download rules", "ObjectType,ObjectID,PlanningType,Day,Hour,Minute,Second,DownloadType"},
    {"Download", "download history",
     "ObjectType,ObjectID,Status,NrRetries,StartTimestamp,ModifiedTimestamp,Trigger,DownloadDescription"},
};

// Each row as the storage class and bytes of each column, and the owner
// of a rule or job, or a driver's vehicle.
struct SRow
{
    std::string values;
    std::int64_t ownerType = -1;
    std::int64_t owner = 0;
};
using Rows = std::map<std::int64_t, SRow>;

std::string RowSelect(const STable& table)
{
    std::string select = "SELECT rowid";
    std::stringstream columns(table.columns);
    for (std::string column; std::getline(columns, column, ',');)
        select += ",typeof(" + column + ")||':'||hex(" + column + ")";
    const std::string name = table.name;
    if (name == "Planning" || name == "Download")
        select += ",ObjectType,ObjectID";
    else if (name == "Driver")
        select += ",0,CurrentVehicleID";
    else
        select += ",-1,0";
    return select + " FROM " + name;
}

bool CollectRow(void* user, ColumnValueList& row)
{
    auto& rows = *static_cast<Rows*>(user);
    SRow read;
    // The owner's kind and id come last.
    const std::size_t values = row.size() - 2;
    read.ownerType = std::atoll(row[values].second.c_str());
    read.owner = std::atoll(row[values + 1].second.c_str());
    for (std::size_t i = 1; i < values; ++i)
        read.values += row[i].second + "|";
    rows.emplace(std::stoll(row[0].second), read);
    return true;
}

Rows AllRows(CSQLiteDatabase& file, const STable& table)
{
    Rows rows;
    file.Query(RowSelect(table), CollectRow, &rows);
    return rows;
}

// What an office has: its settings, vehicles of which some download or
// export by themselves, drivers, rules and a long download history, of
// which a part was removed again, so the file has free pages.
void FillOffice(const std::string& path, unsigned pageSize = 0)
{
    if (pageSize != 0)
    {
        CSQLiteDatabase raw(path);
        raw.Query("PRAGMA page_size=" + std::to_string(pageSize), nullptr, nullptr);
        raw.Query("VACUUM", nullptr, nullptr);
    }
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

void RemoveJobs(const std::string& path, int from, int to)
{
    CSQLiteDatabase raw(path);
    ASSERT_TRUE(raw.Query("DELETE FROM Download WHERE ID BETWEEN ? AND ?", {std::to_string(from), std::to_string(to)},
                          nullptr, nullptr));
}

enum class EPageKind
{
    Leaf,
    Interior,
    Root,
    // Page 1 past the file's header, and with it.
    SchemaPart,
    SchemaWhole,
    Freelist,
};
enum class EDamage
{
    Overwritten,
    ZeroedSector,
    CutShort,
};

const char* KindName(EPageKind kind)
{
    const char* const names[] = {"leaf", "interior page", "root", "page 1 in part", "page 1 whole", "freelist page"};
    return names[static_cast<int>(kind)];
}

const char* DamageName(EDamage damage)
{
    const char* const names[] = {"overwritten", "one sector zeroed", "cut short there"};
    return names[static_cast<int>(damage)];
}

int CountOf(CSQLiteDatabase& store, const char* table)
{
    int count = -1;
    store.Count(table, count, {"", ""});
    return count;
}

class StoreRecoveryTest : public StoreFolderTest
{
protected:
    CDebugCapture mQuiet;
};

// The page of that kind: in the table for a kind that every table has.
unsigned PageOf(const std::string& bytes, EPageKind kind, unsigned root)
{
    switch (kind)
    {
    case EPageKind::Leaf:
        return damaged_pages::MiddleLeaf(bytes, root);
    case EPageKind::Interior:
        return damaged_pages::InteriorBelowRoot(bytes, root);
    case EPageKind::Root:
        return root;
    case EPageKind::SchemaPart:
    case EPageKind::SchemaWhole:
        return 1;
    case EPageKind::Freelist:
        return damaged_pages::FreelistTrunk(bytes);
    }
    return 0;
}

void Damage(std::string& bytes, unsigned page, EPageKind kind, EDamage damage)
{
    const std::size_t size = damaged_pages::PageSize(bytes);
    if (kind == EPageKind::SchemaPart && damage == EDamage::Overwritten)
    {
        // All of page 1 past its header.
        for (std::size_t i = 100; i < size; ++i)
            bytes[i] = static_cast<char>(0xE7 ^ (i * 31));
        return;
    }
    switch (damage)
    {
    case EDamage::Overwritten:
        damaged_pages::Overwrite(bytes, page);
        break;
    case EDamage::ZeroedSector:
        // Past the page's header, but the file's header on page 1 whole.
        damaged_pages::ZeroSector(bytes, page, kind == EPageKind::SchemaWhole || kind == EPageKind::Freelist ? 0 : 1);
        break;
    case EDamage::CutShort:
        if (page == 1)
            bytes.resize(kind == EPageKind::SchemaWhole ? 100 : size / 2);
        else
            damaged_pages::CutAt(bytes, page);
        break;
    }
}
} // namespace

TEST_F(StoreRecoveryTest, EveryRowOnAnIntactLeafComesBackUnchangedWhateverPageWasDamaged)
{
    // A folder name the kept file's path must bear.
    const std::string folder = mTemp.Path() + "/Büro #1?%";
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string made = folder + "/TachoDB_made";
    // Small pages: the history's tree has interior pages below its root.
    FillOffice(made, 1024);
    // The history that was removed, as it was.
    std::map<std::string, Rows> removed;
    {
        CSQLiteDatabase raw(made);
        removed["Download"] = AllRows(raw, kTables[4]);
    }
    RemoveJobs(made, 1001, 1600);
    const std::string madeBytes = Bytes(made);
    ASSERT_NE(damaged_pages::FreelistTrunk(madeBytes), 0u);
    std::map<std::string, Rows> original;
    std::map<std::string, unsigned> roots;
    // The leaves of each table and the rows each holds.
    std::map<std::string, std::map<unsigned, std::vector<std::int64_t>>> leaves;
    {
        CSQLiteDatabase raw(made);
        for (const STable& table : kTables)
        {
            original[table.name] = AllRows(raw, table);
            roots[table.name] = RootPage(made, table.name);
            for (unsigned leaf : damaged_pages::Leaves(madeBytes, roots[table.name]))
                leaves[table.name][leaf] = damaged_pages::RowIDs(madeBytes, leaf);
            if (leaves[table.name].empty())
                leaves[table.name][roots[table.name]] = damaged_pages::RowIDs(madeBytes, roots[table.name]);
        }
    }
    for (const auto& [id, row] : original["Download"])
        removed["Download"].erase(id);
    ASSERT_EQ(original["Vehicle"].size(), static_cast<std::size_t>(kVehicles));
    ASSERT_EQ(original["Download"].size(), static_cast<std::size_t>(kJobs - 600));
    ASSERT_NE(damaged_pages::InteriorBelowRoot(madeBytes, roots["Download"]), 0u);

    int n = 0;
    for (EPageKind kind : {EPageKind::Leaf, EPageKind::Interior, EPageKind::Root, EPageKind::SchemaPart,
                           EPageKind::SchemaWhole, EPageKind::Freelist})
        for (EDamage damage : {EDamage::Overwritten, EDamage::ZeroedSector, EDamage::CutShort})
            for (int places = 1; places <= 3; ++places)
            {
                // A file cut short at page 1 or a root near its start holds
                // nothing of the later places.
                if (damage == EDamage::CutShort && places > 1 && kind != EPageKind::Leaf &&
                    kind != EPageKind::Interior && kind != EPageKind::Freelist)
                    continue;
                const std::string name =
                    std::string(KindName(kind)) + ", " + DamageName(damage) + ", " + std::to_string(places);
                SCOPED_TRACE(name);
                // The history first; then the vehicles' and drivers' own page
                // of that kind, or a leaf of theirs where they have none. A
                // file cut short there is cut at the first place only.
                std::string bytes = madeBytes;
                const char* const placeTables[] = {"Download", "Vehicle", "Driver"};
                std::vector<std::pair<unsigned, EPageKind>> damaged;
                for (int place = 0; place < places; ++place)
                {
                    unsigned page = PageOf(madeBytes, kind, roots[placeTables[place]]);
                    EPageKind placeKind = kind;
                    if (place > 0 && (page <= 1 || kind == EPageKind::Freelist || kind == EPageKind::Interior))
                    {
                        placeKind = EPageKind::Leaf;
                        page = PageOf(madeBytes, placeKind, roots[placeTables[place]]);
                    }
                    ASSERT_GE(page, 1u);
                    damaged.emplace_back(page, placeKind);
                }
                for (std::size_t i = damaged.size(); i-- > 0;)
                    Damage(bytes, damaged[i].first, damaged[i].second,
                           i > 0 && damage == EDamage::CutShort ? EDamage::Overwritten : damage);

                const std::string path = folder + "/TachoDB_" + std::to_string(++n);
                ASSERT_TRUE(WriteWholeFile(path, bytes));
                std::map<std::string, Rows> back;
                std::string box;
                {
                    CTachoDatabase store(path);
                    RecordingStoreListener listener;
                    store.SetListener(&listener);
                    const std::vector<std::string> kept = KeptAside(path);
                    ASSERT_EQ(kept.size(), 1u);
                    EXPECT_EQ(Bytes(kept.front()), bytes) << "the kept file was changed";
                    ASSERT_EQ(listener.boxes.size(), 1u);
                    box = listener.boxes.front();
                    EXPECT_EQ(box.find("The database " + path + " cannot be read: "), 0u) << box;
                    EXPECT_NE(box.find("kept as " + kept.front() + ", unchanged, and a new"), std::string::npos) << box;
                    EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "integrity_check=ok");
                    for (const STable& table : kTables)
                        back[table.name] = AllRows(store, table);
                }
                {
                    // The next start finds a sound store.
                    CTachoDatabase again(path);
                    RecordingStoreListener listener;
                    again.SetListener(&listener);
                    EXPECT_TRUE(listener.boxes.empty());
                    EXPECT_EQ(KeptAside(path).size(), 1u);
                }

                for (const STable& table : kTables)
                {
                    SCOPED_TRACE(table.name);
                    const std::string tableName = table.name;
                    // Whose rows came back: a rule or job comes back with its owner.
                    auto ownerBack = [&](const SRow& row) {
                        return row.ownerType < 0 ||
                               back[row.ownerType == 0 ? "Vehicle" : "Driver"].count(row.owner) != 0;
                    };
                    std::size_t expected = 0;
                    for (const auto& [leaf, ids] : leaves[tableName])
                    {
                        const std::size_t at = static_cast<std::size_t>(leaf - 1) * damaged_pages::PageSize(madeBytes);
                        const std::size_t size = damaged_pages::PageSize(madeBytes);
                        if (at + size > bytes.size() || bytes.compare(at, size, madeBytes, at, size) != 0)
                            continue;
                        for (std::int64_t id : ids)
                        {
                            const SRow& row = original[tableName].at(id);
                            if (tableName != "Driver" && !ownerBack(row))
                                continue;
                            ++expected;
                            EXPECT_EQ(back[tableName].count(id), 1u) << "row " << id << " on intact leaf " << leaf;
                        }
                    }
                    for (const auto& [id, row] : back[tableName])
                    {
                        auto it = original[tableName].find(id);
                        const bool wasRemoved = removed[tableName].count(id) != 0;
                        if (it == original[tableName].end())
                        {
                            // A removed job may come back only where the list of
                            // free pages that named its page was lost.
                            EXPECT_TRUE(wasRemoved && kind == EPageKind::Freelist) << "row " << id << " came back";
                            if (wasRemoved)
                            {
                                EXPECT_EQ(row.values, removed[tableName].at(id).values);
                            }
                            continue;
                        }
                        if (tableName == "Driver" && row.values != it->second.values)
                        {
                            // Only the vehicle is dropped, where it did not come back.
                            EXPECT_FALSE(ownerBack({"", 0, it->second.owner})) << "driver " << id;
                            EXPECT_NE(row.values.find("text:|"), std::string::npos) << row.values;
                            continue;
                        }
                        EXPECT_EQ(row.values, it->second.values) << "row " << id << " came back changed";
                        EXPECT_TRUE(ownerBack(row)) << "row " << id << " came back without its owner";
                    }
                    EXPECT_GE(back[tableName].size(), expected);
                    // The box tells what came back, and of how many where it says so.
                    const std::string words = std::string(table.words) + " (";
                    const std::size_t at = box.find(words);
                    if (back[tableName].empty())
                        continue;
                    ASSERT_NE(at, std::string::npos) << box;
                    const std::string told = box.substr(at + words.size(), box.find(')', at) - at - words.size());
                    EXPECT_EQ(told.find(std::to_string(back[tableName].size()) + " "), 0u) << told;
                    if (told.find(" of ") != std::string::npos)
                    {
                        EXPECT_EQ(told.substr(told.find(" of ") + 4),
                                  std::to_string(original[tableName].size()) +
                                      (original[tableName].size() == 1 ? " row" : " rows"))
                            << told;
                    }
                }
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

namespace
{
std::string SlowToWalkFixture()
{
    const char* source = std::getenv("ZOLVEX_SOURCE_DIR");
    const std::string tests = source ? std::string(source) + "/tests"
                                     : std::filesystem::path(__FILE__).parent_path().parent_path().string();
    return tests + "/fuzz/regressions/storesalvage/damaged-slow-to-walk.db";
}

void StopOnSignal(int)
{
    RequestProgramStop();
}
} // namespace

// A file whose broken tree once kept a search over its row ids going for
// minutes: its pages are few, and so is the salvage's work.
TEST_F(StoreRecoveryTest, AFileThatOnceTookMinutesIsSalvagedInMoments)
{
    const std::string path = DatabaseFile();
    const std::string bytes = Bytes(SlowToWalkFixture());
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    const auto started = std::chrono::steady_clock::now();
    CTachoDatabase store(path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_EQ(listener.boxes.size(), 1u);
    EXPECT_EQ(listener.boxes.front().find("took too long"), std::string::npos) << listener.boxes.front();
    ASSERT_EQ(KeptAside(path).size(), 1u);
    EXPECT_EQ(Bytes(KeptAside(path).front()), bytes);
    EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "integrity_check=ok");
}

// A stop signal before the salvage or during it: the program can end at
// once, the damaged file is back where it was and no new store is left.
TEST_F(StoreRecoveryTest, AStopSignalDuringTheSalvageLeavesTheDamagedFileWhereItWas)
{
    const std::string made = mTemp.Path() + "/TachoDB_made";
    FillOffice(made, 1024);
    std::string damaged = Bytes(made);
    damaged_pages::Overwrite(damaged, damaged_pages::InteriorBelowRoot(damaged, RootPage(made, "Download")));
    ASSERT_TRUE(DeleteFilePath(made));

    struct sigaction stop = {}, previous = {};
    stop.sa_handler = StopOnSignal;
    sigemptyset(&stop.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &stop, &previous), 0);
    for (const bool during : {false, true})
    {
        SCOPED_TRACE(during ? "during" : "before");
        const std::string path = DatabaseFile();
        ASSERT_TRUE(WriteWholeFile(path, damaged));
        ClearProgramStop();
        if (!during)
            ::kill(::getpid(), SIGTERM);
        // Once the first table is done, the signal comes.
        DebugSink quiet = SetDebugSink([](const std::string& text) {
            if (text.find("Salvage of the settings") == 0)
                ::kill(::getpid(), SIGTERM);
        });
        {
            CTachoDatabase store(path);
            SetDebugSink(quiet);
            RecordingStoreListener listener;
            store.SetListener(&listener);
            EXPECT_TRUE(listener.boxes.empty());
            EXPECT_FALSE(store.IsOpen());
        }
        EXPECT_EQ(Bytes(path), damaged);
        EXPECT_EQ(ListFolder(mTemp.Path(), "TachoDB_*"), std::vector<std::string>{"TachoDB_test"});

        // The next start salvages it.
        ClearProgramStop();
        CTachoDatabase store(path);
        RecordingStoreListener listener;
        store.SetListener(&listener);
        ASSERT_EQ(listener.boxes.size(), 1u);
        EXPECT_NE(listener.boxes.front().find("vehicles (" + std::to_string(kVehicles) + " of " + std::to_string(kVehicles) + " rows)"), std::string::npos);
        EXPECT_EQ(KeptAside(path).size(), 1u);
        for (const std::string& kept : KeptAside(path))
            ASSERT_TRUE(DeleteFilePath(kept));
        ASSERT_TRUE(DeleteFilePath(path));
    }
    ::sigaction(SIGTERM, &previous, nullptr);
    ClearProgramStop();
}

// The program ends in the middle of a salvage without a word (killed, or
// the power goes): the next start puts the kept file back in place of the
// half-made store and salvages it again, whole.
TEST_F(StoreRecoveryTest, ASalvageCutOffByTheEndOfTheProgramIsDoneAgainAtTheNextStart)
{
    const std::string path = DatabaseFile();
    FillOffice(path, 1024);
    std::string damaged = Bytes(path);
    damaged_pages::Overwrite(damaged, damaged_pages::InteriorBelowRoot(damaged, RootPage(path, "Download")));
    ASSERT_TRUE(WriteWholeFile(path, damaged));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SetDebugSink([](const std::string& text) {
            if (text.find("Salvage of the vehicles") == 0)
                ::kill(::getpid(), SIGKILL);
        });
        CTachoDatabase store(path);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(KeptAside(path).size(), 1u);
    ASSERT_TRUE(PathExists(path + ".salvage"));

    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_EQ(listener.boxes.size(), 1u);
    EXPECT_NE(listener.boxes.front().find("vehicles (" + std::to_string(kVehicles) + " of " +
                                          std::to_string(kVehicles) + " rows)"),
              std::string::npos)
        << listener.boxes.front();
    ASSERT_EQ(KeptAside(path).size(), 1u);
    EXPECT_EQ(Bytes(KeptAside(path).front()), damaged);
    EXPECT_FALSE(PathExists(path + ".salvage"));
    EXPECT_EQ(CountOf(store, "Vehicle"), kVehicles);
}

// With the default page size page 1 holds the whole schema: a lost sector of
// it costs no table whose pages are intact.
TEST_F(StoreRecoveryTest, ALostSectorOfTheSchemaPageCostsNoRow)
{
    const std::string made = mTemp.Path() + "/TachoDB_made";
    FillOffice(made);
    const std::string bytes = Bytes(made);
    std::map<std::string, Rows> original;
    {
        CSQLiteDatabase raw(made);
        for (const STable& table : kTables)
            original[table.name] = AllRows(raw, table);
    }
    for (unsigned sector = 1; sector < PageSize(made) / damaged_pages::kSectorSize; ++sector)
    {
        SCOPED_TRACE("sector " + std::to_string(sector));
        std::string damaged = bytes;
        damaged_pages::ZeroSector(damaged, 1, sector);
        if (damaged == bytes)
            continue;
        const std::string path = mTemp.Path() + "/TachoDB_" + std::to_string(sector);
        ASSERT_TRUE(WriteWholeFile(path, damaged));
        CTachoDatabase store(path);
        RecordingStoreListener listener;
        store.SetListener(&listener);
        ASSERT_EQ(listener.boxes.size(), 1u);
        for (const STable& table : kTables)
        {
            const Rows back = AllRows(store, table);
            EXPECT_EQ(back.size(), original[table.name].size()) << table.name << ": " << listener.boxes.front();
            for (const auto& [id, row] : back)
                EXPECT_EQ(row.values, original[table.name].at(id).values) << table.name << " " << id;
        }
    }
}

// A leaf's copy that no tree names (a write that landed past the file's end)
// beside a table whose root is lost: each row comes back once, and the copy
// costs none of the others.
TEST_F(StoreRecoveryTest, ASecondCopyOfALeafCostsNoRow)
{
    const std::string path = DatabaseFile();
    {
        CSQLiteDatabase raw(path);
        raw.Query("PRAGMA page_size=1024", nullptr, nullptr);
        CTachoDatabase store(path);
        CTachoDatabase::CTransaction transaction(&store);
        for (int id = 1; id <= kVehicles; ++id)
        {
            CVehicle vehicle(id, "vehicle " + std::to_string(id), "VIN" + std::to_string(id), "PL",
                             CTime(2024, 1, 1, 0, 0, 0), true, true, TACHO_VDO, true, CTime(2024, 2, 1, 0, 0, 0));
            ASSERT_TRUE(store.SaveVehicle(&vehicle));
        }
        ASSERT_TRUE(transaction.Commit());
    }
    Rows original;
    {
        CSQLiteDatabase raw(path);
        original = AllRows(raw, kTables[1]);
    }
    std::string bytes = Bytes(path);
    const unsigned root = RootPage(path, "Vehicle");
    const unsigned leaf = damaged_pages::MiddleLeaf(bytes, root);
    ASSERT_GT(leaf, root);
    const std::size_t size = damaged_pages::PageSize(bytes);
    bytes += bytes.substr((leaf - 1) * size, size);
    damaged_pages::Overwrite(bytes, root);
    ASSERT_TRUE(WriteWholeFile(path, bytes));

    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_EQ(listener.boxes.size(), 1u);
    const Rows back = AllRows(store, kTables[1]);
    EXPECT_EQ(back.size(), original.size()) << listener.boxes.front();
    for (const auto& [id, row] : back)
        EXPECT_EQ(row.values, original.at(id).values) << id;
}

// The mark is written before the damaged file is moved aside: the end of the
// program on either side of the move leaves a state the next start mends.
TEST_F(StoreRecoveryTest, TheEndOfTheProgramAroundTheMoveAsideLosesNothing)
{
    const std::string path = DatabaseFile();
    {
        CTachoDatabase store(path);
        for (int id = 1; id <= 20; ++id)
        {
            CVehicle vehicle(id, "vehicle " + std::to_string(id), "VIN", "PL", CTime(2024, 1, 1, 0, 0, 0), true,
                             true, TACHO_VDO, true, CTime(2024, 2, 1, 0, 0, 0));
            ASSERT_TRUE(store.SaveVehicle(&vehicle));
        }
    }
    std::string damaged = Bytes(path);
    damaged_pages::Overwrite(damaged, RootPage(path, "Driver"));
    for (const bool moved : {false, true})
    {
        SCOPED_TRACE(moved ? "after the move" : "before the move");
        ASSERT_TRUE(WriteWholeFile(path, damaged));
        if (!moved)
            ASSERT_TRUE(WriteWholeFile(path + ".salvage", path + ".damaged-20240101-000000"));
        else
        {
            // The first write past the mark, that of the new store, ends the program.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                const rlimit none = {0, 0}, small = {4096, 4096};
                ::setrlimit(RLIMIT_CORE, &none);
                ::setrlimit(RLIMIT_FSIZE, &small);
                CTachoDatabase store(path);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            ASSERT_EQ(KeptAside(path).size(), 1u);
        }
        {
            CTachoDatabase store(path);
            RecordingStoreListener listener;
            store.SetListener(&listener);
            ASSERT_EQ(listener.boxes.size(), 1u);
            EXPECT_NE(listener.boxes.front().find("vehicles (20 of 20 rows)"), std::string::npos)
                << listener.boxes.front();
            ASSERT_EQ(KeptAside(path).size(), 1u);
            EXPECT_EQ(Bytes(KeptAside(path).front()), damaged);
            EXPECT_FALSE(PathExists(path + ".salvage"));
            EXPECT_EQ(CountOf(store, "Vehicle"), 20);
        }
        ASSERT_TRUE(DeleteFilePath(KeptAside(path).front()));
        ASSERT_TRUE(DeleteFilePath(path));
    }
}

// A new file that cannot take the rows (its disk is full) loses none to
// damage: the box says they are still in the kept file.
TEST_F(StoreRecoveryTest, RowsTheNewFileDidNotTakeAreToldAsStillKept)
{
    const std::string made = mTemp.Path() + "/TachoDB_made";
    FillOffice(made);
    std::string damaged = Bytes(made);
    damaged_pages::Overwrite(damaged, damaged_pages::MiddleLeaf(damaged, RootPage(made, "Driver")));
    const std::string path = DatabaseFile();
    ASSERT_TRUE(WriteWholeFile(path, damaged));
    const std::string boxFile = mTemp.Path() + "/box";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The history does not fit in the room left.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit room = {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &room);
        CTachoDatabase store(path);
        RecordingStoreListener listener;
        store.SetListener(&listener);
        ::_exit(listener.boxes.size() == 1 && WriteWholeFile(boxFile, listener.boxes.front()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string box = Bytes(boxFile);
    EXPECT_NE(box.find(" The new database did not take all of the download history; what it lacks is still in the "
                       "kept file."),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("download history ("), std::string::npos) << box;
    EXPECT_NE(box.find("Read back in full: settings (1 of 1 row), vehicles"), std::string::npos) << box;
    ASSERT_EQ(KeptAside(path).size(), 1u);
    EXPECT_EQ(Bytes(KeptAside(path).front()), damaged);
}

// A table's root overwritten with a copy of another table's tree page (a
// write that landed on the wrong page) costs only the rows it held: the
// other table's leaves are not taken for it.
TEST_F(StoreRecoveryTest, ARootOverwrittenWithAnotherTablesPageCostsOnlyItsOwnRows)
{
    const std::string made = mTemp.Path() + "/TachoDB_made";
    FillOffice(made, 1024);
    const std::string bytes = Bytes(made);
    std::map<std::string, Rows> original;
    {
        CSQLiteDatabase raw(made);
        for (const STable& table : kTables)
            original[table.name] = AllRows(raw, table);
    }
    const std::size_t size = damaged_pages::PageSize(bytes);
    const unsigned settingsRoot = RootPage(made, "Settings");
    for (const char* copied : {"Vehicle", "Download"})
    {
        SCOPED_TRACE(copied);
        std::string damaged = bytes;
        damaged.replace((settingsRoot - 1) * size, size, bytes, (RootPage(made, copied) - 1) * size, size);
        const std::string path = mTemp.Path() + "/TachoDB_" + copied;
        ASSERT_TRUE(WriteWholeFile(path, damaged));
        CTachoDatabase store(path);
        RecordingStoreListener listener;
        store.SetListener(&listener);
        ASSERT_EQ(listener.boxes.size(), 1u);
        EXPECT_EQ(CountOf(store, "Settings"), 0);
        for (const STable& table : kTables)
        {
            if (std::string(table.name) == "Settings")
                continue;
            const Rows back = AllRows(store, table);
            EXPECT_EQ(back.size(), original[table.name].size()) << table.name << ": " << listener.boxes.front();
            for (const auto& [id, row] : back)
                EXPECT_EQ(row.values, original[table.name].at(id).values) << table.name << " " << id;
        }
    }
}
