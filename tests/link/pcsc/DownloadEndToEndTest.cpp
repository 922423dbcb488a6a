// Whole downloads over real loopback sockets and the real pcscd: the session
// connects to the simulated fleet server, relays the company-card
// authentication between the simulated vehicle unit and a virtual card, and
// writes what the vehicle unit serves into the download file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "model/CDriver.h"
#include "link/CSCardMgr.h"
#include "model/CVehicle.h"
#include "DownloadRig.h"
#include "platform/Files.h"
#include "FleetServerSim.h"
#include "CardRig.h"
#include "TempFolder.h"
#include "link/LinkTestSupport.h"

namespace
{
const char kUser[] = "fleet-user";
const char kDigest[] = "5F4DCC3B5AA765D61D8327DEB882CF99";

// Lets each test hold a manager of its own instead of sharing the singleton, so open cards and
// protocol choices do not carry over.
class RigCardManager : public CSCardMgr
{
};

// Makes repeatable test data in which byte i is (i * 31 + seed * 7) modulo 256: seed 1 starts with
// 7, 38, 69. The seed sets the parts of a download apart, so a part written in the wrong place or
// a block out of order shows up in the comparison.
std::string Pattern(std::size_t size, int seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xFF);
    return data;
}

// Looks for the exact status text anywhere in the outcome, since other statuses come before and
// after it.
bool Has(const sim::DownloadOutcome& outcome, const std::string& status)
{
    return std::find(outcome.statuses.begin(), outcome.statuses.end(), status) != outcome.statuses.end();
}

std::size_t CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Gives the time as four bytes with the highest first, as the download request carries it:
// 0x01020304 becomes 01 02 03 04.
std::string TimeBytes(const CTime& time)
{
    std::uint32_t value = static_cast<std::uint32_t>(time.GetTime());
    return linktest::Bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                            static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

class DownloadEndToEnd : public ::testing::Test
{
protected:
    // The daemon and its card are started once for the suite. The card therefore keeps its command
    // list from test to test, and counts taken from it have to allow for that.
    static void SetUpTestSuite() { sCardRig = new sim::CardRig(300000); }
    static void TearDownTestSuite()
    {
        delete sCardRig;
        sCardRig = nullptr;
    }

    // The data folder is redirected before the test body runs, so downloads land in the temporary
    // directory. The initial limit of 10000 ms is long enough for the tests that expect no
    // timeout.
    DownloadEndToEnd() : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()), mTimings(FastTimings(10000)) {}

    // Short pauses; the protocol timeout in milliseconds, in ticks of 20 ms.
    static SLinkTimings FastTimings(int timeoutMs)
    {
        SLinkTimings timings;
        timings.connectPauseMs = 20;
        timings.sendRetryPauseMs = 1;
        timings.timeoutTickMs = 20;
        // Counts ticks, whatever the unit in its name: a limit of 10000 ms gives 500 ticks of 20
        // ms. The division rounds down, so a limit below 20 ms would become 0.
        timings.protocolTimeoutS = timeoutMs / 20;
        return timings;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sCardRig->Started()) << sCardRig->Error();
        ASSERT_EQ(mCard.SCardGetPcscList(0), 1) << mCard.mErrorText;
        int index = 0;
        for (const SReaderName& reader : mCard.mReaderList)
        {
            // Finds the rig's first reader by name, since its place in the list is not assumed. If
            // it is missing, index ends up equal to the size of the list and the open below fails.
            if (CPcscdRig::ReaderName(0) == reader.name)
                break;
            ++index;
        }
        ASSERT_EQ(mCard.SCardOpen(index), 1) << mCard.mErrorText;
    }

    // Runs one whole download against the given vehicle unit and returns its outcome. What holds
    // for each run, whether it succeeds or fails, is checked here: the session ended, logged in
    // with the right line and connected once. The tests check the rest.
    sim::DownloadOutcome Download(sim::VehicleUnitSim& vu, CSchedulable* schedulable, int unitId,
                                  const std::string& type, int timeoutMs = 15000)
    {
        // The server is made first because the request needs its port. It is given 5 seconds more
        // than the session, so that the session's own limit is reached before the server gives up.
        sim::FleetServerSim server(vu, kUser, kDigest, unitId, timeoutMs + 5000);
        sim::DownloadRequest request;
        request.card = &mCard;
        request.port = server.Port();
        request.user = kUser;
        request.digest = kDigest;
        request.unitId = unitId;
        request.schedulable = schedulable;
        request.downloadType = type;
        request.running = &mRunning;
        request.timeoutMs = timeoutMs;
        sim::DownloadOutcome outcome = sim::RunDownload(request);
        EXPECT_TRUE(outcome.ended);
        // The server compares nothing here; the line it received is checked as a whole, in the
        // form ~user,digest,connect,unit~.
        EXPECT_EQ(server.ConnectLine(), std::string("~") + kUser + "," + kDigest + ",connect," +
                                            std::to_string(unitId) + "~");
        EXPECT_EQ(server.AcceptedSessions(), 1);
        // The streamed text is evaluated just when the check fails, which means the list is not
        // empty and front() is valid.
        EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
        return outcome;
    }

    // Builds the folder of one vehicle or driver below the redirected data folder, which is
    // divided by user, kind and id.
    std::string Folder(const char* kind, int id) const
    {
        return mTemp.Path() + "/ZolvexTacho/Downloads/" + kUser + "/" + kind + "/" + std::to_string(id);
    }

    static sim::VuScenario VehicleScenario()
    {
        sim::VuScenario scenario;
        // The unit is told which answer-to-reset to expect, so the relay must pass on the real one
        // of the virtual card.
        scenario.expectedAtr = sim::FromHex(CVirtualCard::kT0Atr);
        scenario.apdus = sim::RelayApdus();
        scenario.overview = Pattern(300, 1);
        // The sizes differ so that some parts fit into one block and others, such as the overview
        // of 300 bytes, need more.
        scenario.days["20240101"] = Pattern(120, 2);
        scenario.days["20240102"] = Pattern(261, 3);
        scenario.days["20240104"] = Pattern(40, 4); // the 3rd is refused with 31
        scenario.events = Pattern(50, 5);
        scenario.speed = Pattern(600, 6);
        scenario.technical = Pattern(251, 7);
        return scenario;
    }

    TempFolder mTemp;
    ScopedEnv mEnv;
    linktest::ScopedTimings mTimings;
    CRunningFlag mRunning{true};
    RigCardManager mCard;
    CVehicle mVehicle{42, "Truck 7", "VIN0042", "AB-123", CTime::GetCurrentTime(), true, true,
                      TACHO_AUTO_DETECT, true, CTime()};

    static sim::CardRig* sCardRig;
};
sim::CardRig* DownloadEndToEnd::sCardRig = nullptr;
} // namespace

TEST_F(DownloadEndToEnd, AVehicleDownloadWritesExactlyWhatTheVehicleUnitServed)
{
    sim::VuScenario scenario = VehicleScenario();
    scenario.pendingBefore[1] = 3;   // the overview's second block waits on the tachograph
    scenario.repeatAt.insert(0);     // the first overview block comes twice
    // Blocks are counted from 0 over the whole download. The overview takes 0 and 1 and the first
    // day takes 2, so 3 opens the second day.
    scenario.repeatAt.insert(3);     // so does the first block of the second day
    sim::VehicleUnitSim vu(scenario);
    sim::DownloadOutcome outcome =
        Download(vu, &mVehicle, 42, "1|20240101120000_20240104120000|1|1|1|0|0");
    ASSERT_TRUE(outcome.completed) << (outcome.statuses.empty() ? "" : outcome.statuses.back());
    EXPECT_TRUE(vu.Errors().empty()) << vu.Errors().front();
    EXPECT_EQ(vu.AuthenticationAttempts(), 1);

    using sim::VehicleUnitSim;
    // The groups follow in the order of the request. The refused day leaves no trace between its
    // neighbours, and the blocks that came twice appear once.
    std::string expected = VehicleUnitSim::FileGroup(1, scenario.overview) +
                           VehicleUnitSim::FileGroup(2, scenario.days["20240101"]) +
                           VehicleUnitSim::FileGroup(2, scenario.days["20240102"]) +
                           VehicleUnitSim::FileGroup(2, scenario.days["20240104"]) +
                           VehicleUnitSim::FileGroup(3, scenario.events) +
                           VehicleUnitSim::FileGroup(4, scenario.speed) +
                           VehicleUnitSim::FileGroup(5, scenario.technical);
    // The name is made of the vehicle's VIN, plate and name, followed by the two times of the
    // requested range.
    std::string file = Folder("Vehicles", 42) + "/STV_VIN0042_AB-123_Truck 7_20240101120000_20240104120000.ddd";
    std::string content;
    ASSERT_TRUE(ReadWholeFile(file, content)) << file;
    EXPECT_EQ(content, expected);
    // The data is gathered in a partial file, which must be gone once the download is complete.
    EXPECT_TRUE(ListFolder(Folder("Vehicles", 42), "*.partial_ddd").empty());

    // What the vehicle unit was asked, in order: the relay, then every block.
    std::vector<std::string> requests = vu.Requests();
    // The limit of 8 is cut to the number of requests, so a run that stopped early gives a failed
    // comparison instead of a range past the end.
    std::vector<std::string> head(requests.begin(), requests.begin() + std::min<std::size_t>(8, requests.size()));
    // The first card message opens the relay and the others each answer an APDU, so four of them
    // stand for three relayed commands.
    EXPECT_EQ(head, (std::vector<std::string>{"close", "atr", "card", "card", "card", "card", "download-request",
                                              "upload"}));
    // One resend for each of the 3 pending answers set above. The two repeated blocks add none.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "resend"), 3);
    // The range of days has a length of 0x0A, which is 10: a tag and four time bytes, twice. The
    // other parts have no parameters and a length of 0.
    EXPECT_EQ(vu.DownloadRequestData(), linktest::Bytes({0x01, 0x00, 0x02, 0x0A, 0x02}) +
                                            TimeBytes(CTime(2024, 1, 1, 12, 0, 0)) + linktest::Bytes({0x03}) +
                                            TimeBytes(CTime(2024, 1, 4, 12, 0, 0)) +
                                            linktest::Bytes({0x03, 0x00, 0x04, 0x00, 0x05, 0x00}));
    EXPECT_EQ(sCardRig->Card().Commands().size() >= 3, true);
}

TEST_F(DownloadEndToEnd, ADriverCardDownloadWritesTheSlotOneFile)
{
    sim::VuScenario scenario;
    scenario.apdus = sim::RelayApdus();
    scenario.cardSlot1 = Pattern(700, 9);
    sim::VehicleUnitSim vu(scenario);
    CDriver driver(9, "Nora", "Smit", "CARD9", "42", true, CTime::GetCurrentTime(), true, true);
    // The sixth field asks for the card in slot one, whose data is written as group 6. The
    // schedulable is a driver, so the file goes to the drivers' folder.
    sim::DownloadOutcome outcome = Download(vu, &driver, 42, "0|0|0|0|0|1|0");
    ASSERT_TRUE(outcome.completed);
    // The end of the name is left open with a wildcard, because this request gives no range that
    // would fix it. The count is checked before files[0] is used.
    std::vector<std::string> files = ListFolder(Folder("Drivers", 9), "STD__Nora Smit__*.ddd");
    ASSERT_EQ(files.size(), 1u);
    std::string content;
    ReadWholeFile(Folder("Drivers", 9) + "/" + files[0], content);
    EXPECT_EQ(content, sim::VehicleUnitSim::FileGroup(6, scenario.cardSlot1));
}

TEST_F(DownloadEndToEnd, AnAuthenticationTheVehicleUnitRefusesFailsAfterOneRepeat)
{
    sim::VuScenario scenario;
    scenario.apdus = sim::RelayApdus();
    scenario.outcome = sim::VuAuthOutcome::AuthenticationError;
    sim::VehicleUnitSim vu(scenario);
    sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|0|0|0|0|0|0");
    EXPECT_TRUE(outcome.authenticationFailed);
    EXPECT_EQ(vu.AuthenticationAttempts(), 2); // once under T=0, once under T=1
    EXPECT_TRUE(vu.DownloadRequestData().empty());
    // The folder for downloads must not be created before the unit has granted access.
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho/Downloads"));
}

TEST_F(DownloadEndToEnd, ASilentOrLostVehicleUnitFailsTheDownloadAndKeepsThePartialFile)
{
    struct Case
    {
        const char* name;
        // A value of -1 turns the fault off, so each case has just one: the unit falls silent from
        // block 3 on, or the connection drops at block 4.
        int silentFrom;
        int dropAt;
        const char* status;
    };
    // A second without an answer is the timeout here; a dropped connection
    // does not wait for it.
    linktest::ScopedTimings shortTimeout(FastTimings(1000));
    for (const Case& c : {Case{"silent", 3, -1, "NACK (<-T), error: TIMEOUT REACHED"},
                          Case{"dropped", -1, 4, "Connection lost -> Stop"}})
    {
        sim::VuScenario scenario = VehicleScenario();
        scenario.silentFrom = c.silentFrom;
        scenario.dropAt = c.dropAt;
        sim::VehicleUnitSim vu(scenario);
        sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|20240101120000_20240104120000|1|1|1|0|0");
        EXPECT_TRUE(outcome.downloadFailed) << c.name;
        EXPECT_NE(std::find(outcome.statuses.begin(), outcome.statuses.end(), c.status), outcome.statuses.end())
            << c.name;
        std::vector<std::string> partial = ListFolder(Folder("Vehicles", 42), "*.partial_ddd");
        ASSERT_EQ(partial.size(), 1u) << c.name;
        // The pattern does not catch the partial file, whose name ends in "_ddd" and not in
        // ".ddd".
        EXPECT_TRUE(ListFolder(Folder("Vehicles", 42), "*.ddd").empty()) << c.name;
        std::string content;
        ReadWholeFile(Folder("Vehicles", 42) + "/" + partial[0], content);
        // Both faults come after blocks 0 and 1, so the overview must be there in full: 2 bytes at
        // the head of the group and 300 of data. What follows depends on when the transfer broke
        // off and is not compared.
        EXPECT_EQ(content.substr(0, 2 + 300), sim::VehicleUnitSim::FileGroup(1, scenario.overview)) << c.name;
        // Removed so that the next case again finds exactly one partial file in the same folder.
        DeleteFilePath(Folder("Vehicles", 42) + "/" + partial[0]);
    }
}

TEST_F(DownloadEndToEnd, AUnitThatKeepsSendingAPDUsGetsOneHundredAndTwentyEightRelayed)
{
    const std::string challenge = "0084000008";
    sim::VuScenario scenario;
    // Far more than the bound of 128, so the session has to stop the relay by itself and not
    // because the unit has run out.
    scenario.apdus.assign(5000, sim::VuApdu{challenge, ""});
    sim::VehicleUnitSim vu(scenario);
    // The card's list covers the whole suite and other tests send the same command, so the number
    // from before is subtracted below.
    const std::size_t before = CountOf(sCardRig->Card().Commands(), challenge);
    sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|0|0|0|0|0|0", 120000);
    EXPECT_TRUE(outcome.authenticationFailed);
    EXPECT_TRUE(Has(outcome, "VUtoCC (<-T) too many APDUs -> Stop"));
    EXPECT_EQ(CountOf(sCardRig->Card().Commands(), challenge) - before, 128u);
    // The opening card message and 128 answers; no repeat after the bound.
    EXPECT_EQ(CountOf(vu.Requests(), "card"), 129u);
    // Unlike an ordinary refusal, which is tried again under T=1, reaching the bound ends the
    // authentication at the first attempt.
    EXPECT_EQ(vu.AuthenticationAttempts(), 1);
    EXPECT_TRUE(vu.DownloadRequestData().empty());
}

TEST_F(DownloadEndToEnd, AnAuthenticationEndsAtItsTimeBoundWhateverTheUnitDoes)
{
    struct Case
    {
        const char* name;
        std::size_t apdus;
        unsigned pauseMs;
        sim::VuAuthOutcome outcome;
        // Upper limit for card messages, to show that the relay really stopped at the time bound.
        std::size_t maxCardMessages;
    };
    // A wait for the unit may last 10 s, the whole authentication 1 s.
    SLinkTimings timings = FastTimings(10000);
    timings.authenticationLimitMs = 1000;
    linktest::ScopedTimings bounded(timings);
    // In the first case 100 APDUs at 100 ms would take 10 seconds, so about ten fit into the one
    // second allowed, and 50 leaves ample room. In the second the opening message and three
    // answers make 4, after which nothing more comes.
    for (const Case& c : {Case{"slow but steady", 100, 100, sim::VuAuthOutcome::Success, 50},
                          Case{"silent after its APDUs", 3, 0, sim::VuAuthOutcome::Silent, 4}})
    {
        sim::VuScenario scenario;
        scenario.apdus.assign(c.apdus, sim::VuApdu{"0084000008", ""});
        scenario.apduPauseMs = c.pauseMs;
        scenario.outcome = c.outcome;
        sim::VehicleUnitSim vu(scenario);
        sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|0|0|0|0|0|0", 60000);
        EXPECT_TRUE(outcome.authenticationFailed) << c.name;
        EXPECT_TRUE(Has(outcome, "Authentication takes too long -> Stop")) << c.name;
        // No single wait reached its 10 seconds. This sets the limit on the whole authentication
        // apart from the timeout of one answer.
        EXPECT_FALSE(Has(outcome, "NACK (<-T), error: TIMEOUT REACHED")) << c.name;
        EXPECT_LE(CountOf(vu.Requests(), "card"), c.maxCardMessages) << c.name;
        EXPECT_EQ(vu.AuthenticationAttempts(), 1) << c.name;
        EXPECT_TRUE(vu.DownloadRequestData().empty()) << c.name;
    }
}

TEST_F(DownloadEndToEnd, ReaderCommandsAndOverlongAPDUsNeverReachTheCard)
{
    const std::string select = "00A4020C020002";
    // The longest short APDU is relayed as any other command.
    const std::string longest = "00D60000FF" + std::string(510, 'A') + "00";
    {
        sim::VuScenario scenario;
        scenario.apdus = {{select, "9000"}, {longest, ""}, {"0084000008", "11223344556677889000"}};
        sim::VehicleUnitSim vu(scenario);
        sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|0|0|0|0|0|0");
        EXPECT_TRUE(outcome.completed);
        // Compared with the total for the suite, as no other test sends this command.
        EXPECT_EQ(CountOf(sCardRig->Card().Commands(), longest), 1u);
    }
    const struct
    {
        const char* name;
        std::string apdu;
        const char* status;
    } cases[] = {
        {"reader class", "FFCA000000", "VUtoCC (<-T) APDU for the reader -> Stop"},
        {"262 bytes", "00D6000000" + std::string(514, 'B'), "VUtoCC (<-T) APDU too long -> Stop"},
    };
    for (const auto& c : cases)
    {
        sim::VuScenario scenario;
        // An ordinary command comes first, so the refused one arrives while the relay is already
        // running.
        scenario.apdus = {{select, "9000"}, {c.apdu, ""}};
        sim::VehicleUnitSim vu(scenario);
        sim::DownloadOutcome outcome = Download(vu, &mVehicle, 42, "1|0|0|0|0|0|0");
        EXPECT_TRUE(outcome.authenticationFailed) << c.name;
        EXPECT_TRUE(Has(outcome, c.status)) << c.name;
        // The refusal takes place before the card, not through an error status from it, so the
        // command must be absent from the card's list.
        EXPECT_EQ(CountOf(sCardRig->Card().Commands(), c.apdu), 0u) << c.name;
        // The failure of the attempt, with its one repeat under T=1.
        EXPECT_EQ(vu.AuthenticationAttempts(), 2) << c.name;
        EXPECT_TRUE(vu.DownloadRequestData().empty()) << c.name;
    }
}
