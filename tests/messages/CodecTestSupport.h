#pragma once
// Byte builders and a quiet debug output for the codec's tests.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "messages/CMessage.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "messages/FrameEncoding.h"

namespace codec_test
{
using Bytes = std::vector<unsigned char>;

inline Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bytes the send side puts on the wire for a payload.
inline Bytes Encode(const Bytes& payload, int mode = 1)
{
    CMessage message;
    message.AddBytes(payload.data(), static_cast<int>(payload.size()));
    unsigned char* out = nullptr;
    int count = 0;
    BuildBytesToSend(mode, &message, out, count);
    Bytes result(out, out + count);
    delete[] out;
    return result;
}

struct Decoded
{
    std::vector<std::unique_ptr<CMessage>> messages;
    std::vector<std::string> Types() const
    {
        std::vector<std::string> types;
        for (const auto& message : messages)
            types.push_back(message->GetType());
        return types;
    }
};

// Feeds one chunk on the calling thread and takes ownership of the result.
inline void Feed(Decoded& decoded, const Bytes& chunk)
{
    std::list<CMessage*>* list = CMessageFactory::GetInstance()->CreateMessagesFromStream(
        const_cast<unsigned char*>(chunk.data()), static_cast<int>(chunk.size()));
    for (CMessage* message : *list)
        decoded.messages.emplace_back(message);
    delete list;
}

inline Decoded FeedChunks(std::initializer_list<Bytes> chunks)
{
    Decoded decoded;
    for (const Bytes& chunk : chunks)
        Feed(decoded, chunk);
    return decoded;
}

// Discards the debug output while it lives.
class QuietDebug
{
public:
    QuietDebug() : mPrevious(SetDebugSink([](const std::string&) {})) {}
    ~QuietDebug() { SetDebugSink(mPrevious); }

private:
    DebugSink mPrevious;
};

inline std::string Sample()
{
    std::string text = "$FMS1,43800,102,0";
    for (int i = 0; i < 17; ++i)
        text += ",0";
    return text;
}
} // namespace codec_test
