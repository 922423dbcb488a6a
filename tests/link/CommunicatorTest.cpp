/*
 * Checks how CCommunicator registers and calls listeners, which bytes it builds in line and frame
 * mode, and how CMessageQueue orders messages and waits for them. LoopChannel keeps what it sends
 * in memory, and several Journal listeners write into one shared vector, so a single comparison
 * shows the order across them. The threaded tests send from within a callback or hold one open to
 * see how delivery and registration lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/CCommunicator.h"
#include "link/CFeatureProtocol.h"
#include "messages/CMessage.h"
#include "link/CMessageQueue.h"
#include "platform/DebugOutput.h"

namespace
{
// A channel that records what it sends and raises the raw-bytes notification as
// the real ones do.
class LoopChannel : public CCommunicator
{
public:
    void Send_Message(CMessage* message) override
    {
        unsigned char* bytes = nullptr;
        int length = 0;
        GetBytesToSend(message, bytes, length);
        // The pointer stays null when there was nothing to encode, and the entry is then an empty
        // string.
        sent.emplace_back(reinterpret_cast<char*>(bytes), bytes ? length : 0);
        // Listeners get the buffer itself, so it may be freed only after they have returned.
        NotifyListenersRawBytesSent(reinterpret_cast<char*>(bytes), length);
        delete[] bytes;
    }
    CMessage* Receive_Message() override { return nullptr; }
    using CCommunicator::GetBytesToSend;
    using CCommunicator::GetMessageBytes;
    std::vector<std::string> sent;
};

// Records into a shared journal; may answer every message on its channel.
class Journal : public CFeatureProtocol
{
public:
    // Constructing a Journal does not register it; the test does that with AddListener. The shared
    // vector is held by reference and must outlive the listener.
    Journal(CCommunicator* channel, std::string name, std::vector<std::string>& journal, bool answer = false)
        : CFeatureProtocol(channel), mName(std::move(name)), mJournal(journal), mAnswer(answer)
    {
    }
    void OnMessageReceived(CMessage* message) override
    {
        mJournal.push_back(mName + ":" + message->GetType());
        // The answer goes out while the delivery is still running, and sending notifies the
        // listeners again on the same thread.
        if (mAnswer)
        {
            CMessage reply;
            reply.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
            mCommunicator->Send_Message(&reply);
        }
    }
    void OnRawBytesSent(char*, int count) override { mJournal.push_back(mName + ":sent " + std::to_string(count)); }

private:
    std::string mName;
    std::vector<std::string>& mJournal;
    bool mAnswer;
};

// The caller owns the result until it hands it to a queue.
CMessage* Payload(const std::string& text)
{
    auto* message = new CMessage();
    message->AddBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return message;
}
} // namespace

TEST(Communicator, ListenersHearEveryMessageInRegistrationOrder)
{
    LoopChannel channel;
    std::vector<std::string> journal;
    Journal first(&channel, "first", journal);
    Journal second(&channel, "second", journal);
    CMessage message;

    channel.NotifyListeners(&message); // nobody registered: nothing happens
    EXPECT_TRUE(journal.empty());

    channel.AddListener(&first);
    channel.AddListener(&second);
    channel.AddListener(&first); // twice: heard twice
    channel.NotifyListeners(&message);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:Message", "second:Message", "first:Message"}));

    journal.clear();
    channel.RemoveListener(&first); // removes both entries
    channel.RemoveListener(&first); // not registered any more: no change
    channel.NotifyListeners(&message);
    // Journal uses only the count, so no bytes are needed.
    channel.NotifyListenersRawBytesSent(nullptr, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"second:Message", "second:sent 3"}));
}

// NotifyListeners calls the journal, which sends, which notifies again. The listener lock must
// therefore let the thread that holds it in a second time.
TEST(Communicator, ListenerSendingFromItsCallbackDoesNotDeadlock)
{
    LoopChannel channel;
    channel.SetCommunicationProtocol(CCommunicator::FRAME_PROTOCOL);
    std::vector<std::string> journal;
    Journal answering(&channel, "answering", journal, true);
    channel.AddListener(&answering);
    CMessage message;
    // From another thread too, so a wrongly plain lock would hang, not abort.
    std::thread deliver([&] { channel.NotifyListeners(&message); });
    deliver.join();
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(journal.size(), 2u);
    // Only the start is compared, because the number after it depends on the framing of the reply.
    EXPECT_EQ(journal[1].rfind("answering:sent ", 0), 0u);
}

// A delivery is held open inside a callback while another thread adds a listener. The addition may
// finish only once the delivery has, so the list cannot change under the loop that walks it.
TEST(Communicator, RegistrationWaitsForADeliveryInProgress)
{
    LoopChannel channel;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> registered{false};
    struct Blocking : CCommunicatorListener
    {
        std::atomic<bool>* inside;
        std::atomic<bool>* release;
        void OnMessageReceived(CMessage*) override
        {
            *inside = true;
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } blocking;
    blocking.inside = &inside;
    blocking.release = &release;
    struct Quiet : CCommunicatorListener
    {
        void OnMessageReceived(CMessage*) override {}
    } quiet;
    channel.AddListener(&blocking);
    CMessage message;
    std::thread deliver([&] { channel.NotifyListeners(&message); });
    // Only from here on is the delivery known to be in the callback; starting the other thread
    // earlier could let it register first.
    while (!inside)
        std::this_thread::yield();
    std::thread add([&] {
        channel.AddListener(&quiet);
        registered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(registered);
    // Has to precede the joins, since the callback loops until it sees this flag.
    release = true;
    deliver.join();
    add.join();
    EXPECT_TRUE(registered);
}

TEST(Communicator, BytesToSendInLineAndFrameMode)
{
    LoopChannel channel;
    // The address is a marker that is never read through, and 7 is any value other than 0, so the
    // test can tell what a null message changes: the length but not the pointer.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&channel);
    int length = 7;
    channel.GetBytesToSend(nullptr, bytes, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bytes, reinterpret_cast<unsigned char*>(&channel)); // left untouched

    CMessage message;
    // Two of the four characters, 7D and 7E, have a meaning in frame mode. Line mode sends them as
    // they are and adds CR LF, 6 bytes in all.
    message.AddBytes(reinterpret_cast<const unsigned char*>("$P}~"), 4);
    EXPECT_EQ(channel.GetCommunicationProtocol(), CCommunicator::LINE_PROTOCOL);
    channel.GetBytesToSend(&message, bytes, length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "$P}~\r\n");
    delete[] bytes;

    channel.SetCommunicationProtocol(CCommunicator::FRAME_PROTOCOL);
    channel.GetBytesToSend(&message, bytes, length);
    // Copied so that the array can be freed before the assertion below, which leaves the test when
    // it fails.
    const std::vector<unsigned char> frame(bytes, bytes + length);
    delete[] bytes;
    // Flag, payload with 7D and 7E escaped, two CRC bytes (escaped as needed), flag.
    ASSERT_GE(frame.size(), 10u);
    EXPECT_EQ(frame.front(), 0x7E);
    EXPECT_EQ(frame.back(), 0x7E);
    // An escaped byte becomes 7D followed by the byte with bit 20 flipped: 7D gives 7D 5D and 7E
    // gives 7D 5E. The payload thus grows from 4 to 6 bytes, and with two flags and two CRC bytes
    // the frame has at least 10.
    EXPECT_EQ(std::vector<unsigned char>(frame.begin() + 1, frame.begin() + 7),
              (std::vector<unsigned char>{'$', 'P', 0x7D, 0x5D, 0x7D, 0x5E}));

    unsigned char source[] = {1, 2, 3};
    unsigned char* copy = nullptr;
    channel.GetMessageBytes(source, 3, copy, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::vector<unsigned char>(copy, copy + 3), std::vector<unsigned char>(source, source + 3));
    EXPECT_NE(copy, source);
    delete[] copy;
}

TEST(MessageQueue, FirstInFirstOutAndNeverWaitsWhenEmpty)
{
    CDebugCapture log;
    CMessageQueue queue;
    EXPECT_EQ(queue.PopMessage(), nullptr);
    // A null message is logged and dropped, so a null from PopMessage can only mean an empty
    // queue.
    queue.AddMessage(nullptr);
    EXPECT_TRUE(log.Contains("CMessageQueue::AddMessage - message is null\n"));
    EXPECT_EQ(queue.PopMessage(), nullptr);

    CMessage* first = Payload("1");
    CMessage* second = Payload("2");
    queue.AddMessage(first);
    queue.AddMessage(second);
    EXPECT_TRUE(log.Contains("<<<----- Message received: Message"));
    // Popping passes ownership to the caller, who deletes the message.
    CMessage* out = queue.PopMessage();
    EXPECT_EQ(out, first);
    delete out;
    out = queue.PopMessage();
    EXPECT_EQ(out, second);
    delete out;
    EXPECT_EQ(queue.PopMessage(), nullptr);

    // A message left queued goes with the queue.
    queue.AddMessage(Payload("left"));
}

TEST(MessageQueue, WaitEndsWhenAMessageArrivesOrOnInterrupt)
{
    CDebugCapture log;
    CMessageQueue queue;
    const auto started = std::chrono::steady_clock::now();
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.AddMessage(Payload("x"));
    });
    EXPECT_TRUE(queue.WaitForMessage(5000));
    // Far below the 5000 ms timeout, so the wait was ended by the message that arrived after about
    // 20 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    producer.join();
    // Taken out so that it cannot satisfy the next wait.
    delete queue.PopMessage();

    // Comes before the wait begins, so the queue has to remember it; the wait then returns false
    // at once and does not use up its 5 seconds.
    queue.Interrupt();
    const auto interrupted = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.WaitForMessage(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::milliseconds(100));
}
