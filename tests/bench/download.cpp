// A vehicle download of about 1 MB over loopback: the simulated fleet server
// and vehicle unit answer every request at once, so the time per block is
// what the library adds to each round trip.
#include <benchmark/benchmark.h>

#include <chrono>

#include "model/CVehicle.h"
#include "platform/DebugOutput.h"
#include "DownloadRig.h"
#include "FleetServerSim.h"
#include "common/TempFolder.h"
#include "link/LinkTestSupport.h"

namespace
{
const char kUser[] = "bench";
const char kDigest[] = "5F4DCC3B5AA765D61D8327DEB882CF99";

// blocks: transfer blocks of 251 bytes; pauseMs: the pause after every send.
void VehicleDownload(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    SLinkTimings timings;
    timings.connectPauseMs = 0;
    timings.sendRetryPauseMs = static_cast<unsigned>(state.range(1));
    linktest::ScopedTimings scoped(timings);
    DebugSink quiet = SetDebugSink([](const std::string&) {});

    sim::VuScenario scenario;
    scenario.speed.assign(static_cast<std::size_t>(blocks) * 251 - 100, 'S');
    linktest::FakeCardManager::Script cardScript;
    linktest::FakeCardManager card(cardScript);
    CVehicle vehicle(42, "Bench", "VIN", "PLATE", CTime::GetCurrentTime(), true, true, TACHO_AUTO_DETECT, true,
                     CTime());
    CRunningFlag running{true};
    bool completed = true;
    double seconds = 0;

    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        TempFolder temp;
        ScopedEnv env("XDG_DATA_HOME", temp.Path().c_str());
        sim::VehicleUnitSim vu(scenario);
        sim::FleetServerSim server(vu, kUser, kDigest, 42, 600000);
        sim::DownloadRequest request;
        request.card = &card;
        request.port = server.Port();
        request.user = kUser;
        request.digest = kDigest;
        request.unitId = 42;
        request.schedulable = &vehicle;
        request.downloadType = "0|0|0|1|0|0|0";
        request.running = &running;
        request.timeoutMs = 590000;
        completed = sim::RunDownload(request).completed && completed;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetDebugSink(quiet);
    if (!completed)
        state.SkipWithError("the download did not complete");
    state.counters["blocks"] = blocks;
    state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsIterationInvariantRate);
    // The whole session (connect, authentication, upload) over the blocks.
    state.counters["ms_per_block"] = seconds * 1000.0 / static_cast<double>(blocks * state.iterations());
}
} // namespace

// 4000 blocks with no pause after a send; 100 blocks with the shipped 50 ms pause.
BENCHMARK(VehicleDownload)->Args({4000, 0})->Args({100, 50})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
