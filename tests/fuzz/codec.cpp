// Feeds arbitrary byte streams to the device-message codec in frame and line
// mode, cut into chunks of a size the input chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "messages/CodecTestSupport.h"

namespace
{
using codec_test::Bytes;

// Input layout: byte 0 bit 0 is the mode (1 frames, 0 lines), byte 1 the
// chunk size (0: one chunk), the rest the stream.
Bytes Seed(int mode, unsigned char chunk, const std::vector<std::string>& payloads)
{
    Bytes seed{static_cast<unsigned char>(mode), chunk};
    for (const std::string& payload : payloads)
    {
        Bytes frame = codec_test::Encode(codec_test::B(payload), mode);
        seed.insert(seed.end(), frame.begin(), frame.end());
    }
    return seed;
}

void WriteSeeds(const char* folder)
{
    const std::string fms1 = codec_test::Sample();
    const std::string transfer("$S,v\x7E\x7D\x02\x7E\x7D\x00\x01", 11);
    const std::string vuData("$S,q\x01\x01\x80\x04\x00\xA4\x04\x00", 12);
    const std::vector<Bytes> seeds = {
        Seed(1, 0, {fms1}),
        Seed(1, 7, {fms1, transfer, "$P"}),
        Seed(1, 1, {transfer}),
        Seed(1, 0, {vuData, "$S,\x7F\x36\x71", "$FMSConfig,1,2,3,4,0,6,7,8,0,0,0,12"}),
        Seed(1, 3, {"$GZ,1,2", "$TFUALL,1.5,-2", "$QvTh1,1", "$TrailerID,x", "$FMS8,5,0,0,0,2"}),
        Seed(0, 0, {"$check,COM OK", "$Version=1.2", "$FMS12,T1,1,7,0,1,5,6,x,y,z,T2"}),
        Seed(0, 5, {"$ExtendedVersion,a,1,b,2", "$FMSTriggers,1,2", "$Calibration,a,b"}),
        Bytes{1, 2, 0x7E, 0x7D, 0x7E, 0x7E, 0x41, 0x7D},
    };
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The codec logs every chunk; keep the fuzzer fast and its output readable.
    SetDebugSink([](const std::string&) {});
    if (const char* folder = std::getenv("ZOLVEX_WRITE_SEEDS"))
        WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    CMessageFactory* codec = CMessageFactory::GetInstance();
    codec->SetCommunicationProtocol(data[0] & 1);
    codec->ResetCurrentThreadSlot();
    size_t chunk = data[1] ? data[1] : size;
    // The codec takes a writable buffer.
    Bytes stream(data + 2, data + size);
    for (size_t at = 0; at < stream.size(); at += chunk)
    {
        int count = static_cast<int>(std::min(chunk, stream.size() - at));
        std::list<CMessage*>* messages = codec->CreateMessagesFromStream(stream.data() + at, count);
        if (!messages)
            continue;
        for (CMessage* message : *messages)
        {
            message->GetType();
            delete message;
        }
        delete messages;
    }
    return 0;
}
