/*
 * Turns received blocks into queued messages on one side and delivers them to the channel's
 * listeners on the other, with the queue between the two.
 */
#include "link/ChannelSupport.h"

#include <list>
#include <vector>

#include "base/CLogger.h"
#include "base/StringHelpers.h"
#include "link/CCommunicator.h"
#include "link/CMessageQueue.h"
#include "link/LinkTimings.h"
#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"

std::string HexText(const unsigned char* bytes, int count)
{
    if (!bytes || count <= 0)
        return std::string();
    // Two digits per byte and one terminating zero: 3 bytes need 7 characters.
    std::vector<char> text(static_cast<std::size_t>(count) * 2 + 1);
    HexDump(text.data(), bytes, count);
    return std::string(text.data());
}

void DecodeIntoQueue(CMessageQueue& queue, unsigned char* bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    CLogger* logger = CLogger::GetInstance();
    logger->Log("Raw bytes read: " + std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count)));
    logger->Log("Raw HEX bytes read: " + HexText(bytes, count));
    std::list<CMessage*>* messages = CMessageFactory::GetInstance()->CreateMessagesFromStream(bytes, count);
    if (!messages)
        return;
    for (CMessage* message : *messages)
        queue.AddMessage(message);
    // Only the list goes; its messages live on in the queue until RunProcessingLoop deletes them.
    delete messages;
}

void RunProcessingLoop(CCommunicator& channel, CMessageQueue& queue, const std::atomic<bool>& stop)
{
    // Read once, so a later SetLinkTimings does not change a running loop.
    const unsigned step = GetLinkTimings().processingPollMs;
    while (!stop)
    {
        CMessage* message = channel.Receive_Message();
        if (!message)
        {
            // The bounded wait lets the loop look at stop again even when no message arrives.
            queue.WaitForMessage(step);
            continue;
        }
        channel.NotifyListeners(message);
        delete message;
    }
}
