#pragma once
#include <string>

#include "messages/CMessage.h"

// Feeds a text payload to a reply, as the codec does.
inline bool FeedText(CMessage& reply, const std::string& payload)
{
    std::string copy = payload;
    return reply.Feed(reinterpret_cast<unsigned char*>(copy.data()), static_cast<int>(copy.size()));
}
