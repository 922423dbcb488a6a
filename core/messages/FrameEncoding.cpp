/*
 * Turns a message into the bytes to send. BuildBytesToSend fetches the payload, wraps it for the
 * chosen mode and, for a frame, passes the finished array to ApplyEscaping, which may swap it for
 * a longer one.
 */
#include "messages/FrameEncoding.h"

#include <cstring>
#include <vector>

#include "base/CCRCnew.h"
#include "messages/CMessage.h"
#include "platform/DebugOutput.h"
#include "base/StringHelpers.h"

using namespace FrameEncoding;

void BuildBytesToSend(int communicationProtocol, CMessage* message, unsigned char*& out, int& count)
{
    // Set before the null check, so a caller sees 0 when there is no message.
    count = 0;
    if (!message)
        return;

    unsigned char* payload = nullptr;
    int length = 0;
    // The array handed back belongs to this function and is freed at the end.
    message->GetBinaryData(payload, length);

    if (communicationProtocol == FRAME_MODE)
    {
        // The CRC covers the bare payload, before escaping and without the flags.
        unsigned int crc = CCRCnew::GetInstance()->Compute_crc(payload, static_cast<unsigned long>(length));
        unsigned char* frame = new unsigned char[length + 4];
        frame[0] = FLAG;
        if (length > 0)
            std::memcpy(frame + 1, payload, length);
        // Compute_crc holds the CRC's low byte in bits 15..8: high byte of the
        // result first puts the CRC on the wire low byte first.
        frame[length + 1] = static_cast<unsigned char>((crc >> 8) & 0xFF);
        frame[length + 2] = static_cast<unsigned char>(crc & 0xFF);
        frame[length + 3] = FLAG;
        out = frame;
        count = length + 4;
        // Runs last because a CRC byte can itself be 0x7E or 0x7D and need escaping.
        ApplyEscaping(out, count);
    }
    else
    {
        unsigned char* line = new unsigned char[length + 2];
        if (length > 0)
            std::memcpy(line, payload, length);
        line[length] = 0x0D;
        line[length + 1] = 0x0A;
        out = line;
        count = length + 2;
    }
    delete[] payload;
}

// Not repeatable: a second pass would escape the 0x7D bytes added by the first. Example: 7E 7D 7E
// 01 7E becomes 7E 7D 5D 7D 5E 01 7E, and count goes from 5 to 7.
void ApplyEscaping(unsigned char*& bytes, int& count)
{
    if (!bytes || count < 3)
        return;
    std::vector<unsigned char> escaped;
    escaped.reserve(static_cast<size_t>(count) * 2);
    escaped.push_back(bytes[0]);
    // Index as it would be in the array being grown in place, for the trace.
    int index = 1;
    for (int i = 1; i < count - 1; ++i, ++index)
    {
        unsigned char value = bytes[i];
        if (value == ESCAPE || value == FLAG)
        {
            DebugOutput("Apply ESCAPING on index ");
            DebugOutput(IntToString(index));
            DebugOutput("\n");
            escaped.push_back(ESCAPE);
            escaped.push_back(value == ESCAPE ? ESCAPED_ESCAPE : ESCAPED_FLAG);
            // An escaped byte takes two places, so the example above logs index 1 and then 3.
            ++index;
        }
        else
        {
            escaped.push_back(value);
        }
    }
    escaped.push_back(bytes[count - 1]);

    // Each escape adds one byte, so equal sizes mean nothing changed and the caller's array stays.
    if (static_cast<int>(escaped.size()) == count)
        return;
    unsigned char* replaced = new unsigned char[escaped.size()];
    std::memcpy(replaced, escaped.data(), escaped.size());
    delete[] bytes;
    bytes = replaced;
    count = static_cast<int>(escaped.size());
}
