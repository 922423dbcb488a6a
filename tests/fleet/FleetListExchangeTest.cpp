// The list protocol on its own: the answer parser as a table, and reading
// answers off a real loopback connection to the simulated fleet server.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FleetServerSim.h"
#include "fleet/FleetListExchange.h"
#include "link/CTCPSocket.h"
#include "platform/DebugOutput.h"
#include "platform/Threads.h"

namespace
{
const char* const kListUser = "fleetuser";
const char* const kListDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";

// Flattens the whole list into one string, so a single comparison checks the number of records,
// their order and each of the four fields. An empty list gives "", which is how the damaged cases
// recognise that nothing was kept.
std::string Vehicles(const std::list<SVehicleDescription>& list)
{
    std::string text;
    for (const SVehicleDescription& v : list)
        text += "[" + v.ID + "|" + v.Name + "|" + v.VIN + "|" + v.LicensePlate + "]";
    return text;
}

// Same idea for drivers, with IsDriver written as D or C. A record with only an ID shows as
// "[5|||||D]", so empty fields stay visible.
std::string Drivers(const std::list<SDriverDescription>& list)
{
    std::string text;
    for (const SDriverDescription& d : list)
        text += "[" + d.ID + "|" + d.CurrentVehicleID + "|" + d.CardID + "|" + d.Name + "|" + d.Surname + "|" +
                (d.IsDriver ? "D" : "C") + "]";
    return text;
}

class ScopedExchangeTimings
{
public:
    // The initializer reads the old timings before the body replaces them. The timings are shared
    // rather than held per connection, so a test has to create this object before its exchange and
    // keep it until the exchange ends.
    explicit ScopedExchangeTimings(SFleetListTimings timings) : mPrevious(GetFleetListTimings())
    {
        SetFleetListTimings(timings);
    }
    ~ScopedExchangeTimings() { SetFleetListTimings(mPrevious); }

private:
    SFleetListTimings mPrevious;
};

// The waiting time of a read is about polls times pauseMs: Short(5, 60) allows 300 ms, Short(5,
// 200) one second. The time limits checked in the tests below follow from this product.
SFleetListTimings Short(int polls, unsigned pauseMs)
{
    SFleetListTimings timings;
    timings.answerPolls = polls;
    timings.pollPauseMs = pauseMs;
    return timings;
}

struct Received
{
    EListAnswerEnd end;
    std::string answer;
    std::uint64_t elapsedMs;
};

// One list request over a real connection to the simulated server.
Received Exchange(sim::FleetServerSim& server, const char* command, const std::atomic<bool>& stop)
{
    CTCPSocket socket;
    socket.InitializeClient("127.0.0.1", server.Port());
    EXPECT_TRUE(socket.Connect());
    std::string request = BuildListRequest(kListUser, kListDigest, command);
    EXPECT_EQ(socket.SendData(reinterpret_cast<unsigned char*>(request.data()), request.size()),
              static_cast<int>(request.size()));
    Received received{};
    // The clock starts only after the request has been sent, so elapsedMs covers the wait for the
    // answer and not connecting or sending.
    const std::uint64_t start = GetTickCountMs();
    received.end = ReadListAnswer(socket, received.answer, stop, -1, "List Bytes read: ");
    received.elapsedMs = GetTickCountMs() - start;
    socket.Disconnect();
    return received;
}

// A server that answers the vehicle list by the plan, and one exchange with it.
Received ServeAndRead(const sim::ListAnswerPlan& plan, std::vector<std::string>* lines = nullptr)
{
    sim::FleetScenario scenario;
    scenario.vehicles = plan;
    sim::FleetServerSim server(scenario, nullptr, kListUser, kListDigest, 0, 20000);
    std::atomic<bool> stop{false};
    Received got = Exchange(server, kListCommand, stop);
    // The lines must be copied here, while the server still exists; it is a local and goes away
    // when this function returns.
    if (lines)
        *lines = server.ListRequestLines();
    return got;
}
} // namespace

TEST(FleetListParse, VehicleAnswers)
{
    struct Case
    {
        // A std::string and not a char pointer, because one answer holds a zero byte. That case
        // passes its length of 20 explicitly, since construction from the bare literal would stop
        // at the zero.
        std::string answer;
        const char* records;
    } cases[] = {
        {"~1,Truck,VIN1,AB-12~~2,Van,,~~ETX~", "[1|Truck|VIN1|AB-12][2|Van||]"},
        // Records after the end are ignored, even in the same chunk.
        {"~1,A,V,P~~ETX~~2,B,V,P~", "[1|A|V|P]"},
        // Neighbours sharing one "~": the text between a closing "~" and the next is skipped.
        {"~1,a,,~2,b,,~3,c,,~~ETX~", "[1|a||][3|c||]"},
        {"~1,A,V,P,extra,more~~ETX~", "[1|A|V|P]"},
        {"junk~1,A,,~junk~2,B,,~~ETX~", "[1|A||][2|B||]"},
        // A zero byte between records is skipped like any other text.
        {std::string("~1,A,,~\0~2,B,,~~ETX~", 20), "[1|A||][2|B||]"},
        // Without an end every complete pair counts; a dangling "~" does not.
        {"~1,A,,~~2,B", "[1|A||]"},
        {"", ""},
        {"~ETX~~1~", ""},
    };
    for (const Case& c : cases)
    {
        // Starts as true, so the check below passes only if the parser itself clears the flag for
        // a good answer.
        bool damaged = true;
        EXPECT_EQ(Vehicles(ParseVehicleList(c.answer, &damaged)), c.records) << c.answer;
        EXPECT_FALSE(damaged) << c.answer;
    }
}

TEST(FleetListParse, ARecordThatDoesNotParseDamagesTheWholeAnswer)
{
    // Several of these hold a perfectly good first record, yet the expected list is empty: one bad
    // record discards the good ones too. The literal with the zero byte again needs its explicit
    // length, 17.
    const std::string vehicles[] = {
        "~1,A,V1,P1~~~2,B,V2,P2~~ETX~", // an empty pair shifts the records
        "~~~ETX~",
        "~1,A,V1,P1~~2,B,V2~~ETX~",     // a field missing
        "~1,A,V1,P1~~x,B,V2,P2~~ETX~",  // an id that is no number
        "~-3,A,V1,P1~~ETX~",
        "~ 3,A,V1,P1~~ETX~",
        "~99999999999,A,V1,P1~~ETX~",
        std::string("~1\0,A,V1,P1~~ETX~", 17), // a zero byte inside a record
        "~a~b~c~~ETX~",
    };
    for (const std::string& answer : vehicles)
    {
        // The reverse of the test above: starting at false proves that the parser sets the flag.
        bool damaged = false;
        EXPECT_EQ(Vehicles(ParseVehicleList(answer, &damaged)), "") << answer;
        EXPECT_TRUE(damaged) << answer;
    }
    const char* drivers[] = {"~7,3,C7,Ann~~ETX~", "~7,3,C7,Ann,Lee~~~~ETX~", "~D7,3,C7,Ann,Lee~~ETX~"};
    for (const char* answer : drivers)
    {
        bool damaged = false;
        EXPECT_EQ(Drivers(ParseDriverList(answer, &damaged)), "") << answer;
        EXPECT_TRUE(damaged) << answer;
    }
}

TEST(FleetListParse, DriverPositions)
{
    // The optional sixth field decides the position: missing or 1 gives D, 2 gives C. The five
    // fields before it must be there, though they may be empty after the ID, as the next check
    // shows.
    EXPECT_EQ(Drivers(ParseDriverList("~7,3,C7,Ann,Lee~~8,3,C8,Bob,Ray,2~~9,0,C9,Cy,Oz,1~~ETX~")),
              "[7|3|C7|Ann|Lee|D][8|3|C8|Bob|Ray|C][9|0|C9|Cy|Oz|D]");
    EXPECT_EQ(Drivers(ParseDriverList("~5,,,,~~ETX~")), "[5|||||D]");
}

TEST(FleetListParse, RequestsAndTheirLogForm)
{
    EXPECT_EQ(BuildListRequest("u", "ABC", kListCommand), "~u,ABC,LIST~");
    EXPECT_EQ(BuildListRequest("u", "ABC", kListDriversCommand), "~u,ABC,LIST_DRIVERS~");
    EXPECT_EQ(MaskedListRequest("u", kListCommand).find("ABC"), std::string::npos);
}

TEST(FleetListRead, DeliveriesThatEndTheAnswer)
{
    // One capture spans all the cases, because the check after the loop searches the collected
    // trace for the read that brought only "X~", the tail of a split "~ETX~".
    CDebugCapture quiet;
    // About 2 s of waiting. The slowest case sends its 34 bytes three at a time, roughly 12 writes
    // 20 ms apart, and so ends well within it.
    ScopedExchangeTimings timings(Short(20, 100));
    // Every case starts from the same two records and changes only the delivery, which is why one
    // expected list serves them all.
    auto plan = [](auto change) {
        sim::ListAnswerPlan p;
        p.records = {"1,Truck,VIN1,AB-12", "2,Van,,"};
        change(p);
        return p;
    };
    const std::pair<const char*, sim::ListAnswerPlan> cases[] = {
        {"one write", plan([](sim::ListAnswerPlan&) {})},
        {"end split over two writes", plan([](sim::ListAnswerPlan& p) { p.splitEnd = true; })},
        {"slow, a few bytes at a time", plan([](sim::ListAnswerPlan& p) { p.chunkBytes = 3; p.pauseMs = 20; })},
        {"junk between records", plan([](sim::ListAnswerPlan& p) { p.junk = "noise,,"; })},
        {"records after the end", plan([](sim::ListAnswerPlan& p) { p.afterEnd = "~3,Late,,~"; })},
        // A zero byte is data: the rest of its chunk still counts.
        {"zero byte after the first record, 20-byte writes", plan([](sim::ListAnswerPlan& p) {
             p.raw = std::string("~1,Truck,VIN1,AB-12~\0~2,Van,,~~ETX~", 35);
             // The first record with its two "~" is exactly 20 bytes, so the second write begins
             // with the zero byte and carries the second record and the end behind it.
             p.chunkBytes = 20;
             p.pauseMs = 20;
         })},
    };
    for (const auto& [name, answerPlan] : cases)
    {
        std::vector<std::string> lines;
        Received got = ServeAndRead(answerPlan, &lines);
        EXPECT_EQ(got.end, EListAnswerEnd::Complete) << name;
        EXPECT_EQ(Vehicles(ParseVehicleList(got.answer)), "[1|Truck|VIN1|AB-12][2|Van||]") << name;
        // Comparing the whole vector also checks that the server saw exactly one request.
        EXPECT_EQ(lines, std::vector<std::string>{"~fleetuser," + std::string(kListDigest) + ",LIST~"}) << name;
    }
    // The split end really arrived in two chunks.
    EXPECT_TRUE(quiet.Contains("List Bytes read: X~\n"));
}

TEST(FleetListRead, AnswersThatNeverEndTimeOutAfterThePolls)
{
    CDebugCapture quiet;
    ScopedExchangeTimings timings(Short(5, 60));
    struct Case
    {
        const char* name;
        sim::ListAnswerPlan plan;
    } cases[] = {
        {"silent", [] { sim::ListAnswerPlan p; p.silent = true; return p; }()},
        {"end withheld", [] { sim::ListAnswerPlan p; p.records = {"1,A,,"}; p.withholdEnd = true; return p; }()},
        // Slow data does not use up the polls faster than their pauses.
        {"trickle without end", [] { sim::ListAnswerPlan p; p.records = {"1,Truck,VIN,PLATE"}; p.withholdEnd = true;
                                      p.chunkBytes = 1; p.pauseMs = 10; return p; }()},
    };
    for (const Case& c : cases)
    {
        Received got = ServeAndRead(c.plan);
        EXPECT_EQ(got.end, EListAnswerEnd::TimedOut) << c.name;
        // Five pauses of 60 ms make 300 ms; the bound leaves 10 ms for timer rounding. If each
        // one-byte read of the trickle used up a poll, five bytes 10 ms apart would end the wait
        // after about 50 ms and fail here.
        EXPECT_GE(got.elapsedMs, 290u) << c.name;
        EXPECT_LT(got.elapsedMs, 2000u) << c.name;
    }
}

TEST(FleetListRead, AConnectionTheServerClosesEndsTheAnswerAtOnce)
{
    CDebugCapture quiet;
    ScopedExchangeTimings timings(Short(5, 200));
    // With 0 the connection closes before any record, with 1 after a complete one. Both must
    // report Closed, since the end marker never came.
    for (int records : {0, 1})
    {
        sim::ListAnswerPlan plan;
        plan.records = {"1,A,,", "2,B,,"};
        plan.closeAfterRecords = records;
        Received got = ServeAndRead(plan);
        EXPECT_EQ(got.end, EListAnswerEnd::Closed) << records;
        // Well before the polls' time of 1 s.
        EXPECT_LT(got.elapsedMs, 800u) << records;
    }
}

TEST(FleetListRead, AStopEndsTheWaitAtOnce)
{
    CDebugCapture quiet;
    // The polls alone would last 15 s, so finishing within the second allowed below can only come
    // from the stop.
    ScopedExchangeTimings timings(Short(30, 500));
    sim::FleetScenario scenario;
    scenario.vehicles.silent = true;
    sim::FleetServerSim server(scenario, nullptr, kListUser, kListDigest, 0, 20000);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        SleepMs(200);
        stop = true;
    });
    Received got = Exchange(server, kListCommand, stop);
    // The thread writes to the local stop flag and must be joined before that goes out of scope;
    // destroying a thread that is still joinable would terminate the program.
    stopper.join();
    EXPECT_EQ(got.end, EListAnswerEnd::Stopped);
    EXPECT_LT(got.elapsedMs, 1000u);
}

TEST(FleetListRead, TenThousandVehiclesArriveInOneExchange)
{
    CDebugCapture quiet;
    // Three polls are far too few to read 600 KB at 1023 bytes a poll.
    ScopedExchangeTimings timings(Short(3, 500));
    sim::FleetScenario scenario;
    scenario.vehicles.records = sim::NumberedVehicleRecords(1, 10000);
    sim::FleetServerSim server(scenario, nullptr, kListUser, kListDigest, 0, 20000);
    std::atomic<bool> stop{false};
    Received got = Exchange(server, kListCommand, stop);
    ASSERT_EQ(got.end, EListAnswerEnd::Complete);
    EXPECT_GT(got.answer.size(), 300000u);
    std::list<SVehicleDescription> vehicles = ParseVehicleList(got.answer);
    // An assertion that leaves the test, because back() on an empty list is undefined.
    ASSERT_EQ(vehicles.size(), 10000u);
    EXPECT_EQ(vehicles.back().ID, "10000");
    EXPECT_EQ(vehicles.back().LicensePlate, "PL-10000");
}

TEST(FleetListRead, AnAnswerOverSixteenMegabytesIsDropped)
{
    CDebugCapture quiet;
    // Generous: the sanitizer builds read and trace 16 MB slowly.
    ScopedExchangeTimings timings(Short(600, 500));
    const std::size_t bound = 16u << 20;
    // One well-formed record filling the answer to just below or just above the bound.
    auto answerOf = [](std::size_t size) {
        // Head and tail take 3 and 17 bytes, so the name is filled with size - 20 letters. A size
        // below 20 would wrap around, as the subtraction is unsigned.
        const std::string head = "~1,", tail = ",VIN1,AB-12~~ETX~";
        return head + std::string(size - head.size() - tail.size(), 'n') + tail;
    };
    // The limit is inclusive: 16777216 bytes are still accepted, one more is not.
    for (const auto& [size, kept] : {std::pair<std::size_t, bool>{bound, true}, {bound + 1, false}})
    {
        sim::FleetScenario scenario;
        scenario.vehicles.raw = answerOf(size);
        sim::FleetServerSim server(scenario, nullptr, kListUser, kListDigest, 0, 300000);
        std::atomic<bool> stop{false};
        Received got = Exchange(server, kListCommand, stop);
        EXPECT_EQ(got.end, kept ? EListAnswerEnd::Complete : EListAnswerEnd::TimedOut) << size;
        // An answer over the limit comes back empty and not cut short, so a caller cannot take its
        // beginning for a full list.
        EXPECT_EQ(got.answer.size(), kept ? size : 0u) << size;
    }
}
