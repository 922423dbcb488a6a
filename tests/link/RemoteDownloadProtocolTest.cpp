// The download protocol against a recording channel: the request sequence,
// the repeat filter, refusals, pending notices, timeouts and file failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "model/CDriver.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "link/CRemoteDownloadProtocol.h"
#include "link/CRemoteDownloadProtocolListener.h"
#include "model/CVehicle.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "LinkTestSupport.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "TempFolder.h"

using namespace linktest;

namespace
{
class RecordingDownloadListener : public CRemoteDownloadProtocolListener, public EventLog
{
public:
    void OnDownloadCompleted() override { Add("completed"); }
    void OnDownloadStatusUpdate(std::string status) override { Add("status:" + status); }
    void OnDownloadFailed() override { Add("failed"); }
};

const std::string kUploadResponse("$S,u\x10\xFF", 6);

std::string Transfer(int counter, int trtp)
{
    return Bytes({0x24, 0x54, 0x2C, 0x36, counter & 0xFF, counter >> 8, trtp});
}

class RemoteDownloadProtocolTest : public ::testing::Test
{
protected:
    RemoteDownloadProtocolTest()
        : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()),
          mVehicle(42, "T7", "V01", "P-123", CTime::GetCurrentTime(), true, true, TACHO_AUTO_DETECT, true, CTime())
    {
    }

    std::unique_ptr<CRemoteDownloadProtocol> Make(CSchedulable* schedulable, const std::string& user = "u1")
    {
        auto protocol = std::make_unique<CRemoteDownloadProtocol>(&mChannel, schedulable, user, &mRunning);
        protocol->AddListener(&mListener);
        mChannel.AddListener(protocol.get());
        return protocol;
    }
    void Release(std::unique_ptr<CRemoteDownloadProtocol>& protocol)
    {
        mChannel.RemoveListener(protocol.get());
        protocol.reset();
    }
    void Answer(int counter, int trtp, const std::string& data)
    {
        mChannel.Deliver(Block(counter, trtp, data));
    }
    std::string Folder(const char* kind, int id) const
    {
        return mTemp.Path() + "/ZolvexTacho/Downloads/u1/" + kind + "/" + std::to_string(id);
    }

    TempFolder mTemp;
    ScopedEnv mEnv;
    CRunningFlag mRunning{true};
    RecordingChannel mChannel;
    RecordingDownloadListener mListener;
    CVehicle mVehicle;
};
} // namespace

TEST_F(RemoteDownloadProtocolTest, RunsTheUploadAndEveryTransferToCompletion)
{
    CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    EXPECT_EQ(mChannel.Last(), Bytes({0x24, 0x54, 0x2C, 0x35, 0x00, 0x44, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    EXPECT_EQ(mChannel.Last(), Transfer(1, 1));
    Answer(1, 1, std::string(251, 'o'));
    EXPECT_EQ(mChannel.Last(), Transfer(2, 1));
    Answer(2, 1, "end");
    EXPECT_EQ(mChannel.Last(), Transfer(1, 3));
    Answer(1, 3, "events");
    EXPECT_EQ(mChannel.Count(), 4u);

    EXPECT_EQ(mListener.Events(),
              (std::vector<std::string>{"status:Request upload - positive answer received", "completed"}));
    std::vector<std::string> files = ListFolder(Folder("Vehicles", 42), "STV_V01_P-123_T7_*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ReadWholeFile(Folder("Vehicles", 42) + "/" + files[0], content);
    EXPECT_EQ(content, Bytes({0x76, 1}) + std::string(251, 'o') + "end" + Bytes({0x76, 3}) + "events");
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, AskingForNothingCompletesAtTheUploadResponseWithoutAFile)
{
    CRemoteDownloadDataConfiguration configuration("0|0|0|0|0|0|0");
    auto protocol = Make(&mVehicle);
    // A block before the upload request is only logged.
    Answer(1, 1, "early");
    EXPECT_EQ(mChannel.Count(), 0u);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    EXPECT_EQ(mChannel.Count(), 1u);
    EXPECT_EQ(mListener.Events().back(), "completed");
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho"));
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, RepeatedBlocksAreDroppedButANewStepsFirstBlockIsNot)
{
    // Overview, a two-day period and both card slots.
    CRemoteDownloadDataConfiguration configuration("1|20240101120000_20240102120000|0|0|0|1|1");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));

    Answer(1, 1, std::string(251, 'o'));
    Answer(1, 1, std::string(251, 'o')); // repeat: dropped, nothing sent
    EXPECT_EQ(mChannel.Count(), 3u);
    Answer(2, 1, "o2");
    EXPECT_EQ(mChannel.Last().substr(0, 7), Transfer(1, 2));
    Answer(1, 2, "day one");
    Answer(1, 2, "day one"); // a repeat of the first day is caught too
    EXPECT_EQ(mChannel.Count(), 5u);
    Answer(1, 2, "day two"); // same counter and TRTP, other data: the next day
    EXPECT_EQ(mChannel.Last(), Transfer(1, 6) + Bytes({1}));
    Answer(1, 6, "slot one");
    EXPECT_EQ(mChannel.Last(), Transfer(1, 6) + Bytes({2}));
    Answer(1, 6, "slot two"); // the second slot's first block is written
    EXPECT_EQ(mListener.Events().back(), "completed");

    std::vector<std::string> files = ListFolder(Folder("Drivers", 42), "*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ReadWholeFile(Folder("Drivers", 42) + "/" + files[0], content);
    EXPECT_EQ(content, Bytes({0x76, 1}) + std::string(251, 'o') + "o2" + Bytes({0x76, 2}) + "day one" +
                           Bytes({0x76, 2}) + "day two" + Bytes({0x76, 6}) + "slot one" + Bytes({0x76, 6}) +
                           "slot two");
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, ALateCopyOfAStepsLastBlockIsDroppedAfterTheNextRequest)
{
    // Overview, one day of a period, events and both card slots.
    CRemoteDownloadDataConfiguration configuration("1|20240101120000_20240101120000|1|0|0|1|1");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));

    Answer(1, 1, "overview");
    ASSERT_EQ(mChannel.Last().substr(0, 7), Transfer(1, 2));
    std::size_t sent = mChannel.Count();
    Answer(1, 1, "overview"); // the copy comes after the day was asked for
    EXPECT_EQ(mChannel.Count(), sent);
    Answer(1, 2, "day");
    ASSERT_EQ(mChannel.Last(), Transfer(1, 3));
    sent = mChannel.Count();
    Answer(1, 2, "day");
    EXPECT_EQ(mChannel.Count(), sent);
    Answer(1, 3, "events");
    ASSERT_EQ(mChannel.Last(), Transfer(1, 6) + Bytes({1}));
    Answer(1, 6, "card");
    ASSERT_EQ(mChannel.Last(), Transfer(1, 6) + Bytes({2}));
    // Both slots are asked for with one TRTP: an equal answer is the second slot's.
    Answer(1, 6, "card");
    EXPECT_EQ(mListener.Events().back(), "completed");

    std::vector<std::string> files = ListFolder(Folder("Drivers", 42), "*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ReadWholeFile(Folder("Drivers", 42) + "/" + files[0], content);
    EXPECT_EQ(content, Bytes({0x76, 1}) + "overview" + Bytes({0x76, 2}) + "day" + Bytes({0x76, 3}) + "events" +
                           Bytes({0x76, 6}) + "card" + Bytes({0x76, 6}) + "card");
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, ABlockThatWasNotAskedForFailsTheDownload)
{
    struct Reply
    {
        int counter;
        int trtp;
        std::string data;
    };
    struct Case
    {
        const char* name;
        const char* type;
        std::vector<Reply> answers; // the last one was not asked for
        std::string partial;        // what the partial file holds at the end
    };
    const Case cases[] = {
        {"another counter for the first block", "1|0|0|0|0|0|0", {{7, 1, "block seven"}}, ""},
        {"a block skipped", "1|0|0|0|0|0|0", {{1, 1, std::string(251, 'o')}, {3, 1, "three"}},
         Bytes({0x76, 1}) + std::string(251, 'o')},
        {"another step's data", "1|0|1|0|0|0|0", {{1, 3, "events"}}, ""},
        {"another step's data after one", "1|0|1|0|1|0|0", {{1, 1, "overview"}, {1, 5, "technical"}},
         Bytes({0x76, 1}) + "overview"},
    };
    for (const Case& c : cases)
    {
        std::error_code ignored;
        std::filesystem::remove_all(mTemp.Path() + "/ZolvexTacho", ignored);
        mListener.Clear();
        CRemoteDownloadDataConfiguration configuration(c.type);
        auto protocol = Make(&mVehicle);
        protocol->RequestUpload(&configuration);
        mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
        for (const Reply& block : c.answers)
            Answer(block.counter, block.trtp, block.data);
        std::size_t sent = mChannel.Count();
        Release(protocol);

        EXPECT_EQ(mListener.Count("completed"), 0) << c.name;
        EXPECT_EQ(mListener.Count("failed"), 1) << c.name;
        EXPECT_EQ(mChannel.Count(), sent) << c.name;
        std::vector<std::string> partial = ListFolder(Folder("Vehicles", 42), "*.partial_ddd");
        EXPECT_EQ(ListFolder(Folder("Vehicles", 42), "*.ddd").size(), 0u) << c.name;
        if (c.partial.empty())
        {
            EXPECT_TRUE(partial.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(partial.size(), 1u) << c.name;
        std::string content;
        ReadWholeFile(Folder("Vehicles", 42) + "/" + partial[0], content);
        EXPECT_EQ(content, c.partial) << c.name;
    }
}

TEST_F(RemoteDownloadProtocolTest, ALaterGenerationsTRTPOfTheDataAskedForIsWritten)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    Answer(1, 0x21, "overview");
    EXPECT_EQ(mListener.Events().back(), "completed");
    EXPECT_EQ(ListFolder(Folder("Vehicles", 42), "*.ddd").size(), 1u);
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, RefusalsSkipAPeriodDayOrFailWithTheCodesText)
{
    struct Case
    {
        const char* type;
        std::string refusal;
        bool fails;
        const char* status;
    };
    const Case cases[] = {
        {"0|20240101120000_20240102120000|1|0|0|0|0", Bytes({0x24, 0x53, 0x2C, 0x7F, 0x36, 0x31}), false, nullptr},
        {"1|0|0|0|0|0|0", Bytes({0x24, 0x53, 0x2C, 0x7F, 0x36, 0x31}), true,
         "status:NACK (<-T), error: request out of range"},
        {"1|0|0|0|0|0|0", Bytes({0x24, 0x53, 0x2C, 0x7F, 0x35, 0x22}), true,
         "status:NACK (<-T), error: conditions not correct"},
        {"1|0|0|0|0|0|0", Bytes({0x24, 0x53, 0x2C, 0x7F, 0x36, 0x71}), true,
         "status:NACK (<-T), error: transfer data suspended"},
    };
    for (const Case& c : cases)
    {
        RecordingChannel channel;
        RecordingDownloadListener listener;
        CRemoteDownloadDataConfiguration configuration(c.type);
        CRemoteDownloadProtocol protocol(&channel, &mVehicle, "u1", &mRunning);
        protocol.AddListener(&listener);
        protocol.RequestUpload(&configuration);
        std::unique_ptr<CMessage> upload(Received<CRequestUploadResponse>(kUploadResponse));
        protocol.OnMessageReceived(upload.get());
        std::size_t sent = channel.Count();
        std::unique_ptr<CMessage> refusal(
            c.refusal[4] == 0x35
                ? static_cast<CMessage*>(Received<CNegativeDownloadResponseVUtoRC>(c.refusal))
                : static_cast<CMessage*>(Received<CNegativeTransferDataResponseVUtoRC>(c.refusal)));
        protocol.OnMessageReceived(refusal.get());
        std::vector<std::string> events = listener.Events();
        if (c.fails)
        {
            ASSERT_GE(events.size(), 2u);
            EXPECT_EQ(events[events.size() - 2], c.status);
            EXPECT_EQ(events.back(), "failed");
            EXPECT_EQ(channel.Count(), sent);
        }
        else
        {
            // The first day is skipped; the second day is asked for.
            EXPECT_EQ(channel.Count(), sent + 1);
            EXPECT_EQ(channel.Last().substr(0, 7), Transfer(1, 2));
            EXPECT_NE(channel.Last(), channel.Sent()[sent - 1]);
            EXPECT_NE(events.back(), "failed");
        }
    }
}

TEST_F(RemoteDownloadProtocolTest, PendingNoticesAreAnsweredFiftyTimesPerWait)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    for (int i = 0; i < 51; ++i)
        mChannel.Deliver(Received<CRequestPendingOnTacho>("$P"));
    std::vector<std::string> sent = mChannel.Sent();
    ASSERT_EQ(sent.size(), 51u); // the upload request and fifty resend notices
    EXPECT_EQ(sent.back(), "$R,1");

    // A reply stops the wait and resets the count.
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    mChannel.Deliver(Received<CRequestPendingOnTacho>("$P"));
    EXPECT_EQ(mChannel.Last(), "$R,1");
    EXPECT_EQ(mChannel.Count(), 53u);
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, ATimeoutFailsTheDownloadAndKeepsThePartialFile)
{
    ScopedTimings timings(5, 4);
    CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    Answer(1, 1, "overview");
    ASSERT_TRUE(mListener.WaitFor("failed", 5000));
    std::vector<std::string> events = mListener.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "status:NACK (<-T), error: TIMEOUT REACHED"), events.end());
    Release(protocol);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 42), "*.partial_ddd").size(), 1u);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 42), "*.ddd").size(), 0u);
}

TEST_F(RemoteDownloadProtocolTest, ASecondDownloadOfOnePeriodKeepsTheFirstFile)
{
    // The first with events, the second without.
    for (const char* type : {"1|20240101120000_20240101120000|1|0|0|0|0", "1|20240101120000_20240101120000|0|0|0|0|0"})
    {
        CRemoteDownloadDataConfiguration configuration(type);
        auto protocol = Make(&mVehicle);
        protocol->RequestUpload(&configuration);
        mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
        Answer(1, 1, "overview");
        Answer(1, 2, "day");
        if (type[32] == '1')
            Answer(1, 3, "events");
        EXPECT_EQ(mListener.Events().back(), "completed");
        Release(protocol);
    }
    const std::string folder = Folder("Vehicles", 42);
    EXPECT_EQ(ListFolder(folder, "*"), (std::vector<std::string>{"STV_V01_P-123_T7_20240101120000-2_20240101120000.ddd",
                                                                 "STV_V01_P-123_T7_20240101120000_20240101120000.ddd"}));
    std::string content;
    ReadWholeFile(folder + "/STV_V01_P-123_T7_20240101120000_20240101120000.ddd", content);
    EXPECT_EQ(content, Bytes({0x76, 1}) + "overview" + Bytes({0x76, 2}) + "day" + Bytes({0x76, 3}) + "events");
    ReadWholeFile(folder + "/STV_V01_P-123_T7_20240101120000-2_20240101120000.ddd", content);
    EXPECT_EQ(content, Bytes({0x76, 1}) + "overview" + Bytes({0x76, 2}) + "day");
}

TEST_F(RemoteDownloadProtocolTest, ADriverDownloadNamesTheFileAfterTheDriver)
{
    CDriver driver(9, "N", "S", "card", "42", true, CTime::GetCurrentTime(), true, true);
    CRemoteDownloadDataConfiguration configuration("0|0|0|0|0|1|0");
    auto protocol = Make(&driver);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    Answer(1, 6, "card data");
    EXPECT_EQ(mListener.Events().back(), "completed");
    std::vector<std::string> files = ListFolder(Folder("Drivers", 9), "STD__N S__*.ddd");
    EXPECT_EQ(files.size(), 1u);
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, AFileThatCannotBeWrittenFailsTheDownload)
{
    CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
    auto protocol = Make(&mVehicle, "../elsewhere");
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    std::size_t sent = mChannel.Count();
    Answer(1, 1, "overview");
    EXPECT_EQ(mListener.Events().back(), "failed");
    EXPECT_EQ(mChannel.Count(), sent);
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho/Downloads"));
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho/elsewhere"));
    Release(protocol);
}

TEST_F(RemoteDownloadProtocolTest, AStepPastTheLastBlockCounterFailsAndKeepsThePartialFile)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    auto protocol = Make(&mVehicle);
    protocol->RequestUpload(&configuration);
    mChannel.Deliver(Received<CRequestUploadResponse>(kUploadResponse));
    const std::string full(251, 'f');
    {
        // A vehicle unit that never sends a short block.
        DebugSink quiet = SetDebugSink([](const std::string&) {});
        for (int counter = 1; counter <= 65535 && mListener.Count("failed") == 0; ++counter)
            Answer(counter, 1, full);
        SetDebugSink(std::move(quiet));
    }
    EXPECT_EQ(mChannel.Last(), Transfer(65535, 1));
    EXPECT_EQ(mListener.Events().back(), "failed");
    EXPECT_EQ(mListener.Count("status:More than 65535 blocks for one step -> Stop"), 1);
    std::vector<std::string> partial = ListFolder(Folder("Vehicles", 42), "*.partial_ddd");
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(Folder("Vehicles", 42) + "/" + partial[0]), 2u + 65535u * 251u);
    EXPECT_EQ(ListFolder(Folder("Vehicles", 42), "*.ddd").size(), 0u);
    Release(protocol);
}
