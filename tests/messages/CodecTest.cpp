/*
 * Runs the message codec end to end: payloads are encoded, cut into chunks and fed back in, and
 * the resulting message types, contents and debug log lines are compared. The fixture selects
 * framed mode (protocol 1), where flags, escapes and a CRC protect a payload; some tests switch to
 * line mode (protocol 0), where CR LF ends it. The codec is one shared instance that holds
 * unfinished input in a slot per thread, so mode and slot are reset around each test. Later tests
 * put several threads on those slots, partly through a worker that keeps its thread alive between
 * steps.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "CodecTestSupport.h"
#include "messages/RemoteTachoTransferMessages.h"

using namespace codec_test;

namespace
{
const char* const UNPARSED = "Message could not be parsed";

class Codec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The codec outlives a single test, so a mode or half a message left behind would leak
        // into the next one. The same reset runs in TearDown, where GetInstance also supplies a
        // codec again after a test that destroyed it.
        CMessageFactory::GetInstance()->SetCommunicationProtocol(1);
        CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    }
    void TearDown() override
    {
        CMessageFactory::GetInstance()->SetCommunicationProtocol(1);
        CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    }
};

// A transfer-data reply carrying the given block bytes.
Bytes TransferReply(int counter, const Bytes& data)
{
    // The counter goes out low byte first: 0x7D7E becomes 7E 7D. The fixed 2 follows, and the
    // block starts at payload index 7.
    return Concat({B("$S,v"), Bytes{static_cast<unsigned char>(counter), static_cast<unsigned char>(counter >> 8), 2},
        data});
}

Bytes BlockOf(const CMessage* message)
{
    // The cast gives null for any other reply type as well as for a null message. The result is
    // then an empty block, so a comparison with a non-empty one fails instead of crashing.
    auto* reply = dynamic_cast<CTransferDataResponse*>(const_cast<CMessage*>(message));
    if (!reply)
        return {};
    return Bytes(reply->GetData(), reply->GetData() + reply->GetDataLength());
}
} // namespace

TEST_F(Codec, FrameRoundTripKeepsFlagAndEscapeBytes)
{
    QuietDebug quiet;
    // The blocks and counters contain the flag 7E and the escape 7D, so escaping is needed in the
    // header as well as in the data. An empty block is valid too.
    for (const Bytes& block : {Bytes{0x7E}, Bytes{0x7D}, Bytes{0x7D, 0x5E, 0x7E, 0x7E, 0x00, 0x7D}, Bytes{}})
    {
        for (int counter : {1, 0x7E, 0x7D7E})
        {
            Decoded decoded = FeedChunks({Encode(TransferReply(counter, block))});
            ASSERT_EQ(decoded.messages.size(), 1u);
            auto* reply = dynamic_cast<CTransferDataResponse*>(decoded.messages[0].get());
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->GetCounter(), counter);
            EXPECT_EQ(BlockOf(reply), block);
        }
    }
}

TEST_F(Codec, UnescapingIsTraced)
{
    CDebugCapture capture;
    // $S,v 01 00 02, then the block 7E 7D: they sit at payload indexes 7 and 8.
    FeedChunks({Encode(TransferReply(1, Bytes{0x7E, 0x7D}))});
    // The index counts bytes after unescaping. In the escaped stream the second pair starts at
    // payload offset 9, because 7E has already grown to 7D 5E, yet it is reported as index 8.
    EXPECT_TRUE(capture.Contains("Un-ESCAPING 7D-5E on index 7\n"));
    EXPECT_TRUE(capture.Contains("Un-ESCAPING 7D-5D on index 8\n"));
}

TEST_F(Codec, FrameRoundTripWithFlagsInTheCrc)
{
    QuietDebug quiet;
    int found = 0;
    // The payload has no 7E or 7D of its own, so only the CRC can need escaping. Varying the
    // digits varies the CRC until five such frames have turned up.
    for (int i = 0; i < 3000 && found < 5; ++i)
    {
        Bytes payload = TransferReply(1, B(std::to_string(i)));
        Bytes frame = Encode(payload);
        // Two flags and two CRC bytes make 4 extra bytes; a longer frame means that a CRC byte was
        // escaped.
        if (frame.size() == payload.size() + 4)
            continue; // nothing escaped
        ++found;
        Decoded decoded = FeedChunks({frame});
        ASSERT_EQ(decoded.messages.size(), 1u) << i;
        EXPECT_EQ(BlockOf(decoded.messages[0].get()), B(std::to_string(i)));
    }
    // Guards against passing without having tested an escaped CRC at all.
    EXPECT_EQ(found, 5);
}

TEST_F(Codec, LineRoundTrip)
{
    QuietDebug quiet;
    CMessageFactory::GetInstance()->SetCommunicationProtocol(0);
    // CR and LF both occur in the block, but the 00 between them keeps them from forming a line
    // end.
    Bytes block{0x7E, 0x7D, 0x0D, 0x00, 0x0A};
    Decoded decoded = FeedChunks({Encode(TransferReply(9, block), 0)});
    ASSERT_EQ(decoded.messages.size(), 1u);
    EXPECT_EQ(BlockOf(decoded.messages[0].get()), block);
}

TEST_F(Codec, SampleFrameDecodesWholeAndSplitAnywhere)
{
    QuietDebug quiet;
    Bytes frame = Encode(B(Sample()));
    // Pins the two CRC bytes, their order and the closing flag, so an encoder and a decoder that
    // changed together would still be noticed.
    ASSERT_EQ(Bytes(frame.end() - 3, frame.end()), (Bytes{0x04, 0x38, 0x7E}));
    // A failed ASSERT leaves only this lambda, so the remaining cuts are still tried and the text
    // names the failing one.
    auto expectOne = [](const Decoded& decoded, const std::string& where) {
        ASSERT_EQ(decoded.Types(), std::vector<std::string>{"Fms1Message"}) << where;
    };
    expectOne(FeedChunks({frame}), "whole");
    const size_t n = frame.size();
    // Cuts run from 1 to n - 1, so no piece is empty. Each round must use up its whole frame, or
    // the held bytes would spoil the next round.
    for (size_t i = 1; i < n; ++i)
    {
        expectOne(FeedChunks({Bytes(frame.begin(), frame.begin() + i), Bytes(frame.begin() + i, frame.end())}),
            "cut at " + std::to_string(i));
        for (size_t j = i + 1; j < n; ++j)
        {
            expectOne(FeedChunks({Bytes(frame.begin(), frame.begin() + i), Bytes(frame.begin() + i, frame.begin() + j),
                          Bytes(frame.begin() + j, frame.end())}),
                "cuts at " + std::to_string(i) + " and " + std::to_string(j));
        }
    }
}

TEST_F(Codec, MergeIsLogged)
{
    Bytes frame = Encode(B("$P"));
    CDebugCapture capture;
    // The first chunk is just 7E 24, the opening flag and the "$", which is why a length of 2 is
    // expected in the log.
    Decoded decoded = FeedChunks({Bytes(frame.begin(), frame.begin() + 2), Bytes(frame.begin() + 2, frame.end())});
    ASSERT_EQ(decoded.messages.size(), 1u);
    EXPECT_TRUE(capture.Contains("CMessageFactory::CreateMessagesFromStream\n"));
    EXPECT_TRUE(capture.Contains("length = 2\n"));
    EXPECT_TRUE(capture.Contains("MERGE HAPPENED: \x7E$ and "));
    // The merged dump starts with the payload, 24 50 for "$P"; the opening flag is not part of it.
    EXPECT_TRUE(capture.Contains("Raw HEX bytes merged: 2450"));
    // The number tells which path delivered the message: 1 for a frame completed by a merge, 2 for
    // a frame found whole in one chunk.
    EXPECT_TRUE(capture.Contains("push back message - 1"));
    capture.Clear();
    FeedChunks({frame});
    EXPECT_TRUE(capture.Contains("push back message - 2"));
    EXPECT_FALSE(capture.Contains("MERGE"));
}

TEST_F(Codec, SeveralFramesInOneChunkComeInOrder)
{
    QuietDebug quiet;
    Decoded decoded = FeedChunks({Concat({Encode(B("$P")), Encode(B(Sample())), Encode(B("$check,COM OK"))})});
    EXPECT_EQ(decoded.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "Fms1Message", "Com-OK"}));
}

TEST_F(Codec, DamagedFramesVanishWithoutALogLine)
{
    Bytes good = Encode(B(Sample()));
    Bytes swapped = good;
    // The two bytes before the closing flag are the CRC, so 04 38 becomes 38 04 while the payload
    // stays intact.
    std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]);
    Bytes bitFlip = good;
    bitFlip[5] ^= 0x01;
    // Besides a wrong CRC, the rows cover content too short to hold one and escapes that cannot be
    // resolved: 7D right before the closing flag, and 7D followed by something other than 5E or
    // 5D.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"two flags", Bytes{0x7E, 0x7E}},
        {"swapped CRC bytes", swapped},
        {"changed payload", bitFlip},
        {"one content byte", Bytes{0x7E, 0x24, 0x7E}},
        {"escape as last content byte", Bytes{0x7E, 0x24, 0x50, 0xAA, 0x7D, 0x7E}},
        {"escape before another byte", Bytes{0x7E, 0x24, 0x7D, 0x41, 0x50, 0xAA, 0x7E}},
    };
    for (const auto& [name, bytes] : cases)
    {
        CDebugCapture capture;
        Decoded decoded = FeedChunks({bytes});
        EXPECT_TRUE(decoded.messages.empty()) << name;
        // Damage is dropped silently. The log line is kept for frames that arrive intact but carry
        // a payload nobody recognises.
        EXPECT_FALSE(capture.Contains(UNPARSED)) << name;
        // The stream goes on with the next frame.
        EXPECT_EQ(FeedChunks({good}).messages.size(), 1u) << name;
    }
}

TEST_F(Codec, EmptyChunkKeepsTheHeldBytes)
{
    QuietDebug quiet;
    Bytes frame = Encode(B("$P"));
    Decoded decoded;
    Feed(decoded, Bytes(frame.begin(), frame.begin() + 3));
    // An empty chunk must neither finish nor discard the three bytes held so far.
    Feed(decoded, {});
    EXPECT_TRUE(decoded.messages.empty());
    Feed(decoded, Bytes(frame.begin() + 3, frame.end()));
    EXPECT_EQ(decoded.messages.size(), 1u);
}

TEST_F(Codec, BytesAfterAClosingFlagAreNotHeld)
{
    QuietDebug quiet;
    // Without discarding "xy" and "zz", the second frame's opening flag would close them.
    Decoded decoded = FeedChunks({Concat({Encode(B("$P")), B("xy")}), Concat({B("zz"), Encode(B(Sample()))})});
    EXPECT_EQ(decoded.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "Fms1Message"}));
}

TEST_F(Codec, StreamJoinedMidFrameResynchronises)
{
    QuietDebug quiet;
    // The tail of a frame whose start was never seen, then whole frames.
    Bytes first = Encode(B(Sample()));
    // After the lost frame's remaining bytes comes its closing flag, which looks like an opening
    // one, and the real opening flag follows at once. That second flag must still start a frame,
    // or "$P" would be lost as well.
    Decoded decoded = FeedChunks({Concat({Bytes(first.begin() + 10, first.end()), Encode(B("$P"))})});
    EXPECT_EQ(decoded.Types(), std::vector<std::string>{"RequestPendingOnTacho"});
}

TEST_F(Codec, OversizeFrameIsDroppedAndReadingResynchronises)
{
    QuietDebug quiet;
    // 600 bytes without a flag, so nothing inside them can end the frame.
    Bytes endless(600, 0x41);
    Bytes good = Encode(B("$P"));
    // Spread over chunks...
    Decoded spread = FeedChunks({Concat({Bytes{0x7E}, endless}), endless, Concat({endless, good})});
    EXPECT_EQ(spread.Types(), std::vector<std::string>{"RequestPendingOnTacho"});
    // ...and in one chunk larger than a slot.
    Decoded single = FeedChunks({Concat({Bytes{0x7E}, endless, endless, Bytes{0x7E}, good, good})});
    // Here the oversize frame has a closing flag of its own, directly followed by the opening flag
    // of the next frame. Neither of the two good frames may be lost.
    EXPECT_EQ(single.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "RequestPendingOnTacho"}));
}

TEST_F(Codec, UnparsablePayloadsAreLoggedWithTheirLabel)
{
    // The label shows how far recognition got before it gave up: "$FMS1x,1" is reported as
    // "$FMS1", while "$FMSx,1" gets only as far as "$FMS". Payloads that contain a zero byte need
    // an explicit length, since a literal would end there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "message empty"},
        {"X1", "unknown message (non-$)"},
        {"$", "unknown message ($)"},
        {"$Z1", "unknown message ($x)"},
        {"$Qx", "unknown message ($x)"},
        {"$FMS", "$F"},
        {"$FMSx,1", "$FMS"},
        {"$FMS1x,1", "$FMS1"},
        {"$FMS12x,1", "$FMS12"},
        {"$FMS2x,1", "$FMS2"},
        {"$FMSConfiX", "$FMSConfig"},
        {"$FMSTriggerX", "$FMSTriggers"},
        {"$check,COM ERR", "$c"},
        {"$Calibration;", "$C"},
        {"$GZ;1", "$G"},
        {"$Version:1", "$V"},
        {"$ExtendedVersion:", "$E"},
        {"$S", "$S"},
        {"$S,", "$S,"},
        {"$Sx", "$S?"},
        {std::string("$S,q\x01\x01\x80", 7), "Positive response"},
        {std::string("$S,q\x01\x01\x80\x03", 8), "Unknown positive response type"},
        {std::string("$S,q\x01\x01\x81\x02", 8), "VUReady"},
        {std::string("$S,q\x01\x02\x80\x06", 8), "VUAuthenticatinoSucceeded"},
        {std::string("$S,u\x10\x00", 6), "RequestUploadResponse"},
        {std::string("$S,u\x10", 5), "RequestUploadResponse"},
        {std::string("$S,v\x01\x00", 6), "TransferDataResponse"},
        {"$S,\x7F", "$S,negResp"},
        {"$S,\x7F\x31", "$S,negAuthResp"},
        {"$S,\x7F\x35", "$S,negDownResp"},
        {"$S,\x7F\x36", "$S,negTransferDataResp"},
        {"$S,\x7F\x37", "$S,negTransferExit"},
        {"$S,\x7F\x40", "$S,negative response"},
        {"$S,x", "unknown tacho message"},
        {"$Qv", "$Qv"},
        {"$QvX", "QV?"},
        {"$QvTh2,1", "$QvT"},
        {"$QvDiag2,1", "$QvD"},
        {"$T", "$T"},
        {"$TF", "$TF"},
        {"$TFX", "$TF"},
        {"$TFU", "$TFU"},
        {"$TFUX", "$TF?"},
        {"$TFUALX,1", "$TFUA"},
        {"$TFUConfig,0", "$TFUC"},
        {"$TrailerXX,", "$Tr"},
        {"$Tx", "$T?"},
    };
    for (const auto& [payload, label] : cases)
    {
        // A new capture per row keeps an earlier row's line from satisfying this one.
        CDebugCapture capture;
        Decoded decoded = FeedChunks({Encode(B(payload))});
        EXPECT_TRUE(decoded.messages.empty()) << label;
        // The log prints the payload as text that ends at the first zero byte, so the expected
        // text is cut there too. Without a zero byte, find gives npos and the whole payload is
        // used.
        std::string text = payload.substr(0, payload.find('\0'));
        EXPECT_TRUE(capture.Contains("!!!!!!!!! Message could not be parsed (" + label + "): " + text + " !!!!!!!!!\n"))
            << label << "\n" << capture.Text();
    }
}

TEST_F(Codec, UnparsablePayloadIsAlsoLoggedInHex)
{
    CDebugCapture capture;
    // The text form stops at the zero byte and shows "$Z"; the hex line still shows all four
    // bytes, 24 5A 00 AB.
    FeedChunks({Encode(Bytes{'$', 'Z', 0x00, 0xAB})});
    EXPECT_TRUE(capture.Contains("!!!!!!!!! Message could not be parsed (unknown message ($x)): $Z !!!!!!!!!\n"));
    EXPECT_TRUE(capture.Contains("\n245A00AB\n"));
}

TEST_F(Codec, EachReplyIsRecognised)
{
    QuietDebug quiet;
    // In the "$S,q" rows the byte after 80 selects the reply type, for example 02 for VuReady and
    // 06 for RemAuthSuc. Some replies are accepted without any fields, such as "$FMS1", and "$P"
    // is recognised whatever follows it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Sample(), "Fms1Message"},
        {"$FMS1", "Fms1Message"},
        {"$FMS12,T1,1", "Fms12Message"},
        {"$FMS2,a,b", "Fms2Message"},
        {"$FMS3,1", "Fms3Message"},
        {"$FMS4,1", "Fms4Message"},
        {"$FMS6,1.5", "Fms6Message"},
        {"$FMS7,1", "Fms7Message"},
        {"$FMS8,1", "Fms8Message"},
        {"$FMSConfig,1", "FMS-config-response"},
        {"$FMSTriggers,1", "FMS-triggers-response"},
        {"$check,COM OK", "Com-OK"},
        {"$check,COM", "Com-OK"},
        {"$Calibration,a,b", "Calibration"},
        {"$GZ,1,2", "GreenZone"},
        {"$Version=1.2", "Version"},
        {"$ExtendedVersion,a,1", "Extended-Version"},
        {std::string("$S,q\x01\x01\x80\x02", 8), "VuReady"},
        {std::string("$S,q\x01\x01\x80\x04\x00\xA4", 10), "VuToComCardDdata"},
        {std::string("$S,q\x01\x01\x80\x06", 8), "RemAuthSuc"},
        {std::string("$S,q\x01\x01\x80\x08", 8), "RemDownAccessGranted"},
        {std::string("$S,q\x01\x01\x80\x0A", 8), "RemAuthClosed"},
        {std::string("$S,q\x01\x01\x80\x0C", 8), "ApduErr"},
        {std::string("$S,q\x01\x01\x80\x0E", 8), "AuthErr"},
        {std::string("$S,q\x01\x01\x80\x10", 8), "TooManyAuthErrors"},
        {std::string("$S,u\x10\xFF", 6), "RequestUploadResponse"},
        {std::string("$S,v\x01\x00\x02", 7), "TransferDataResponse"},
        {"$S,\x7F\x31\x22", "NegAuthRespVuToRc"},
        {"$S,\x7F\x35\x22", "NegDownloadRespVuToRc"},
        {"$S,\x7F\x36\x71", "NegTransferDataRespVuToRc"},
        {"$S,\x7F\x37\x22", "NegTransferExitRespVuToRc"},
        {"$QvTh1,1,2", "Thresholds"},
        {"$QvDiag1,1", "Diagnostics"},
        {"$TrailerID,T-1", "TrailerID"},
        {"$TFUALL,1.5", "TFU"},
        {"$TFUConfig,1", "TFUconfig-response"},
        {"$P", "RequestPendingOnTacho"},
        {"$Pxyz", "RequestPendingOnTacho"},
    };
    for (const auto& [payload, type] : cases)
        EXPECT_EQ(FeedChunks({Encode(B(payload))}).Types(), std::vector<std::string>{type}) << payload;
}

TEST_F(Codec, LineModeSplits)
{
    QuietDebug quiet;
    CMessageFactory::GetInstance()->SetCommunicationProtocol(0);
    const Bytes line = B("$check,COM OK\r\n");
    const std::vector<std::string> one{"Com-OK"};
    EXPECT_EQ(FeedChunks({line}).Types(), one);
    EXPECT_EQ(FeedChunks({B("$check,C"), B("OM OK\r\n")}).Types(), one);
    // The cut falls between CR and LF, so the line end can only be seen by joining the two chunks.
    EXPECT_EQ(FeedChunks({B("$check,COM OK\r"), B("\n")}).Types(), one);
    // Unlike in framed mode, bytes after a finished line are kept: "$GZ,1" waits for ",2" and its
    // line end.
    EXPECT_EQ(FeedChunks({B("$check"), B(",COM OK\r\n$P\r\n$GZ,1"), B(",2\r\n")}).Types(),
        (std::vector<std::string>{"Com-OK", "RequestPendingOnTacho", "GreenZone"}));
    // An LF without its CR is an ordinary byte; an empty line gives nothing.
    EXPECT_EQ(FeedChunks({B("\r\n$Version=1\n2\r\n")}).Types(), std::vector<std::string>{"Version"});
}

TEST_F(Codec, LineModeTraces)
{
    CMessageFactory::GetInstance()->SetCommunicationProtocol(0);
    CDebugCapture capture;
    FeedChunks({B("$P\r"), B("\n")});
    // The first line feed at the end belongs to the merged line, the second to the log entry.
    EXPECT_TRUE(capture.Contains("MERGE HAPPENED: $P\r and \n become $P\r\n\n"));
    EXPECT_TRUE(capture.Contains("push back message - 0.2"));
    FeedChunks({B("$"), B("P\r\n")});
    // The line feed is needed here, because "0" alone would also match the "0.2" logged earlier.
    // The suffixes mark the paths: 0.2 for a CR LF split between chunks, 0 for a line completed by
    // a merge and 0.1 for a line within one chunk.
    EXPECT_TRUE(capture.Contains("push back message - 0\n"));
    FeedChunks({B("$P\r\n")});
    EXPECT_TRUE(capture.Contains("push back message - 0.1"));
}

TEST_F(Codec, OversizeLineIsDroppedUntilTheNextLineEnd)
{
    QuietDebug quiet;
    CMessageFactory::GetInstance()->SetCommunicationProtocol(0);
    Bytes endless(700, 'A');
    // The long line starts with "$P", so cutting it short instead of dropping it would yield a
    // second RequestPendingOnTacho. Its CR LF is also split between chunks and must still end the
    // dropping.
    Decoded decoded = FeedChunks({Concat({B("$P"), endless}), Concat({endless, B("\r")}), B("\n$P\r\n")});
    EXPECT_EQ(decoded.Types(), std::vector<std::string>{"RequestPendingOnTacho"});
}

namespace
{
// A thread that runs the tasks it is given, one at a time, and stays alive
// (with its id) until it is destroyed.
class Worker
{
public:
    // The thread starts in the initialiser and uses the lock, the condition and the flag at once,
    // so mThread has to stay the last member: members are built in order of declaration.
    Worker() : mThread([this] { Loop(); }) {}
    ~Worker()
    {
        // An empty task is the signal to stop. Run returns once the loop has taken it, and the
        // join then waits for the thread to end.
        Run(nullptr);
        mThread.join();
    }
    // Blocks until the task has finished. Tasks may therefore refer to the caller's local
    // variables, and steps given to different workers happen strictly one after another.
    void Run(std::function<void()> task)
    {
        std::unique_lock<std::mutex> lock(mLock);
        mTask = std::move(task);
        mHasTask = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return !mHasTask; });
    }

private:
    void Loop()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mLock);
            // Both sides wait on the same condition variable, each with its own predicate, so a
            // wake-up meant for the other side does no harm.
            mChanged.wait(lock, [this] { return mHasTask; });
            std::function<void()> task = std::move(mTask);
            // The task runs without the lock held; mHasTask stays true meanwhile, which keeps Run
            // waiting.
            lock.unlock();
            if (task)
                task();
            lock.lock();
            // Cleared only after the task has run, and also for the empty task, since the
            // destructor would otherwise wait for ever in Run.
            mHasTask = false;
            mChanged.notify_all();
            if (!task)
                return;
        }
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::function<void()> mTask;
    bool mHasTask = false;
    std::thread mThread;
};
} // namespace

// A fresh codec, so slot assignment starts at 0, and a frame cut in two.
struct SplitFrame
{
    Bytes frame;
    Bytes head;
    Bytes tail;
};

SplitFrame FreshCodecAndSplitFrame()
{
    // Discards the shared codec together with its slots, so no other thread may be using it at
    // this point. The new instance needs its mode set again.
    CMessageFactory::Destroy();
    CMessageFactory::GetInstance()->SetCommunicationProtocol(1);
    Bytes frame = Encode(B("$P"));
    return {frame, Bytes(frame.begin(), frame.begin() + 2), Bytes(frame.begin() + 2, frame.end())};
}

TEST_F(Codec, EleventhThreadTakesOverTheOldestSlot)
{
    QuietDebug quiet;
    const auto [frame, head, tail] = FreshCodecAndSplitFrame();

    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 11; ++i)
        workers.push_back(std::make_unique<Worker>());
    std::vector<size_t> decoded(11, 0);
    auto feed = [&](int worker, const Bytes& chunk) {
        // The worker index is captured by value. The result can be written without a lock of its
        // own because Run hands over through the mutex before the caller goes on.
        workers[worker]->Run([&, worker] {
            Decoded result = FeedChunks({chunk});
            decoded[worker] += result.messages.size();
        });
    };
    // Threads 0 to 9 take slots 0 to 9; thread 10 takes slot 0 and thread 0's frame is lost.
    for (int i = 0; i < 11; ++i)
        feed(i, head);
    // Threads 10 and 9 still own the slots that hold their first halves, so each completes one
    // message.
    feed(10, tail);
    feed(9, tail);
    // Thread 0 now claims slot 1, so thread 1's frame is lost; thread 1 then
    // claims slot 2, and so on.
    feed(0, tail);
    feed(1, tail);
    feed(2, tail);
    EXPECT_EQ(decoded, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    // The threads are ended before the codec they worked with is destroyed.
    workers.clear();
    CMessageFactory::Destroy();
}

TEST_F(Codec, ThreadsThatGiveTheirSlotsBackNeverTakeALiveThreadsSlot)
{
    QuietDebug quiet;
    const auto [frame, head, tail] = FreshCodecAndSplitFrame();

    // Nine threads hold half a frame while thirty others come and go.
    std::vector<std::unique_ptr<Worker>> live;
    std::vector<size_t> decoded(9, 0);
    for (int i = 0; i < 9; ++i)
    {
        live.push_back(std::make_unique<Worker>());
        // Each live thread now holds 7E 24 in a slot of its own, which leaves one of the ten slots
        // free.
        live[i]->Run([&] { FeedChunks({head}); });
    }
    for (int i = 0; i < 30; ++i)
    {
        std::thread passing([&] {
            FeedChunks({frame});
            // Has to be called by the passing thread itself, as it gives back the slot of the
            // calling thread. Without it the free slot would stay taken and the next newcomer
            // would push out a live thread.
            CMessageFactory::GetInstance()->ReleaseCurrentThreadSlot();
        });
        // Joining before the next round means that only one passing thread at a time needs the
        // free slot.
        passing.join();
    }
    for (int i = 0; i < 9; ++i)
        live[i]->Run([&, i] { decoded[i] = FeedChunks({tail}).messages.size(); });
    // Every live thread must still complete its frame, which shows that none of the nine slots was
    // reassigned.
    EXPECT_EQ(decoded, std::vector<size_t>(9, 1));
    live.clear();
    CMessageFactory::Destroy();
}

TEST_F(Codec, ResetSlotForgetsTheHeldFrame)
{
    QuietDebug quiet;
    Bytes frame = Encode(B("$P"));
    Bytes head(frame.begin(), frame.begin() + 3);
    Bytes tail(frame.begin() + 3, frame.end());
    Decoded decoded;
    Feed(decoded, head);
    // With the first three bytes forgotten, the tail has no beginning and must not produce a
    // message.
    CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
    Feed(decoded, tail);
    EXPECT_TRUE(decoded.messages.empty());
}

TEST_F(Codec, ThreadsDecodeTheirOwnStreamsAtOnce)
{
    QuietDebug quiet;
    const int threads = 4;
    const int frames = 60;
    // Each thread writes only its own element, so the counts need no lock.
    std::vector<int> counts(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
    {
        running.emplace_back([&, t] {
            CMessageFactory::GetInstance()->ResetCurrentThreadSlot();
            Bytes stream;
            // The fill bytes are 7C, 7D, 7E and 7F for the four threads. In the streams of threads
            // 1 and 2 every block byte is therefore escaped, which makes it likely that a chunk
            // ends in the middle of an escape pair.
            for (int i = 0; i < frames; ++i)
                stream = Concat({stream, Encode(TransferReply(i, Bytes(100, static_cast<unsigned char>(0x7C + t))))});
            Decoded decoded;
            // Odd chunk sizes so that frames are cut at different places on every thread.
            size_t step = 37 + 11 * t;
            // The steps are 37, 48, 59 and 70 bytes; the minimum shortens the last chunk to what
            // is left.
            for (size_t at = 0; at < stream.size(); at += step)
                Feed(decoded, Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + step)));
            for (size_t i = 0; i < decoded.messages.size(); ++i)
            {
                auto* reply = dynamic_cast<CTransferDataResponse*>(decoded.messages[i].get());
                // The counter has to equal the position in the result, so a lost, repeated or
                // reordered frame lowers the count, as does a block from another thread's stream.
                if (reply && reply->GetCounter() == static_cast<int>(i) &&
                    BlockOf(reply) == Bytes(100, static_cast<unsigned char>(0x7C + t)))
                    ++counts[t];
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    EXPECT_EQ(counts, std::vector<int>(threads, frames));
}

TEST_F(Codec, ConcurrentFirstCallsMakeOneCodec)
{
    // Without a codec in place, the threads below compete to create it. Each stores the pointer it
    // got in its own element, and all of them must be equal.
    CMessageFactory::Destroy();
    std::vector<CMessageFactory*> seen(8, nullptr);
    std::vector<std::thread> running;
    for (size_t i = 0; i < seen.size(); ++i)
        running.emplace_back([&, i] { seen[i] = CMessageFactory::GetInstance(); });
    for (std::thread& thread : running)
        thread.join();
    for (CMessageFactory* instance : seen)
        EXPECT_EQ(instance, seen[0]);
}
