#pragma once
// The simulators' own framing of device payloads (0x7E, escaped payload and
// CRC-16/MCRF4XX low byte first, 0x7E), written apart from the library's codec
// so the two check each other.
#include <cstdint>
#include <string>
#include <vector>

namespace sim
{
using Bytes = std::string;

std::uint16_t Crc16Mcrf4xx(const Bytes& data);
// The wire bytes of one frame.
Bytes EncodeFrame(const Bytes& payload);
// Upper-case hex, two characters per byte.
std::string ToHex(const Bytes& bytes);
Bytes FromHex(const std::string& hex);

// Splits a received byte stream into frame payloads; frames with a bad CRC
// or a broken escape are dropped.
class FrameDecoder
{
public:
    void Feed(const char* data, std::size_t size);
    // Takes the next complete payload; false when none is waiting.
    bool Next(Bytes& payload);
    std::size_t DroppedFrames() const { return mDropped; }

private:
    void Complete();

    Bytes mCurrent;
    bool mInFrame = false;
    std::vector<Bytes> mReady;
    std::size_t mReadIndex = 0;
    std::size_t mDropped = 0;
};
} // namespace sim
