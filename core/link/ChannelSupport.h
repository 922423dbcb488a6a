#pragma once
// What the serial and HTTP channels' threads share: the decoding of a
// received block into the queue and the processing loop.
#include <atomic>
#include <string>

class CCommunicator;
class CMessageQueue;

// Two upper-case hex digits per byte.
std::string HexText(const unsigned char* bytes, int count);
// Logs the raw and hex lines of a received block, decodes it with the codec
// (joining a frame this thread left half-received) and queues the messages in
// order. The bytes stay the caller's.
void DecodeIntoQueue(CMessageQueue& queue, unsigned char* bytes, int count);
// Hands each queued message to the channel's listeners and deletes it, until
// stop is set; waits for messages at most the processing step at a time.
void RunProcessingLoop(CCommunicator& channel, CMessageQueue& queue, const std::atomic<bool>& stop);
