/*
 * Wraps payloads in flag-delimited, escaped frames with a checksum, and recovers them from a byte
 * stream cut at arbitrary points. EncodeFrame adds the CRC before escaping, so FrameDecoder undoes
 * the steps in reverse: Feed gathers the raw bytes between flags, Complete unescapes and checks
 * them, and Next hands out the results in order. The hex helpers serve messages and scenario data.
 */
#include "SimFraming.h"

namespace sim
{
std::uint16_t Crc16Mcrf4xx(const Bytes& data)
{
    // The bits are taken lowest first, so the register shifts right with the reversed polynomial
    // 0x8408. There is no final inversion, and empty data gives 0xFFFF.
    std::uint16_t crc = 0xFFFF;
    for (unsigned char byte : data)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

Bytes EncodeFrame(const Bytes& payload)
{
    std::uint16_t crc = Crc16Mcrf4xx(payload);
    Bytes body = payload;
    body.push_back(static_cast<char>(crc & 0xFF));
    body.push_back(static_cast<char>(crc >> 8));
    Bytes wire(1, '\x7E');
    // The CRC bytes are escaped too, otherwise one equal to 0x7E would end the frame early. 0x7E
    // goes out as 7D 5E and 0x7D as 7D 5D.
    for (unsigned char byte : body)
    {
        if (byte == 0x7E || byte == 0x7D)
        {
            wire.push_back('\x7D');
            wire.push_back(static_cast<char>(byte ^ 0x20));
        }
        else
            wire.push_back(static_cast<char>(byte));
    }
    wire.push_back('\x7E');
    return wire;
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes)
    {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// A character that is not a hex digit counts as 0 and an odd last digit is ignored, so "4G7" gives
// the single byte 0x40.
Bytes FromHex(const std::string& hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return 0;
    };
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return bytes;
}

// Bytes before the first flag are skipped. An unfinished frame stays in mCurrent for the next
// call, so a frame may arrive in pieces of any size.
void FrameDecoder::Feed(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        char byte = data[i];
        if (byte == '\x7E')
        {
            // A flag closes a frame with content and opens the next one;
            // back-to-back flags just open.
            if (mInFrame && !mCurrent.empty())
                Complete();
            mInFrame = true;
            mCurrent.clear();
            continue;
        }
        if (mInFrame)
            mCurrent.push_back(byte);
    }
}

void FrameDecoder::Complete()
{
    Bytes body;
    for (std::size_t i = 0; i < mCurrent.size(); ++i)
    {
        if (mCurrent[i] == '\x7D')
        {
            // An escape as the last byte has nothing to modify, so the whole frame is dropped.
            if (i + 1 >= mCurrent.size())
            {
                ++mDropped;
                return;
            }
            body.push_back(static_cast<char>(mCurrent[++i] ^ 0x20));
        }
        else
            body.push_back(mCurrent[i]);
    }
    // Two bytes are the CRC alone, which is a valid frame with an empty payload if they are FF FF.
    if (body.size() < 2)
    {
        ++mDropped;
        return;
    }
    Bytes payload = body.substr(0, body.size() - 2);
    std::uint16_t crc = Crc16Mcrf4xx(payload);
    if (static_cast<unsigned char>(body[body.size() - 2]) != (crc & 0xFF) ||
        static_cast<unsigned char>(body[body.size() - 1]) != (crc >> 8))
    {
        ++mDropped;
        return;
    }
    mReady.push_back(payload);
}

bool FrameDecoder::Next(Bytes& payload)
{
    // Storage is released only once all payloads are read, so callers should loop until false.
    if (mReadIndex >= mReady.size())
    {
        mReady.clear();
        mReadIndex = 0;
        return false;
    }
    payload = mReady[mReadIndex++];
    return true;
}
} // namespace sim
