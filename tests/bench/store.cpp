// Saving a whole fleet one object at a time, as the list merge does, and
// loading it back. Run: scripts/build.sh bench && build/bench/bin/bench_store
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
} // namespace

BENCHMARK(SaveFleetOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveFleetInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadWholeFleet)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFleetOneByOne)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
