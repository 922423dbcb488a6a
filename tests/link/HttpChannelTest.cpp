// The HTTP channel against a small server on 127.0.0.1 that records every
// request and answers from the test's scenario.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"
#include "HttpServerSim.h"
#include "ScopedLinkTimings.h"
#include "base/StringHelpers.h"
#include "link/CRAPI.h"
#include "link/CRemoteCommunicator.h"
#include "link/CSerialDataHistory.h"
#include "link/CSerialDataPoller.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"

using namespace channeltest;
using Items = CSerialDataHistory::Items;

namespace
{
// The servers here are reached on the loopback directly, whatever proxy the
// environment names (the channel itself honours one, as libcurl does). Set
// before main, while no thread reads the environment.
[[maybe_unused]] const bool kLoopbackWithoutProxy = ::setenv("no_proxy", "127.0.0.1,localhost", 1) == 0;

// The space and the slash must be encoded, or the unit would split into two parts of the path.
const char* const kUnit = "unit 7/a";
const char* const kUser = "j\xC3\xB6rg&co";
// Holds the characters that would end or change a query value if sent as they are.
const char* const kPassword = "p@ss w+rd&x=1";
// The expected forms: each UTF-8 byte is encoded by itself, a space becomes %20 and not "+", and a
// real "+" becomes %2B.
const char* const kUserEncoded = "j%C3%B6rg%26co";
const char* const kPasswordEncoded = "p%40ss%20w%2Brd%26x%3D1";

SHttpReply Answer(const std::string& body, int status = 200)
{
    SHttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// A reply that misbehaves instead of answering in full. The body matters only for actions that
// send part of it, such as Truncate.
SHttpReply Act(SHttpReply::EAction action, const std::string& body = std::string())
{
    SHttpReply reply;
    reply.action = action;
    reply.body = body;
    return reply;
}

// Two lower-case digits for each byte, as the server's documents carry them: 0x7E gives "7e".
// Going through unsigned char keeps c >> 4 between 0 and 15; a negative char would index before
// the table.
std::string LowerHex(const std::string& bytes)
{
    std::string hex;
    for (unsigned char c : bytes)
    {
        static const char digits[] = "0123456789abcdef";
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return hex;
}

// Times and data go into the XML unescaped, so they must not hold characters such as "<", "&" or
// quotes.
std::string Document(const Items& items)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<serial-data>\n";
    for (const auto& [time, data] : items)
        text += "  <serial-data-item time-indicator=\"" + time + "\">\n    <data>" + data +
                "</data>\n  </serial-data-item>\n";
    return text + "</serial-data>\n";
}

// The time stands in the first unit, the only one that ParseLastActivity looks at.
std::string LastStatus(const std::string& activity)
{
    return "<?xml version=\"1.0\"?>\n<units-last-status>\n  <unit>\n    <id>7</id>\n    <last-activity>" + activity +
           "</last-activity>\n  </unit>\n</units-last-status>\n";
}

// The caller owns the client and has to delete it. Comport "2" comes back as port=2 in the
// expected requests.
CRAPI* NewClient(const std::string& server)
{
    CRAPI* api = new CRAPI(server.c_str());
    api->SetUnit(kUnit);
    api->SetUserID(kUser);
    api->SetPassword(kPassword);
    api->SetComport("2");
    return api;
}

// 400 ms for a request, so a server that never answers costs a test less than half a second.
SLinkTimings ShortRequests()
{
    SLinkTimings timings = ScopedLinkTimings::Fast();
    timings.httpRequestTimeoutMs = 400;
    return timings;
}

// Within the given seconds in either direction, the limit included; comparing with a clock that
// runs on needs this slack.
bool Near(CTime a, CTime b, std::int64_t seconds)
{
    const std::int64_t difference = (a - b).GetTimeSpan();
    return difference <= seconds && difference >= -seconds;
}
} // namespace

class HttpChannelTest : public ::testing::Test
{
protected:
    // The factory is shared by the whole program, so the protocol is set anew before each test and
    // does not depend on which test ran earlier.
    void SetUp() override { CMessageFactory::GetInstance()->SetCommunicationProtocol(1); }
    // The password, plain or encoded, in no log line.
    void TearDown() override
    {
        // Looks for the start of the password only, so a partly logged one is found too.
        EXPECT_FALSE(mLog.Contains("p@ss"));
        EXPECT_FALSE(mLog.Contains(kPasswordEncoded));
    }
    CDebugCapture mLog;
};

TEST_F(HttpChannelTest, RequestsArriveAsTheServerExpectsThemWithEveryValueEncoded)
{
    CHttpServerSim server([](const SHttpRequestRecord& request) {
        if (request.Path() == "/apiv2/units-last-status")
            return Answer(LastStatus("2013-05-31T15:51:32+02:00"));
        if (request.method == "POST")
            return Answer("stored");
        return Answer("<serial-data/>");
    });
    CRAPI* api = NewClient(server.Address());

    // Six bytes, 7E 24 52 2C 31 7E, which the request must carry as data=7E24522C317E.
    const std::string wire("\x7E$R,1\x7E", 6);
    // 0 says nothing about success: calls to a failing server return it as well.
    EXPECT_EQ(api->SendSerialData(const_cast<char*>(wire.data()), static_cast<int>(wire.size())), 0);
    EXPECT_EQ(api->ReadSerialData(CTime(2013, 5, 31, 15, 51, 2), CTime(2013, 5, 31, 15, 52, 2)), "<serial-data/>");
    // The answer ends in +02:00, yet the result is 15:51:32 as written; the offset is not applied.
    EXPECT_EQ(api->GetDeviceLastActivity(), CTime(2013, 5, 31, 15, 51, 32));
    std::string a = "a", b = "b", c = "c", d = "d", e = "e";
    // The request is sent, but the result is false and the five texts stay as they were, which the
    // next line checks by joining them.
    EXPECT_FALSE(api->GetPerson("4 2", a, b, c, d, e));
    EXPECT_EQ(a + b + c + d + e, "abcde");
    EXPECT_FALSE(api->AddPerson("", "", "", "", ""));
    EXPECT_FALSE(api->UpdatePerson("", "", "", "", ""));

    const std::string credentials = std::string("user=") + kUserEncoded + "&password=" + kPasswordEncoded;
    const std::vector<SHttpRequestRecord> requests = server.Requests();
    // Four and not six: one each for sending, reading, the last activity and GetPerson. AddPerson
    // and UpdatePerson send nothing.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target,
              "/apiv2/units/unit%207%2Fa/serial-data?port=2&data=7E24522C317E&" + credentials);
    // The data travels in the query; the POST itself has no body.
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/apiv2/units/unit%207%2Fa/serial-data?start=2013-05-31T15%3A51%3A02"
                                  "&stop=2013-05-31T15%3A52%3A02&" + credentials);
    EXPECT_EQ(requests[2].target, "/apiv2/units-last-status?" + credentials + "&ids=unit%207%2Fa");
    EXPECT_EQ(requests[3].target, "/persons/4%202?" + credentials);
    // The server reads back exactly what was given.
    const auto query = requests[1].Query();
    // The targets above fix the encoded form; this decodes it again, so a value encoded twice
    // would show up here.
    EXPECT_EQ(query.at("user"), kUser);
    EXPECT_EQ(query.at("password"), kPassword);
    EXPECT_EQ(query.at("start"), "2013-05-31T15:51:02");

    // The log shows the same target as the request, but it stops after "password=", while the user
    // stays readable.
    EXPECT_TRUE(mLog.Contains("RAPI: Posting serial data to server: /apiv2/units/unit%207%2Fa/serial-data?port=2"
                              "&data=7E24522C317E&user=j%C3%B6rg%26co&password=\n"));
    EXPECT_TRUE(mLog.Contains("Response:\n\nstored"));
    EXPECT_TRUE(mLog.Contains("Serial answer from server: <serial-data/>"));
    EXPECT_TRUE(mLog.Contains("Activity answer from server: <?xml"));
    EXPECT_TRUE(mLog.Contains("RAPI: Get person with id 4 2"));
    delete api;
}

TEST_F(HttpChannelTest, FailuresGiveEmptyAnswersAndTheCurrentTime)
{
    ScopedLinkTimings timings(ShortRequests());
    const std::string document = Document({{"2013-05-31T15:51:32+02:00", "7e2450"}});
    struct Case
    {
        const char* name;
        SHttpReply reply;
    };
    // The first two replies carry valid documents with an error status, so the client has to go by
    // the status and not by the body. The cut document must count as no answer, not as a shorter
    // one.
    const Case cases[] = {
        {"server error", Answer(document, 500)},
        {"not found", Answer(LastStatus("2013-05-31T15:51:32"), 404)},
        {"closed", Act(SHttpReply::EAction::Close)},
        {"cut short", Act(SHttpReply::EAction::Truncate, document)},
        {"never answers", Act(SHttpReply::EAction::Hang)},
    };
    for (const Case& test : cases)
    {
        CHttpServerSim server([&](const SHttpRequestRecord&) { return test.reply; });
        CRAPI* api = NewClient(server.Address());
        const auto started = Clock::now();
        EXPECT_EQ(api->ReadSerialData(CTime::GetCurrentTime(), CTime::GetCurrentTime()), "") << test.name;
        // Without a usable answer the last activity is the current time. The 2013 time in the 404
        // body must not come through.
        EXPECT_TRUE(Near(api->GetDeviceLastActivity(), CTime::GetCurrentTime(), 2)) << test.name;
        char byte = 0x7E;
        EXPECT_EQ(api->SendSerialData(&byte, 1), 0);
        // Three calls that each run into the 400 ms timeout take about 1.2 s, well below this
        // limit.
        EXPECT_LT(Elapsed(started).count(), 3000) << test.name;
        // One request for each call: a failed one is not sent again.
        EXPECT_EQ(server.Requests().size(), 3u) << test.name;
        delete api;
    }

    // No server there, or a server text that is no host: nothing, at once.
    CHttpServerSim gone(nullptr);
    // Taken while the server still runs. After Stop the address names a port on which nothing
    // listens.
    const std::string closedPort = gone.Address();
    gone.Stop();
    // Besides the closed port: an empty text, a path, a user part, a space, and ports that are
    // zero, above 65535 or no number. Each must give an empty answer and not a request to some
    // other place.
    for (const std::string& server : {closedPort, std::string(""), std::string("host/path"),
                                     std::string("user@host"), std::string("a b"), std::string("host:0"),
                                     std::string("host:99999"), std::string("host:x")})
    {
        CRAPI* api = NewClient(server);
        EXPECT_EQ(api->ReadSerialData(CTime(0), CTime(0)), "") << server;
        delete api;
    }
}

TEST_F(HttpChannelTest, CancelEndsARequestToAServerThatNeverAnswers)
{
    SLinkTimings timings = ShortRequests();
    // Thirty seconds, so only the cancel can explain an end within half a second.
    timings.httpRequestTimeoutMs = 30000;
    ScopedLinkTimings scoped(timings);
    CHttpServerSim server([](const SHttpRequestRecord&) { return Act(SHttpReply::EAction::Hang); });
    CRAPI* api = NewClient(server.Address());
    std::thread reader([api] { EXPECT_EQ(api->ReadSerialData(CTime(0), CTime(0)), ""); });
    // The request must have reached the server first; otherwise the cancel could come before it
    // and the test would not show a running request being ended.
    ASSERT_TRUE(server.WaitForRequests(1, 2000));
    const auto cancelled = Clock::now();
    api->CancelRequests();
    reader.join();
    EXPECT_LT(Elapsed(cancelled).count(), 500);
    // A cancel lasts: this later read returns at once and never reaches the server, whose count
    // stays at 1.
    EXPECT_EQ(api->ReadSerialData(CTime(0), CTime(0)), "");
    EXPECT_EQ(server.Requests().size(), 1u);
    delete api;
}

// The captures live in the fixtures, off the stack: a mutex on the stack
// looks to the thread sanitizer like any later one at the same address.
class QuietTest : public ::testing::Test
{
protected:
    CDebugCapture mLog;
};
// Adds nothing to its base; gtest names the suite after the fixture class, which lets both suites
// share the capture.
class SerialDataHistory : public QuietTest
{
};
class SerialDataPoller : public QuietTest
{
};

TEST_F(SerialDataHistory, MergeKeepsTheLatestItemsAndYieldsOnlyTheUnseen)
{
    // 'a' becomes the item with time "ta" and data "a", so each case can be written as a string
    // with one letter for each item.
    const auto item = [](char name) { return CSerialDataHistory::Item(std::string("t") + name, std::string(1, name)); };
    const auto items = [&](const std::string& names) {
        Items list;
        for (char name : names)
            list.push_back(item(name));
        return list;
    };
    struct Case
    {
        const char* name;
        std::string history, document, fresh, after;
    };
    // Merge looks in the history for the start of the new document. When everything from there on
    // agrees as far as both reach, the items beyond the history's end are new, and the history is
    // kept from that place on. With "abcd" and "cdefg" the match starts at c, "efg" is new and
    // "ab" is dropped. With "aba" and "ac" the first a fails, since b is not c, and the last a
    // matches, so only "c" is new.
    const Case cases[] = {
        {"first document", "", "abc", "abc", "abc"},
        {"empty document", "abc", "", "", "abc"},
        {"all seen before", "abcd", "cd", "", "cd"},
        {"two again and three new", "abcd", "cdefg", "efg", "cdefg"},
        {"first item unknown", "abc", "xyz", "xyz", "xyz"},
        {"older tail stays", "abcd", "bc", "", "bcd"},
        {"same document", "abc", "abc", "", "abc"},
        // The whole overlap must match; the first match that does not is skipped.
        {"overlap that does not hold", "abc", "bxyz", "bxyz", "bxyz"},
        {"repeated item", "aba", "ac", "c", "ac"},
        {"repeated pair", "abab", "abc", "c", "abc"},
    };
    for (const Case& test : cases)
    {
        CSerialDataHistory history;
        Items ignored;
        // Merging into an empty history takes over every item, which sets up the starting state.
        history.Merge(items(test.history), ignored);
        Items fresh;
        history.Merge(items(test.document), fresh);
        EXPECT_EQ(fresh, items(test.fresh)) << test.name;
        EXPECT_EQ(history.GetItems(), items(test.after)) << test.name;
    }
}

TEST_F(SerialDataHistory, DocumentsYieldTheirNewDataInOrder)
{
    CDebugCapture& log = mLog;
    CSerialDataHistory history;
    const std::string laidOut = "<?xml version=\"1.0\"?>\n<!-- poll -->\n<serial-data>\n"
                                "  <serial-data-item TIME-INDICATOR=\"2013-05-31T15:51:32+02:00\">\n"
                                "    <data>7e24</data>\n  </serial-data-item>\n"
                                "  <serial-data-item time-indicator=\"2013-05-31T15:51:33+02:00\"><data>50</data>"
                                "</serial-data-item>\n"
                                "  <serial-data-item other=\"x\" time-indicator=\"late\"><data>7e</data></serial-data-item>\n"
                                "  <serial-data-item><nodata/></serial-data-item>\n"
                                "</serial-data>\n";
    Items items;
    history.ParseItems(laidOut, items);
    // An upper-case attribute name is accepted. In the third item the time is not the first
    // attribute, and it comes out empty while the data is kept. The last item has neither and
    // still counts, with both parts empty.
    EXPECT_EQ(items, (Items{{"2013-05-31T15:51:32+02:00", "7e24"},
                            {"2013-05-31T15:51:33+02:00", "50"},
                            {"", "7e"},
                            {"", ""}}));
    EXPECT_TRUE(log.Contains("Added: 2013-05-31T15:51:33+02:00 - 50\n"));

    // The data of the new items, joined in the order of the document without anything between
    // them.
    EXPECT_EQ(history.GetNewData(Document({{"1", "7e24"}, {"2", "50"}})), "7e2450");
    EXPECT_EQ(history.GetNewData(Document({{"1", "7e24"}, {"2", "50"}})), "");
    // Item 2 is known from the call before, so only "7e" and "2453" come back. Item 1 drops out of
    // the history.
    EXPECT_EQ(history.GetNewData(Document({{"2", "50"}, {"3", "7e"}, {"4", "2453"}})), "7e2453");
    EXPECT_EQ(history.GetNewData(""), "");
    // Items 2, 3 and 4; the empty text in between changed nothing.
    EXPECT_EQ(history.GetItems().size(), 3u);

    // Frame flags within one second: a window that starts at the second 7e
    // still brings the new byte.
    CSerialDataHistory flags;
    EXPECT_EQ(flags.GetNewData(Document({{"T1", "7e"}, {"T1", "01"}, {"T1", "7e"}})), "7e017e");
    // The document's 7e fits the first and the third stored item. After the first comes 01 and not
    // 02, so that match fails. The third is the end of the history, so only "02" is new. Taking
    // the first match without checking it would send 7e again.
    EXPECT_EQ(flags.GetNewData(Document({{"T1", "7e"}, {"T2", "02"}})), "02");

    // Emptied so that the check below can only find what SelfTest logs.
    log.Clear();
    CSerialDataHistory samples;
    samples.SelfTest();
    EXPECT_TRUE(log.Contains("New data read: "));
    EXPECT_EQ(samples.GetItems().size(), 2u);
}

TEST_F(SerialDataHistory, HostileAndTruncatedDocumentsGiveNoItems)
{
    CDebugCapture& log = mLog;
    const std::string full = Document({{"1", "7e24"}, {"2", "50"}});
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE s [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    // Ten levels, b to k, each naming the one before ten times: expanding &k; would give the first
    // text 10^10 times over.
    for (char level = 'b'; level <= 'k'; ++level)
    {
        laughs += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + static_cast<char>(level - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<serial-data><serial-data-item time-indicator=\"&k;\"><data>&k;</data></serial-data-item></serial-data>";
    // Entities that point to a local file and to a URL, to show that neither is fetched while
    // parsing.
    const std::string outside = "<?xml version=\"1.0\"?>\n<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
                                "<!ENTITY y SYSTEM \"http://127.0.0.1:9/x\">]>\n"
                                "<serial-data><serial-data-item time-indicator=\"1\"><data>&x;&y;7e</data>"
                                "</serial-data-item></serial-data>";
    // The last cut lands inside the closing root tag, after both items are complete. They must
    // still not be taken, as the document as a whole is not well formed.
    for (std::size_t cut : {full.size() / 3, full.size() / 2, full.size() - 3})
    {
        CSerialDataHistory history;
        EXPECT_EQ(history.GetNewData(full.substr(0, cut)), "") << cut;
        EXPECT_TRUE(history.GetItems().empty()) << cut;
    }
    // The length 2 keeps the leading zero byte, which would otherwise make this an empty string.
    for (const std::string& junk : {std::string("not xml"), std::string("<a><b></a>"), std::string("\0\xff", 2),
                                    std::string("<serial-data>"), std::string("")})
    {
        CSerialDataHistory history;
        EXPECT_EQ(history.GetNewData(junk), "");
    }
    // Entities are never expanded: a document of a few hundred bytes stays that small.
    CSerialDataHistory history;
    const auto started = Clock::now();
    const std::string data = history.GetNewData(laughs);
    EXPECT_LT(data.size(), 1000u);
    EXPECT_LT(Elapsed(started).count(), 2000);
    // Items are logged as they are added, so the log must stay small too.
    EXPECT_LT(log.Text().size(), 10000u);
    // Nothing from outside the document is read.
    EXPECT_EQ(CSerialDataHistory().GetNewData(outside).find("root"), std::string::npos);
    EXPECT_FALSE(log.Contains("root:"));
}

TEST_F(SerialDataPoller, ReadDataSplitsLongTextsAndKeepsTheRestFirst)
{
    // Built without a client or a listener, so the only data it can hand out is what AddData puts
    // in.
    CSerialDataPoller poller(nullptr, nullptr, 60, 1);
    unsigned char buffer[1024];
    EXPECT_EQ(poller.ReadData(buffer, sizeof buffer), 0);

    // 1030 bytes, six more than the buffer holds. Steps of 7 run through all byte values,
    // including those above 127.
    std::string bytes;
    for (int i = 0; i < 1030; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    poller.AddData(LowerHex(bytes));
    poller.AddData("");
    poller.AddData("0a0B");
    ASSERT_EQ(poller.ReadData(buffer, 1024), 1024);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 1024), bytes.substr(0, 1024));
    // Returns only the six bytes left over from the first text, although "0a0B" is already
    // waiting: one read never joins two texts.
    ASSERT_EQ(poller.ReadData(buffer, 1024), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), bytes.substr(1024));
    // An empty text takes a read of its own, so a result of 0 does not prove that nothing is
    // waiting.
    EXPECT_EQ(poller.ReadData(buffer, 1024), 0); // the empty text
    ASSERT_EQ(poller.ReadData(buffer, 1), 1);
    // With room for one byte, the text is handed out byte by byte. Both cases of hex digits are
    // accepted.
    EXPECT_EQ(buffer[0], 0x0A);
    ASSERT_EQ(poller.ReadData(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 0x0B);
    EXPECT_EQ(poller.ReadData(buffer, 1), 0);
    EXPECT_EQ(poller.ReadData(buffer, 0), 0);
}

TEST_F(SerialDataPoller, TimeWindowIsCentredOnTheBoxsClock)
{
    const CTime noon(2024, 3, 1, 12, 0, 0);
    struct Case
    {
        int window;
        CTime start, stop;
    };
    // Half the window lies on each side, rounded down: 61 gives 30 seconds both ways, the same as
    // 60. 10922 / 2 is 5461 seconds, or 1:31:01, which leads from 10:28:59 to 13:31:01.
    const Case cases[] = {
        {60, CTime(2024, 3, 1, 11, 59, 30), CTime(2024, 3, 1, 12, 0, 30)},
        {61, CTime(2024, 3, 1, 11, 59, 30), CTime(2024, 3, 1, 12, 0, 30)},
        {0, noon, noon},
        // Windows of hours keep their hours.
        {7200, CTime(2024, 3, 1, 11, 0, 0), CTime(2024, 3, 1, 13, 0, 0)},
        {10922, CTime(2024, 3, 1, 10, 28, 59), CTime(2024, 3, 1, 13, 31, 1)},
    };
    for (const Case& test : cases)
    {
        CTime start, stop;
        CSerialDataPoller::TimeWindowAround(noon, test.window, start, stop);
        EXPECT_EQ(start, test.start) << test.window;
        EXPECT_EQ(stop, test.stop) << test.window;
    }

    // The box's clock an hour behind the PC's: after a clock synchronisation
    // the polls ask for the window around the box's time.
    ScopedLinkTimings timings(ShortRequests());
    // The time the simulated box reports, one hour behind this computer's clock and laid out as in
    // a status answer.
    const std::string boxTime = (CTime::GetCurrentTime() - CTimeSpan(3600)).Format("%Y-%m-%dT%H:%M:%S");
    CHttpServerSim server([&](const SHttpRequestRecord& request) {
        if (request.Path() == "/apiv2/units-last-status")
            return Answer(LastStatus(boxTime + "+01:00"));
        return Answer("<serial-data/>");
    });
    std::unique_ptr<CRAPI> api(NewClient(server.Address()));
    // Ends before the client it polls with.
    CSerialDataPoller poller(api.get(), nullptr, 120, 1);
    // The first poll has arrived, so the poller is running when its clock is set.
    ASSERT_TRUE(server.WaitForRequests(1, 3000));
    poller.TimeSync();
    CTime start, stop;
    poller.GetTimeWindow(start, stop);
    EXPECT_EQ((stop - start).GetTimeSpan(), 120);
    // Half of the 120 seconds after the start is the centre, which must be the box's time; 3
    // seconds of slack cover the running clock.
    EXPECT_TRUE(Near(start + CTimeSpan(60), CTime::GetCurrentTime() - CTimeSpan(3600), 3));
    // Counted after the synchronisation, so that the test waits for a further request.
    const std::size_t asked = server.Requests().size();
    ASSERT_TRUE(server.WaitForRequests(asked + 1, 3000));
    const auto query = server.Requests().back().Query();
    EXPECT_EQ(server.Requests().back().Path(), "/apiv2/units/unit 7/a/serial-data");
    const std::string expected = (CTime::GetCurrentTime() - CTimeSpan(3600 + 60)).Format("%Y-%m-%dT%H:%M");
    // Thirteen characters reach as far as the hour, "2024-03-01T11", and the hour is what the
    // shifted clock changes.
    EXPECT_EQ(query.at("start").substr(0, 13), expected.substr(0, 13));
}

TEST(RAPI, LastActivityTextsShorterThanASecondFieldLeaveTheFallback)
{
    // A time that none of the answers contains, so a result equal to it can only be the fallback.
    const CTime fallback(1000000);
    struct Case
    {
        const char* name;
        std::string answer;
        CTime expected;
    };
    const CTime parsed(2013, 5, 31, 15, 51, 32);
    // The first 19 characters must form a valid time; what follows, such as an offset, is ignored.
    // "letters" has a capital O in place of the zero of the month. "cut short" ends inside the
    // time: 85 characters come before it and 90 are kept.
    const Case cases[] = {
        {"full", LastStatus("2013-05-31T15:51:32+02:00"), parsed},
        {"19 characters", LastStatus("2013-05-31T15:51:32"), parsed},
        {"18 characters", LastStatus("2013-05-31T15:51:3"), fallback},
        {"empty", LastStatus(""), fallback},
        {"date only", LastStatus("2013-05-31"), fallback},
        {"letters", LastStatus("2013-O5-31T15:51:32"), fallback},
        {"month 13", LastStatus("2013-13-31T15:51:32"), fallback},
        {"hour 24", LastStatus("2013-05-31T24:51:32"), fallback},
        {"name in capitals", "<s><u><LAST-ACTIVITY>2013-05-31T15:51:32</LAST-ACTIVITY></u></s>", parsed},
        {"not in the first unit", "<s><u><id>1</id></u><u><last-activity>2013-05-31T15:51:32</last-activity></u></s>",
         fallback},
        {"no element", "<s><u><id>1</id></u></s>", fallback},
        {"no unit", "<s/>", fallback},
        {"not xml", "2013-05-31T15:51:32", fallback},
        {"cut short", LastStatus("2013-05-31T15:51:32").substr(0, 90), fallback},
        {"nothing", "", fallback},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CRAPI::ParseLastActivity(test.answer, fallback), test.expected) << test.name;
}

TEST_F(HttpChannelTest, ChannelCarriesFramesBothWays)
{
    ScopedLinkTimings timings(ShortRequests());
    // The first item holds one whole frame and the first five bytes of the next, the second item
    // the rest, so the channel has to join frames across items.
    const std::string split = Frame("$check,COM OK");
    const Items first = {{"2013-05-31T15:51:30+02:00", LowerHex(Frame("$P") + split.substr(0, 5))},
                         {"2013-05-31T15:51:31+02:00", LowerHex(split.substr(5))}};
    // The second document repeats the last item of the first and adds one, as overlapping poll
    // windows do. Only the added frame may be delivered, which makes three messages in all.
    Items second = first;
    second.pop_front();
    second.push_back({"2013-05-31T15:51:33+02:00", LowerHex(split)});
    // Counts only the polls answered after listening is set. It is atomic because the server's
    // handler uses it while the test runs on.
    std::atomic<int> polls{0};
    // Nothing to read until the listener is there: what arrives before is delivered to no one.
    std::atomic<bool> listening{false};
    CHttpServerSim server([&](const SHttpRequestRecord& request) {
        if (request.method == "POST")
            return Answer("ok");
        if (!listening)
            return Answer("<serial-data/>");
        return Answer(Document(polls++ == 0 ? first : second));
    });
    auto* channel = new CRemoteCommunicator(server.Address(), "77", kUser, kPassword, "1", 60, 1,
                                            CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel->GetCommunicationProtocol(), CCommunicator::FRAME_PROTOCOL);
    EXPECT_TRUE(mLog.Contains(std::string("Constructing RemoteCommunicator: unit 77, user ") + kUser + ", comport 1"));
    Recorder recorder;
    channel->AddListener(&recorder);
    listening = true;
    ASSERT_TRUE(recorder.WaitFor(3, 5000));
    EXPECT_EQ(recorder.Types(), (std::vector<std::string>{"RequestPendingOnTacho", "Com-OK", "Com-OK"}));
    EXPECT_EQ(recorder.Read(), 0); // this channel raises no raw-byte notices

    const std::size_t before = server.Requests().size();
    CMessage reply;
    reply.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    channel->Send_Message(nullptr);
    channel->Send_Message(&reply);
    EXPECT_EQ(recorder.Sent(), 0);
    std::vector<SHttpRequestRecord> posts;
    // Polls go on in the background, so the POSTs have to be picked out from among them.
    for (const SHttpRequestRecord& request : server.Requests())
        if (request.method == "POST")
            posts.push_back(request);
    // One POST for two calls: sending a null message does nothing.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_GE(server.Requests().size(), before + 1);
    const std::string frame = Frame("$R,1");
    // Two digits for each byte and the closing zero.
    std::vector<char> hex(frame.size() * 2 + 1);
    HexDump(hex.data(), reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int>(frame.size()));
    EXPECT_EQ(posts[0].Path(), "/apiv2/units/77/serial-data");
    EXPECT_EQ(posts[0].Query().at("data"), hex.data());
    EXPECT_EQ(posts[0].Query().at("port"), "1");
    EXPECT_EQ(posts[0].Query().at("password"), kPassword);
    EXPECT_TRUE(mLog.Contains("----->>> Message to send: Message"));

    // The clock synchronisation goes through the channel.
    channel->TimeSync();
    EXPECT_EQ(server.Requests().back().Path(), "/apiv2/units-last-status");
    // Taken off before the channel is deleted, so that no late message reaches it while the
    // channel ends.
    channel->RemoveListener(&recorder);
    const auto started = Clock::now();
    delete channel;
    EXPECT_LT(Elapsed(started).count(), 500);
}

TEST_F(HttpChannelTest, ChannelEndsPromptlyWhileTheServerNeverAnswers)
{
    // A long request timeout: the end must not wait for it.
    SLinkTimings timings;
    // Uses the default timings, whose request timeout is the long one that the end is measured
    // against.
    ScopedLinkTimings scoped(timings);
    CHttpServerSim server([](const SHttpRequestRecord&) { return Act(SHttpReply::EAction::Hang); });
    auto* channel = new CRemoteCommunicator(server.Address(), "77", kUser, kPassword, "1", 60, 1,
                                            CCommunicator::FRAME_PROTOCOL);
    // Makes sure that the first poll is already hanging in the server, so the delete meets a
    // request under way.
    ASSERT_TRUE(server.WaitForRequests(1, 3000));
    const auto started = Clock::now();
    delete channel;
    EXPECT_LT(Elapsed(started).count(), 500);

    // No server at all: the same.
    channel = new CRemoteCommunicator("", "77", kUser, kPassword, "1", 60, 1, CCommunicator::FRAME_PROTOCOL);
    CMessage message;
    message.AddBytes(reinterpret_cast<const unsigned char*>("$R,1"), 4);
    // With an empty server text this must return without waiting for a connection.
    channel->Send_Message(&message);
    const auto again = Clock::now();
    delete channel;
    EXPECT_LT(Elapsed(again).count(), 500);
}
