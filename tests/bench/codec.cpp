// Decoding speed of the device-message codec: 10,000 transfer-data replies
// (about 2.5 MB on the wire) fed in 1024-byte chunks, as a receive thread
// reads them.
#include <benchmark/benchmark.h>

#include <list>
#include <string>
#include <vector>

#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "messages/FrameEncoding.h"

namespace
{
using Bytes = std::vector<unsigned char>;

const int FRAMES = 10000;
const size_t CHUNK = 1024;

// Builds one byte stream of FRAMES encoded messages, each with a seven-byte head and then filled
// until AddByte refuses another byte. The fixed seed makes the bytes the same in every run, so
// timings can be compared.
Bytes BuildStream()
{
    Bytes stream;
    unsigned int seed = 12345;
    for (int i = 0; i < FRAMES; ++i)
    {
        CMessage reply;
        // The frame index goes in as two bytes, low one first: 9999 (0x270F) becomes 0x0F, 0x27.
        unsigned char head[] = {'$', 'S', ',', 'v', static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 2};
        reply.AddBytes(head, sizeof head);
        // Block bytes of every value, so some need escaping.
        while (reply.AddByte(static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16)))
        {
        }
        // BuildBytesToSend sets this to an array, which is freed here once its bytes are copied.
        unsigned char* frame = nullptr;
        int count = 0;
        BuildBytesToSend(1, &reply, frame, count);
        stream.insert(stream.end(), frame, frame + count);
        delete[] frame;
    }
    return stream;
}

void Decode(benchmark::State& state, const Bytes& source)
{
    Bytes stream = source;
    CMessageFactory* codec = CMessageFactory::GetInstance();
    codec->SetCommunicationProtocol(1);
    size_t decoded = 0;
    for (auto _ : state)
    {
        codec->ResetCurrentThreadSlot();
        // Frames run across chunk borders, so the number of messages per call varies; the sum over
        // the stream is what gets checked.
        for (size_t at = 0; at < stream.size(); at += CHUNK)
        {
            int count = static_cast<int>(std::min(CHUNK, stream.size() - at));
            std::list<CMessage*>* messages = codec->CreateMessagesFromStream(stream.data() + at, count);
            decoded += messages->size();
            // The caller has to free both the messages and the list.
            for (CMessage* message : *messages)
                delete message;
            delete messages;
        }
    }
    // Three iterations, for example, must give 30,000 messages; any other count marks the run as
    // failed.
    if (decoded != static_cast<size_t>(FRAMES) * state.iterations())
        state.SkipWithError("frames were lost");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

// Built on the first call and then shared by both benchmarks; as an argument of Decode it is
// finished before the timed loop begins.
const Bytes& Stream()
{
    static const Bytes stream = BuildStream();
    return stream;
}

void BM_DecodeTransferFrames_LogDiscarded(benchmark::State& state)
{
    // Dropping the text leaves out the cost of writing it, so the gap to the other benchmark shows
    // that cost.
    DebugSink previous = SetDebugSink([](const std::string&) {});
    Decode(state, Stream());
    SetDebugSink(previous);
}

// Every log line written to standard error (run with 2>/dev/null).
void BM_DecodeTransferFrames_LogToStderr(benchmark::State& state)
{
    DebugSink previous = SetDebugSink(DebugSink());
    Decode(state, Stream());
    SetDebugSink(previous);
}
} // namespace

BENCHMARK(BM_DecodeTransferFrames_LogDiscarded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTransferFrames_LogToStderr)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
