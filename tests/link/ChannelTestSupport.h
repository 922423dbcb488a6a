/*
 * Frame obtains its expected bytes from BuildBytesToSend, so it follows that encoder and is no
 * independent check of it. In Recorder one mutex covers the callbacks and the getters, so a
 * channel thread can deliver while the test thread reads. Messages and losses also wake waiting
 * tests; byte counts wake nobody and have to be read through their getters.
 */
#pragma once
// For the channel tests: the wire frame of a payload, and a listener that
// records what a channel delivers, reads and sends.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "link/CCommunicatorListener.h"
#include "messages/CMessage.h"
#include "messages/FrameEncoding.h"

namespace channeltest
{
using Clock = std::chrono::steady_clock;

inline std::chrono::milliseconds Elapsed(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

inline std::string Frame(const std::string& payload)
{
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
    unsigned char* bytes = nullptr;
    int count = 0;
    BuildBytesToSend(1, &message, bytes, count);
    // The length is passed because a frame may contain NUL bytes. The copy is made before the
    // encoder's array is freed here.
    std::string frame(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count));
    delete[] bytes;
    return frame;
}

class Recorder : public CCommunicatorListener
{
public:
    void OnMessageReceived(CMessage* message) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Keeps the type as a string and not the pointer, so the record does not depend on how
        // long the message lives.
        mTypes.push_back(message->GetType());
        mChanged.notify_all();
    }
    void OnRawBytesRead(char*, int count) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRead += count;
    }
    void OnRawBytesSent(char*, int count) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mSent += count;
    }
    void OnConnectionLost() override
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mLost;
        mChanged.notify_all();
    }
    // Counts from construction and is never reset: pass 2 to wait for a second loss. It returns at
    // once if the count is already reached, and false on timeout.
    bool WaitForLost(int count, unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mLost >= count; });
    }
    int Lost()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mLost;
    }
    // The count is again a running total, so messages that came before the call are included.
    bool WaitFor(std::size_t count, unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mTypes.size() >= count; });
    }
    std::vector<std::string> Types()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mTypes;
    }
    int Read()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mRead;
    }
    int Sent()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mSent;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mTypes;
    int mRead = 0;
    int mSent = 0;
    int mLost = 0;
};
} // namespace channeltest
