// Saving a whole fleet one object at a time, as the list merge does, and
// loading it back; the salvage of a damaged store at its open, beside a
// plain copy of a sound one. Run: scripts/build.sh bench && build/bench/bin/bench_store
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/DamagedPages.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "store/CTachoDatabase.h"

namespace
{
constexpr int FLEET_SIZE = 5000;

std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zolvex-bench-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    return made ? made : "";
}

// The store and its folder for one run, removed afterwards.
struct SFleetStore
{
    std::string folder = MakeFolder();
    std::string path = folder + "/TachoDB_bench";
    std::unique_ptr<CTachoDatabase> store = std::make_unique<CTachoDatabase>(path);

    ~SFleetStore()
    {
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SaveFleet()
    {
        for (int id = 1; id <= FLEET_SIZE; ++id)
        {
            CVehicle vehicle(id, "Vehicle " + std::to_string(id), "VIN" + std::to_string(id),
                "PLATE-" + std::to_string(id), CTime::GetCurrentTime(), true, true, TACHO_AUTO_DETECT, false,
                CTime(2000, 1, 1, 0, 0, 0));
            store->SaveVehicle(&vehicle);
            CDriver driver(id, "Name" + std::to_string(id), "Surname", "CARD" + std::to_string(id),
                std::to_string(id), true, CTime::GetCurrentTime(), true, true);
            store->SaveDriver(&driver);
        }
    }

    double FileBytes() const
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
    }
};

void SaveFleetOneByOne(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        SFleetStore fleet;
        state.ResumeTiming();
        fleet.SaveFleet();
        state.PauseTiming();
        state.counters["db_bytes"] = fleet.FileBytes();
        state.ResumeTiming();
    }
    state.counters["objects"] = 2 * FLEET_SIZE;
}

// The same saves inside one transaction, for comparison.
void SaveFleetInOneTransaction(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        SFleetStore fleet;
        state.ResumeTiming();
        fleet.store->BeginTransaction();
        fleet.SaveFleet();
        fleet.store->CommitTransaction();
    }
    state.counters["objects"] = 2 * FLEET_SIZE;
}

// One saved fleet for the load benchmarks, built on first use.
SFleetStore& SavedFleet()
{
    static SFleetStore fleet;
    static bool saved = false;
    if (!saved)
    {
        fleet.store->BeginTransaction();
        fleet.SaveFleet();
        fleet.store->CommitTransaction();
        saved = true;
    }
    return fleet;
}

void LoadWholeFleet(benchmark::State& state)
{
    SFleetStore& fleet = SavedFleet();
    for (auto _ : state)
    {
        auto* vehicles = fleet.store->LoadAllVehicles();
        auto* drivers = fleet.store->LoadAllDrivers();
        benchmark::DoNotOptimize(vehicles->size() + drivers->size());
        for (CVehicle* vehicle : *vehicles)
            delete vehicle;
        for (CDriver* driver : *drivers)
            delete driver;
        delete vehicles;
        delete drivers;
    }
    state.counters["objects"] = 2 * FLEET_SIZE;
}

// The merge re-reads every stored object by id, rules included.
void LoadFleetOneByOne(benchmark::State& state)
{
    SFleetStore& fleet = SavedFleet();
    for (auto _ : state)
    {
        for (int id = 1; id <= FLEET_SIZE; ++id)
        {
            delete fleet.store->LoadVehicle(id);
            delete fleet.store->LoadDriver(id);
        }
    }
    state.counters["objects"] = 2 * FLEET_SIZE;
}
// The process's peak resident memory since the last reset, in kB.
long PeakMemoryKb(bool reset)
{
    if (reset)
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

long CurrentMemoryKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A store made by the store's own code with a fleet and its rules, and a
// history of jobs as the store writes them, the given count of rows.
std::string MakeHistoryStore(const std::string& folder, long jobs)
{
    const std::string path = folder + "/TachoDB_made";
    {
        CTachoDatabase store(path);
        CTachoDatabase::CTransaction transaction(&store);
        for (int id = 1; id <= 400; ++id)
        {
            CVehicle vehicle(id, "Vehicle " + std::to_string(id), "VIN" + std::to_string(id),
                "PLATE-" + std::to_string(id), CTime(2024, 1, 1, 0, 0, 0), true, true, TACHO_VDO, false,
                CTime(2024, 1, 1, 0, 0, 0));
            vehicle.AddPlanning(new CPlanningDay(-1, id % 24, 15, 0));
            store.SaveVehicle(&vehicle);
        }
        transaction.Commit();
    }
    CSQLiteDatabase raw(path);
    raw.Query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<CAST(? AS INTEGER)) "
              "INSERT INTO Download (ObjectType,ObjectID,Status,NrRetries,StartTimestamp,ModifiedTimestamp,"
              "Trigger,DownloadDescription) SELECT 0, i%400+1, 4, i%3, '20240301000000', '20240301000030', "
              "'AUTO', 'job ' || i FROM n",
        {std::to_string(jobs)}, nullptr, nullptr);
    return path;
}

// One leaf and one interior page of the history overwritten.
void DamageHistory(const std::string& path)
{
    std::string bytes;
    ReadWholeFile(path, bytes);
    unsigned root = 0;
    {
        CSQLiteDatabase raw(path);
        raw.Query("SELECT rootpage FROM sqlite_master WHERE name='Download'", [](void* user, ColumnValueList& row) {
            *static_cast<unsigned*>(user) = static_cast<unsigned>(std::stoul(row.front().second));
            return true;
        }, &root);
    }
    damaged_pages::Overwrite(bytes, damaged_pages::MiddleLeaf(bytes, root));
    if (const unsigned interior = damaged_pages::InteriorBelowRoot(bytes, root))
        damaged_pages::Overwrite(bytes, interior);
    else
        damaged_pages::Overwrite(bytes, root);
    WriteWholeFile(path, bytes);
}

// Rows of history per megabyte of the file, near enough.
constexpr long kJobsPerMegabyte = 16000;

// The open of a damaged store of that many megabytes: the check, the move
// aside and the salvage into a new file.
void SalvageDamagedStore(benchmark::State& state)
{
    CDebugCapture quiet;
    const std::string folder = MakeFolder();
    const std::string made = MakeHistoryStore(folder, state.range(0) * kJobsPerMegabyte);
    DamageHistory(made);
    std::string damaged;
    ReadWholeFile(made, damaged);
    long memory = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string path = folder + "/TachoDB_run";
        WriteWholeFile(path, damaged);
        const long before = CurrentMemoryKb();
        PeakMemoryKb(true);
        state.ResumeTiming();
        {
            CTachoDatabase store(path);
        }
        state.PauseTiming();
        memory = PeakMemoryKb(false) - before;
        for (const std::string& name : ListFolder(folder, "TachoDB_run*"))
            DeleteFilePath(folder + "/" + name);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(damaged.size()) / 1e6;
    state.counters["rows"] = static_cast<double>(state.range(0) * kJobsPerMegabyte);
    state.counters["peak_above_MB"] = static_cast<double>(memory) / 1024.0;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// For comparison: every row of a sound store of the same size copied into a
// new store by the library itself.
void CopySoundStore(benchmark::State& state)
{
    CDebugCapture quiet;
    const std::string folder = MakeFolder();
    const std::string made = MakeHistoryStore(folder, state.range(0) * kJobsPerMegabyte);
    long memory = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string path = folder + "/TachoDB_run";
        const long before = CurrentMemoryKb();
        PeakMemoryKb(true);
        state.ResumeTiming();
        {
            CTachoDatabase store(path);
            store.Query("ATTACH DATABASE ? AS sound", {made}, nullptr, nullptr);
            store.BeginTransaction();
            for (const char* table : {"Settings", "Vehicle", "Driver", "Planning", "Download"})
                store.Query(std::string("INSERT INTO main.") + table + " SELECT * FROM sound." + table, nullptr,
                    nullptr);
            store.CommitTransaction();
            store.Query("DETACH DATABASE sound", nullptr, nullptr);
        }
        state.PauseTiming();
        memory = PeakMemoryKb(false) - before;
        for (const std::string& name : ListFolder(folder, "TachoDB_run*"))
            DeleteFilePath(folder + "/" + name);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(state.range(0) * kJobsPerMegabyte);
    state.counters["peak_above_MB"] = static_cast<double>(memory) / 1024.0;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace

// 25 MB: 400,000 rows of history.
BENCHMARK(SalvageDamagedStore)->Arg(1)->Arg(10)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CopySoundStore)->Arg(25)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveFleetOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveFleetInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadWholeFleet)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFleetOneByOne)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
