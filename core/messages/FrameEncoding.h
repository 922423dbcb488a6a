#pragma once
// The send side of the device framing: a message's payload as one frame
// (0x7E, payload, CRC low byte first, 0x7E, with 0x7D escaping) or as one
// text line ending in CR LF.
#include "platform/ZolvexExport.h"

class CMessage;

namespace FrameEncoding
{
const unsigned char FLAG = 0x7E;
const unsigned char ESCAPE = 0x7D;
const unsigned char ESCAPED_FLAG = 0x5E;
const unsigned char ESCAPED_ESCAPE = 0x5D;
const int FRAME_MODE = 1;
} // namespace FrameEncoding

// Mode 1 builds a frame, any other mode a line. Without a message count is 0
// and out is left alone; otherwise out is a new[] array the caller frees with
// delete[].
void BuildBytesToSend(int communicationProtocol, CMessage* message, unsigned char*& out, int& count);

// Escapes every byte between the first and the last of a complete frame,
// replacing the array (new[]) and the count.
void ApplyEscaping(unsigned char*& bytes, int& count);
