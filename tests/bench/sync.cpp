// Merging fleet lists into the schedule and an empty store, and a later list
// with a few changed records. Run: scripts/build.sh bench && build/bench/bin/bench_sync
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "fleet/CSchedule.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "platform/Files.h"

namespace
{
constexpr int FLEET_SIZE = 5000;
// Split evenly over both lists. The step is 2 * 5000 / 100 = 100, so 50 vehicles and 50 drivers
// change in each round.
constexpr int CHANGED = 100;

std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zolvex-bench-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    return made ? made : "";
}

std::list<SVehicleDescription> Vehicles()
{
    std::list<SVehicleDescription> vehicles;
    for (int id = 1; id <= FLEET_SIZE; ++id)
        vehicles.push_back({std::to_string(id), "Vehicle " + std::to_string(id), "VIN" + std::to_string(id),
            "PLATE-" + std::to_string(id)});
    return vehicles;
}

std::list<SDriverDescription> Drivers()
{
    std::list<SDriverDescription> drivers;
    // The values go in by position, so their order has to follow the fields of SDriverDescription.
    // The first two both take the running number.
    for (int id = 1; id <= FLEET_SIZE; ++id)
        drivers.push_back({std::to_string(id), std::to_string(id), "CARD" + std::to_string(id),
            "Name" + std::to_string(id), "Surname", true});
    return drivers;
}

// A schedule on the store of one user in a data folder of its own.
struct SFleet
{
    std::string folder = MakeFolder();
    std::unique_ptr<CSchedule> schedule;

    SFleet()
    {
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        // Comes after XDG_DATA_HOME is set, so that the folder is made under the temporary one,
        // and before the schedule is given its user.
        CreateOneFolder(GetDataFolder());
        schedule = std::make_unique<CSchedule>();
        CAppSettings settings;
        settings.SetZolvexUsername("bench");
        schedule->SetAppSettings(&settings);
    }
    ~SFleet()
    {
        // The schedule goes first, so that the folder is not deleted while a schedule still works
        // on the store in it.
        schedule.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void FirstSyncIntoEmptyStore(benchmark::State& state)
{
    const auto vehicles = Vehicles();
    const auto drivers = Drivers();
    for (auto _ : state)
    {
        state.PauseTiming();
        // A new folder for each round, so that every Sync starts from an empty store.
        SFleet fleet;
        state.ResumeTiming();
        fleet.schedule->Sync(&vehicles, &drivers, "");
        state.PauseTiming();
        state.counters["entries"] = fleet.schedule->EntryCount();
        state.ResumeTiming();
    }
}

// A program start: the first exchange finds the whole fleet stored.
void FirstSyncOverStoredFleet(benchmark::State& state)
{
    const auto vehicles = Vehicles();
    const auto drivers = Drivers();
    // Has to outlive the loop: its destructor would delete the folder with the stored fleet that
    // each round's new schedule reads.
    SFleet stored;
    stored.schedule->Sync(&vehicles, &drivers, "");
    for (auto _ : state)
    {
        state.PauseTiming();
        auto schedule = std::make_unique<CSchedule>();
        CAppSettings settings;
        // The same user name as in SFleet, so that the new schedule opens the store filled above.
        settings.SetZolvexUsername("bench");
        schedule->SetAppSettings(&settings);
        state.ResumeTiming();
        schedule->Sync(&vehicles, &drivers, "");
        state.PauseTiming();
        state.counters["entries"] = schedule->EntryCount();
        schedule.reset();
        state.ResumeTiming();
    }
}

void LaterSyncWithChangedRecords(benchmark::State& state)
{
    const auto vehicles = Vehicles();
    const auto drivers = Drivers();
    SFleet fleet;
    // Untimed: it brings the unchanged fleet into schedule and store, against which the rounds
    // below differ.
    fleet.schedule->Sync(&vehicles, &drivers, "");
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Half the changes renamed vehicles, half drivers moved to another vehicle.
        auto changedVehicles = vehicles;
        // Both copies start from the original lists, so changes do not pile up: in round 2 the
        // first vehicle is "Vehicle 1 r2", not "Vehicle 1 r1 r2".
        auto changedDrivers = drivers;
        // The round number goes into each change, so the same records differ again from what the
        // round before stored.
        ++round;
        int n = 0;
        // Positions 0, 100, 200 and so on up to 4900 are picked, which are the vehicles with ids
        // 1, 101, 201 up to 4901.
        for (auto& vehicle : changedVehicles)
            if (n++ % (2 * FLEET_SIZE / CHANGED) == 0)
                vehicle.Name += " r" + std::to_string(round);
        n = 0;
        // The same positions in the driver list; in round 3 these 50 drivers all move to vehicle
        // 3.
        for (auto& driver : changedDrivers)
            if (n++ % (2 * FLEET_SIZE / CHANGED) == 0)
                driver.CurrentVehicleID = std::to_string(round);
        state.ResumeTiming();
        fleet.schedule->Sync(&changedVehicles, &changedDrivers, "");
    }
    state.counters["changed"] = CHANGED;
}
} // namespace

BENCHMARK(FirstSyncIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FirstSyncOverStoredFleet)->Unit(benchmark::kMillisecond)->Iterations(3);
// Five rounds move drivers to vehicles 1 to 5, all of them in the list. A fixed count above
// FLEET_SIZE would name vehicles that do not exist.
BENCHMARK(LaterSyncWithChangedRecords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
