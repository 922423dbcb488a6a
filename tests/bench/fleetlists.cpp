// A list exchange of 10,000 vehicles and 10,000 drivers with the simulated
// fleet server over loopback, merged into the schedule and the store: into an
// empty store, into a store that already holds the fleet (a new front's first
// exchange), and again on the same front (what every download start asks for).
// peak_heap_MB: the most heap in use beyond what was live before, during one
// more exchange after the timed ones (the simulated server's copy of its
// answer and the store's page cache included).
// Run: scripts/build.sh bench && build/bench/bin/bench_fleetlists
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "FleetServerSim.h"
#include "fleet/CFleetInterface.h"
#include "fleet/FleetListExchange.h"
#include "link/CTCPSocket.h"
#include "model/CAppSettings.h"
#include "platform/DebugOutput.h"

// Heap accounting: the benchmark's own malloc family, forwarding to glibc's.
extern "C" {
// glibc's own allocator under its internal names, declared by hand because its headers do not
// offer them. The replacements below have to forward to these: calling malloc from inside malloc
// would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace
{
// Counting costs time, so it runs only in a pass of its own.
std::atomic<bool> counting{false};
// Atomic because any thread of the process may allocate or free. Both start with a constant, so
// they are ready for allocations made before main runs.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Adds the block's usable size, which may exceed the size asked for. free gets a pointer and no
// size, so taking the same figure on both sides is what lets a block's addition and removal cancel
// out.
void Counted(void* p)
{
    if (!p || !counting.load(std::memory_order_relaxed))
        return;
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    // A failed exchange reloads peak with the value another thread has stored, so the loop ends
    // once that value is at least now.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now))
    {
    }
}

// Has to run while the block is still allocated, because malloc_usable_size looks at the block
// itself. Blocks from before counting began are subtracted too, so liveBytes can go below zero.
void Uncounted(void* p)
{
    if (p && counting.load(std::memory_order_relaxed))
        liveBytes -= static_cast<long long>(malloc_usable_size(p));
}
} // namespace

extern "C" {
void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    Counted(p);
    return p;
}
void* calloc(size_t count, size_t n)
{
    void* p = __libc_calloc(count, n);
    Counted(p);
    return p;
}
void* realloc(void* old, size_t n)
{
    // Subtracted before the call, since the old pointer may no longer be valid after it.
    Uncounted(old);
    void* p = __libc_realloc(old, n);
    Counted(p ? p : old);
    return p;
}
void free(void* p)
{
    Uncounted(p);
    __libc_free(p);
}
}

namespace
{
constexpr int FLEET_SIZE = 10000;
const char* const kUser = "benchuser";
const char* const kDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";
const char* const kEnd = " End of reading list-response";

// mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
// buffer. The result is empty if no folder could be made.
std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zolvex-bench-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    return made ? made : "";
}

// Discards the debug output and tells when an exchange has ended.
class ExchangeWatch
{
public:
    ExchangeWatch()
    {
        // A refusal is printed and counted as an end too; otherwise Run would keep waiting for an
        // end text. The lambda holds this, so the destructor has to put the previous sink back.
        mPrevious = SetDebugSink([this](const std::string& text) {
            const bool refused = text.find("---->>>") != std::string::npos;
            if (refused)
                std::fprintf(stderr, "%s", text.c_str());
            if (text.find(kEnd) == std::string::npos && !refused)
                return;
            std::lock_guard<std::mutex> guard(mLock);
            ++mEnded;
            mChanged.notify_all();
        });
    }
    ~ExchangeWatch() { SetDebugSink(mPrevious); }
    void Run(CFleetInterface& fleet)
    {
        int before;
        {
            // The count is read before the request, so an exchange that ends before the wait
            // begins is still noticed. The lock is released in between because the sink takes the
            // same mutex, and debug text written on this thread during the request would deadlock.
            std::lock_guard<std::mutex> guard(mLock);
            before = mEnded;
        }
        fleet.RequestAllVehicles();
        std::unique_lock<std::mutex> guard(mLock);
        mChanged.wait(guard, [&] { return mEnded > before; });
    }

private:
    DebugSink mPrevious;
    std::mutex mLock;
    std::condition_variable mChanged;
    int mEnded = 0;
};

struct SBench
{
    std::string folder = MakeFolder();
    std::unique_ptr<sim::FleetServerSim> server;
    ExchangeWatch watch;

    // The data folder is redirected before any front exists, so that the fronts' store lands in
    // the temporary folder that ClearStore empties.
    SBench()
    {
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SFleetListTimings timings;
        timings.startPauseMs = 0;
        timings.pollPauseMs = 50;
        timings.answerPolls = 600;
        SetFleetListTimings(timings);
        sim::FleetScenario lists;
        lists.vehicles.records = sim::NumberedVehicleRecords(1, FLEET_SIZE);
        lists.drivers.records = sim::NumberedDriverRecords(1, FLEET_SIZE, 1, FLEET_SIZE);
        server = std::make_unique<sim::FleetServerSim>(lists, kUser, kDigest, 3600000);
    }
    ~SBench()
    {
        server.reset();
        // With an error_code, remove_all reports file errors without throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::unique_ptr<CFleetInterface> Front()
    {
        auto fleet = std::make_unique<CFleetInterface>();
        CAppSettings settings;
        settings.SetZolvexUsername(kUser);
        settings.SetZolvexMD5Password(kDigest);
        settings.SetZolvexServer("127.0.0.1");
        settings.SetZolvexServerPort(std::to_string(server->Port()));
        fleet->SetAppSettings(&settings);
        return fleet;
    }
    void ClearStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder + "/ZolvexTacho/Database", ignored);
    }
};

// Runs one more exchange with the heap counted.
template <typename Exchange>
void CountPeak(benchmark::State& state, Exchange exchange)
{
    // Counts from zero, so the peak is net growth: if 3 MB of older blocks are freed and 5 MB then
    // allocated, liveBytes goes to -3 MB and up to 2 MB, and the peak is 2 MB.
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    exchange();
    counting = false;
    state.counters["peak_heap_MB"] = static_cast<double>(peakBytes.load()) / (1024.0 * 1024.0);
}

// The wire and the parser alone: both requests, both answers read and parsed.
void ListsOnTheWire(benchmark::State& state)
{
    SBench bench;
    std::atomic<bool> stop{false};
    for (auto _ : state)
    {
        std::size_t records = 0;
        for (const char* command : {kListCommand, kListDriversCommand})
        {
            CTCPSocket socket;
            socket.InitializeClient("127.0.0.1", bench.server->Port());
            socket.Connect();
            std::string request = BuildListRequest(kUser, kDigest, command);
            socket.SendData(reinterpret_cast<unsigned char*>(request.data()), static_cast<unsigned>(request.size()));
            std::string answer;
            if (ReadListAnswer(socket, answer, stop, -1, "") != EListAnswerEnd::Complete)
                state.SkipWithError("answer incomplete");
            // Compares pointers, not text, which works because command was copied from that same
            // constant.
            records += command == kListCommand ? ParseVehicleList(answer).size() : ParseDriverList(answer).size();
        }
        // 10,000 vehicles and 10,000 drivers make 20,000; a lower count would mean that less
        // parsing was timed.
        if (records != 2 * FLEET_SIZE)
            state.SkipWithError("records missing");
    }
}

void ExchangeIntoEmptyStore(benchmark::State& state)
{
    SBench bench;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.ClearStore();
        std::unique_ptr<CFleetInterface> fleet = bench.Front();
        state.ResumeTiming();
        bench.watch.Run(*fleet);
        state.PauseTiming();
        // Closed while the clock is stopped, so its teardown is not timed and the next ClearStore
        // does not delete a store in use.
        fleet.reset();
        state.ResumeTiming();
    }
    // The last timed round left a full store behind, so it is emptied again before the counted
    // exchange.
    bench.ClearStore();
    std::unique_ptr<CFleetInterface> fleet = bench.Front();
    CountPeak(state, [&] { bench.watch.Run(*fleet); });
}

void ExchangeIntoFullStore(benchmark::State& state)
{
    SBench bench;
    // The temporary front lives until the end of this statement: it fills the store and is gone
    // before the first timed round.
    bench.watch.Run(*bench.Front());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CFleetInterface> fleet = bench.Front();
        state.ResumeTiming();
        bench.watch.Run(*fleet);
        state.PauseTiming();
        fleet.reset();
        state.ResumeTiming();
    }
    std::unique_ptr<CFleetInterface> fleet = bench.Front();
    CountPeak(state, [&] { bench.watch.Run(*fleet); });
}

void RepeatedExchange(benchmark::State& state)
{
    SBench bench;
    std::unique_ptr<CFleetInterface> fleet = bench.Front();
    // Untimed: this exchange fills the front's schedule and store, so the timed ones meet a fleet
    // that is already known.
    bench.watch.Run(*fleet);
    for (auto _ : state)
        bench.watch.Run(*fleet);
    CountPeak(state, [&] { bench.watch.Run(*fleet); });
}
} // namespace

// Real time is reported because the benchmark thread spends much of a round waiting, which its own
// CPU time would leave out.
BENCHMARK(ListsOnTheWire)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ExchangeIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ExchangeIntoFullStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RepeatedExchange)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
