// Decoding and rendering speed of the download-file decoder, and the peak heap
// one file takes: a full driver-card file (every card block and a 13,776-byte
// activity buffer with over 100 days) and vehicle-unit files with 10 to 30 days
// of activities plus the detailed speed of 24 hours of driving.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QtGlobal>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "card/CardDriverActivity.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "decoder/DriverCardFixture.h"
#include "VuByteBuilder.h"

// Heap accounting: the benchmark's own malloc family, forwarding to glibc's,
// so allocations of Qt and the decoder are counted too.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Counting costs time, so it runs only in a pass of its own, outside the timed loop.
std::atomic<bool> counting{false};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void counted(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return;
    const long long now = liveBytes += (long long)malloc_usable_size(p);
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void uncounted(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) liveBytes -= (long long)malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    counted(p);
    return p;
}
void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    counted(p);
    return p;
}
void* realloc(void* old, size_t n) {
    uncounted(old);
    void* p = __libc_realloc(old, n);
    counted(p ? p : old);
    return p;
}
void free(void* p) {
    uncounted(p);
    __libc_free(p);
}
}

namespace {

using namespace fixture;

const int cardBufferSize = 13776;

// A working day of a driver card: 40 changes, rest, work and driving in turn.
QByteArray cardDay(quint32 date, int previousLength) {
    std::vector<int> words;
    for (int i = 0; i < 40; ++i) words.push_back(activityWord(0, 0, 0, (i % 3 == 0) ? 0 : (i % 3 == 1 ? 3 : 2), i * 30));
    return dailyRecord(previousLength, date, 0x0001, 300, words);
}

// The driver-card file with its activity buffer written full of days from the
// middle of the buffer on, so that it wraps round the buffer's end.
QByteArray driverCardWithDays(int days) {
    std::vector<QByteArray> records;
    int used = 0;
    int previous = 0;
    for (int d = 0; d < days; ++d) {
        QByteArray day = cardDay(utc(2024, 1, 1) + quint32(d) * 86400, previous);
        if (used + day.size() > cardBufferSize) break;
        used += int(day.size());
        previous = int(day.size());
        records.push_back(day);
    }
    return driverCardFile() + cardBlock(0x0504, cyclicActivity(cardBufferSize, cardBufferSize / 2, records), true);
}

// A vehicle unit's day: two drivers, 30 + 10 changes, two places, one condition.
QByteArray vuDay(quint32 day) {
    const QByteArray driver = fullCardNumber(0x01, 0x0D, "DF00000012345600");
    const QByteArray coDriver = fullCardNumber(0x01, 0x0D, "DF00000098765400");
    std::vector<int> words;
    for (int i = 0; i < 30; ++i) words.push_back(activityWord(0, 1, 0, i % 4, i * 45));
    for (int i = 0; i < 10; ++i) words.push_back(activityWord(1, 1, 0, i % 4, i * 120));
    return vuActivities(day, 100000,
                        {cardIWRecord(name("Mustermann", "Erika"), driver, day + 6 * 3600, 0, day + 18 * 3600),
                         cardIWRecord(name("Beispiel", "Max"), coDriver, day + 6 * 3600, 1, day + 18 * 3600)},
                        words,
                        {vuPlace(driver, placeRecord(day + 6 * 3600, 0, 0x0D, 0, 100000)),
                         vuPlace(driver, placeRecord(day + 18 * 3600, 1, 0x0D, 0, 100600))},
                        {specificConditionRecord(day + 12 * 3600, 0x03)});
}

QByteArray vehicleUnitWithDays(int days) {
    const quint32 first = utc(2024, 4, 1);
    ByteBuilder file;
    file.raw(vuOverview(VuOverviewData()));
    for (int d = 0; d < days; ++d) file.raw(vuDay(first + quint32(d) * 86400));
    // The detailed speed of the last 24 hours of driving: 8 hours on each of the last three days.
    std::vector<QByteArray> speeds;
    for (int d = days - 3; d < days; ++d) {
        for (int m = 0; m < 480; ++m)
            speeds.push_back(speedBlock(first + quint32(d) * 86400 + 6 * 3600 + quint32(m) * 60, [m](int s) { return (m + s) % 90; }));
    }
    file.raw(vuDetailedSpeed(speeds));
    file.raw(vuEventsFaults({}, {}, 0, 0, 0, {}, {}));
    file.raw(vuTechnical({}));
    return file;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One decode and render of the file, as the program would do it; the report's size.
qsizetype decodeAndRenderOnce(const QByteArray& bytes, benchmark::State& state) {
    const ESMFile file(bytes);
    HtmlReporter report;
    report << file;
    const QByteArray page = report.renderReport();
    if (page.isEmpty()) state.SkipWithError("no template next to the benchmark");
    benchmark::DoNotOptimize(page.constData());
    return page.size();
}

void decodeAndRender(benchmark::State& state, const QByteArray& bytes, int days) {
    qInstallMessageHandler(quiet);
    for (auto _ : state) decodeAndRenderOnce(bytes, state);
    // The peak heap of one more pass, counted from what was live before it.
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    const qsizetype reportSize = decodeAndRenderOnce(bytes, state);
    counting = false;
    state.SetComplexityN(days);
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
    state.counters["report_MB"] = double(reportSize) / (1024.0 * 1024.0);
    state.counters["peak_heap_MB"] = double(peakBytes.load()) / (1024.0 * 1024.0);
}

void BM_DriverCardFile(benchmark::State& state) {
    const QByteArray bytes = driverCardWithDays(int(state.range(0)));
    const ESMFile file(bytes);
    const auto activity = findFirstBlock<CardDriverActivity>(file.blocks);
    decodeAndRender(state, bytes, activity ? activity->cardActivityDailyRecords.numberOfBlocks() : 0);
    state.counters["days"] = activity ? activity->cardActivityDailyRecords.numberOfBlocks() : 0;
}

void BM_VehicleUnitFile(benchmark::State& state) {
    decodeAndRender(state, vehicleUnitWithDays(int(state.range(0))), int(state.range(0)));
    state.counters["days"] = double(state.range(0));
}

}  // namespace

BENCHMARK(BM_DriverCardFile)->Arg(25)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_VehicleUnitFile)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
