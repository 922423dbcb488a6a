// Downloads from the demonstration fleet through the library's real vehicle
// sessions, the virtual company card on a private pcscd and loopback
// sockets; the decoder reads back what was written.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "card/CardDriverActivity.h"
#include "DemoFleetReport.h"
#include "DemoFleetServer.h"
#include "DownloadRig.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "ScopedLinkTimings.h"
#include "TempFolder.h"
#include "vu/VuActivities.h"
#include "vu/VuEventsFaults.h"
#include "vu/VuOverview.h"
#include "vu/VuTechnical.h"
#include "vu/VuCardDownload.h"
#include "link/CSCardMgr.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "platform/Files.h"

namespace
{
class DemoCardManager : public CSCardMgr
{
};

// Adds one for each block that is a T or derived from it, as a comparison that holds counts as 1.
template <class T>
int Count(const ESMFile& file)
{
    int count = 0;
    for (const auto& block : file.blocks)
        count += dynamic_cast<const T*>(block.data()) != nullptr;
    return count;
}

// The bytes the blocks cover, one after the other.
int Covered(const ESMFile& file)
{
    int covered = 0;
    for (const auto& block : file.blocks)
        covered += block->size();
    return covered;
}

// The fleet server and its report are started once and shared by all the tests of the suite. The
// folder, the environment, the link timings and the card connection belong to the single test, so
// a download finds no files of an earlier one.
class DemoFleetDownload : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The report hands each line to this function, which files it under the vehicle's id. It
        // uses only static members, as no fixture object exists yet, and takes the lock because
        // LinesOf may be reading at the same time.
        sReport =
            new demo::FleetReport(demo::StandardFleet(), [](const demo::DemoVehicle& vehicle, const std::string& text) {
                std::lock_guard<std::mutex> hold(sLinesLock);
                sLines.emplace_back(vehicle.id, text);
            });
        sFleet = new demo::DemoFleetServer();
        demo::DemoOptions options;
        options.privateReader = true;
        // Five minutes for the whole suite, since the server is not started again between tests.
        options.lifetimeMs = 300000;
        std::string error;
        // A failed start is only noted here. SetUp then fails each test with the stored text.
        sStarted = sFleet->Start(options, error);
        sError = error;
        if (sStarted)
            sReport->Watch(*sFleet);
    }
    // The fleet goes first, while the report that watches it still exists. Deleting null is
    // harmless, and the pointers are cleared so that nothing can use them afterwards.
    static void TearDownTestSuite()
    {
        delete sFleet;
        sFleet = nullptr;
        delete sReport;
        sReport = nullptr;
    }

    // The fleet's lines about one vehicle, once there are at least count of
    // them (the last may follow the end of the session a moment later).
    static std::vector<std::string> LinesOf(int id, std::size_t count)
    {
        // Waiting has a limit. After 20 seconds the lines found so far are returned, so a missing
        // line fails the caller's check with a readable list instead of hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;)
        {
            // The lines are collected anew in each round, and the lock is held only while copying.
            // If it were held during the sleep, the report could not add the line being waited
            // for.
            std::vector<std::string> lines;
            {
                std::lock_guard<std::mutex> hold(sLinesLock);
                for (const auto& [vehicle, text] : sLines)
                    if (vehicle == id)
                        lines.push_back(text);
            }
            if (lines.size() >= count || std::chrono::steady_clock::now() > end)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // To be called before a download: the lines are shared by the suite, and those of an earlier
    // session with the same vehicle would otherwise be counted too.
    static void ForgetLines()
    {
        std::lock_guard<std::mutex> hold(sLinesLock);
        sLines.clear();
    }

    // Members are initialised in the order of their declaration, so mTemp must stay before mEnv:
    // its path has to exist when the variable is set. XDG_DATA_HOME is what leads the downloads
    // into the temporary folder, where Downloaded looks for them.
    DemoFleetDownload() : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()), mTimings(Timings()) {}

    static SLinkTimings Timings()
    {
        SLinkTimings timings = ScopedLinkTimings::Fast();
        timings.connectPauseMs = 20;
        timings.protocolTimeoutS = 100; // ticks of 20 ms: two seconds
        return timings;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << sError;
        ASSERT_EQ(mCard.SCardGetPcscList(0), 1) << mCard.mErrorText;
        // Other readers may be present, so the fleet's reader is looked up by name to get its
        // index. Without a match the index ends one past the last reader, and the opening below is
        // asked for one that is not in the list.
        int index = 0;
        for (const SReaderName& reader : mCard.mReaderList)
        {
            if (sFleet->ReaderName() == reader.name)
                break;
            ++index;
        }
        ASSERT_EQ(mCard.SCardOpen(index), 1) << mCard.mErrorText;
    }

    // Runs one download as the given unit and returns how it ended. The request holds plain
    // pointers to the card, the schedulable and the running flag, so these have to live until
    // RunDownload is back. The caller chooses the unit, which for a driver is the vehicle that
    // holds the card.
    sim::DownloadOutcome Download(int unitId, CSchedulable* schedulable, const std::string& type)
    {
        sim::DownloadRequest request;
        request.card = &mCard;
        request.port = sFleet->Port();
        request.user = sFleet->User();
        request.digest = sFleet->Digest();
        request.unitId = unitId;
        request.schedulable = schedulable;
        request.downloadType = type;
        request.running = &mRunning;
        request.timeoutMs = 30000;
        return sim::RunDownload(request);
    }

    // The one finished download file of a folder, decoded.
    std::unique_ptr<ESMFile> Downloaded(const std::string& kind, int id)
    {
        // Finished files lie under the user, then the kind, Vehicles or Drivers, then the id of
        // the vehicle or driver.
        const std::string folder =
            mTemp.Path() + "/ZolvexTacho/Downloads/" + sFleet->User() + "/" + kind + "/" + std::to_string(id);
        const std::vector<std::string> files = ListFolder(folder, "*.ddd");
        // An ASSERT cannot be used in a function that returns a value. So the failure is recorded
        // here and null returned, and the caller has to check it.
        EXPECT_EQ(files.size(), 1u) << folder;
        if (files.size() != 1)
            return nullptr;
        mPath = folder + "/" + files.front();
        return std::make_unique<ESMFile>(QString::fromStdString(mPath));
    }

    // The order of these members matters: the folder comes before the environment that names it,
    // and both come before the card manager. They are destroyed in reverse, so the folder outlasts
    // its users.
    TempFolder mTemp;
    ScopedEnv mEnv;
    ScopedLinkTimings mTimings;
    CRunningFlag mRunning{true};
    DemoCardManager mCard;
    std::string mPath;

    static demo::DemoFleetServer* sFleet;
    static demo::FleetReport* sReport;
    static std::mutex sLinesLock;
    static std::vector<std::pair<int, std::string>> sLines;
    static bool sStarted;
    static std::string sError;
};
demo::DemoFleetServer* DemoFleetDownload::sFleet = nullptr;
demo::FleetReport* DemoFleetDownload::sReport = nullptr;
std::mutex DemoFleetDownload::sLinesLock;
std::vector<std::pair<int, std::string>> DemoFleetDownload::sLines;
bool DemoFleetDownload::sStarted = false;
std::string DemoFleetDownload::sError;

// Gives the first vehicle with this behaviour. If there is none it falls back to the first vehicle
// of the fleet, so the fleet must have at least one. The result refers into the fleet and is valid
// as long as that is.
const demo::DemoVehicle& VehicleWith(const demo::DemoFleet& fleet, demo::UnitBehaviour behaviour)
{
    for (const demo::DemoVehicle& vehicle : fleet.vehicles)
        if (vehicle.behaviour == behaviour)
            return vehicle;
    return fleet.vehicles.front();
}

// Each line begins with its expected beginning, in that order, and there are no others.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& beginnings)
{
    // All lines joined, so that a failure shows the whole exchange and not just the line that
    // differs.
    std::string all;
    for (const std::string& line : lines)
        all += "\n  " + line;
    // The sizes must agree before the loop uses one index for both lists. A failed ASSERT leaves
    // only this function, and the calling test goes on.
    ASSERT_EQ(lines.size(), beginnings.size()) << all;
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // beginning. Times and amounts that vary can follow it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(beginnings[i], 0), 0u) << beginnings[i] << all;
}
} // namespace

TEST_F(DemoFleetDownload, AVehicleDownloadAsTheProgramAsksForItDecodesBlockForBlock)
{
    const demo::DemoVehicle& shown = VehicleWith(sFleet->Fleet(), demo::UnitBehaviour::Serves);
    CVehicle vehicle(shown.id, shown.name, shown.vin, shown.plate, CTime::GetCurrentTime(), true, true,
                     TACHO_AUTO_DETECT, false, CTime());
    // A week that spans a weekend, with events, detailed speed and technical data.
    ForgetLines();
    // The second field is the span of days with both ends included, 3 to 9 June, hence the 7 days
    // of activities expected below.
    const sim::DownloadOutcome outcome = Download(shown.id, &vehicle, "1|20240603000000_20240609235959|1|1|1|0|0");
    // back must not be called on an empty list, so the message picks an empty text when no status
    // came in.
    ASSERT_TRUE(outcome.completed) << (outcome.statuses.empty() ? "" : outcome.statuses.back());
    const std::vector<std::string> errors = sFleet->Unit(shown.id)->Errors();
    // What follows the check is evaluated only if it fails, that is when there is an error, so
    // front is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(sFleet->Unit(shown.id)->AuthenticationAttempts(), 1);
    // The fleet's side: one line an event, each step once it was sent.
    ExpectLines(LinesOf(shown.id, 7),
                {"company-card authentication started", "company card accepted, download requested",
                 "sent the overview in ", "sent activities of 7 days in ", "sent events and faults in ",
                 "sent detailed speed in ", "sent technical data in "});

    std::unique_ptr<ESMFile> file = Downloaded("Vehicles", shown.id);
    ASSERT_TRUE(file);
    EXPECT_EQ(Count<VuOverview>(*file), 1);
    EXPECT_EQ(Count<VuActivities>(*file), 7);
    EXPECT_EQ(Count<VuEventsFaults>(*file), 1);
    EXPECT_EQ(Count<VuTechnical>(*file), 1);
    // One overview, seven days, events and technical data make 10; the eleventh is the detailed
    // speed, which has no count of its own here.
    EXPECT_EQ(file->blocks.size(), 11);
    EXPECT_EQ(Covered(*file), file->data.size());
    // Only the plate is compared, because the date after it depends on when the test runs.
    EXPECT_TRUE(file->suggestTitle().startsWith(QString::fromStdString(shown.plate)));

    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << *file;
    EXPECT_TRUE(report.renderReport().contains("Activities on Sun Jun 9 2024"));
}

TEST_F(DemoFleetDownload, ADriverCardDownloadHoldsTheRelayedCardFiles)
{
    const demo::DemoDriver& shown = sFleet->Fleet().drivers.front();
    CDriver driver(shown.id, shown.firstNames, shown.surname, shown.cardNumber, std::to_string(shown.vehicleId), true,
                   CTime::GetCurrentTime(), true, true);
    ForgetLines();
    // The card is fetched through the vehicle the driver is assigned to, so the unit is that
    // vehicle while the schedulable is the driver. Only the sixth field is set, so no vehicle data
    // is expected among the fleet's lines.
    const sim::DownloadOutcome outcome = Download(shown.vehicleId, &driver, "0|0|0|0|0|1|0");
    ASSERT_TRUE(outcome.completed) << (outcome.statuses.empty() ? "" : outcome.statuses.back());
    ExpectLines(LinesOf(shown.vehicleId, 3),
                {"company-card authentication started", "company card accepted, download requested",
                 "sent the card of driver " + std::to_string(shown.id) + " (" + shown.firstNames + " " + shown.surname +
                     ") in 17 blocks"});

    std::unique_ptr<ESMFile> file = Downloaded("Drivers", shown.id);
    ASSERT_TRUE(file);
    // The head 0x76 0x06, then the card's own files, all of them.
    ASSERT_EQ(file->blocks.size(), 17);
    // Of the 17 blocks the first is the head, and the other 16 are the card's files.
    EXPECT_NE(dynamic_cast<const VuCardDownload*>(file->blocks[0].data()), nullptr);
    EXPECT_EQ(Count<CardDriverActivity>(*file), 1);
    EXPECT_EQ(Covered(*file), file->data.size());
    EXPECT_TRUE(file->suggestTitle().startsWith(QString::fromStdString(shown.surname)));

    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << *file;
    const QByteArray page = report.renderReport();
    EXPECT_TRUE(page.contains("Card identification and card holder identification"));
    EXPECT_TRUE(page.contains("Activities on"));
    EXPECT_TRUE(page.contains("<svg"));
}

TEST_F(DemoFleetDownload, TheFailingUnitsFailTheirAuthentication)
{
    // The two units fail in different ways. One answers and refuses the card, the other says
    // nothing until the library gives up, and timeout tells which is expected.
    struct Case
    {
        demo::UnitBehaviour behaviour;
        bool timeout;
    };
    for (const Case c : {Case{demo::UnitBehaviour::FailsAuthentication, false},
                         Case{demo::UnitBehaviour::NeverAnswers, true}})
    {
        const demo::DemoVehicle& shown = VehicleWith(sFleet->Fleet(), c.behaviour);
        SCOPED_TRACE(shown.name);
        CVehicle vehicle(shown.id, shown.name, shown.vin, shown.plate, CTime::GetCurrentTime(), true, true,
                         TACHO_AUTO_DETECT, false, CTime());
        // Needed in each round, since the lines are kept until they are forgotten.
        ForgetLines();
        // The request itself is an ordinary one for vehicle data, so the failure comes from the
        // unit and not from what was asked.
        const sim::DownloadOutcome outcome = Download(shown.id, &vehicle, "1|0|1|0|1|0|0");
        EXPECT_TRUE(outcome.authenticationFailed);
        // One line for the attempt, though the library tries twice in it, and
        // one for how it ended: refused, or never answered.
        if (c.timeout)
            ExpectLines(LinesOf(shown.id, 2), {"asked for the company-card authentication, but this unit never answers",
                                               "the session ended after "});
        else
            ExpectLines(LinesOf(shown.id, 2), {"company-card authentication started (this unit refuses the card)",
                                               "refused the company card"});
        if (c.timeout)
        {
            // ExpectLines compares only beginnings, so the reason at the end of the last line is
            // looked for here. The lines are still stored, and asking for them again does not
            // wait.
            EXPECT_NE(LinesOf(shown.id, 2).back().find("without an answer: this unit never answered"),
                      std::string::npos);
        }
        // The status has to match this text exactly. The comparison below works both ways: the
        // refusing unit must not have run into a timeout.
        const bool timedOut = std::find(outcome.statuses.begin(), outcome.statuses.end(),
                                        "NACK (<-T), error: TIMEOUT REACHED") != outcome.statuses.end();
        EXPECT_EQ(timedOut, c.timeout);
        // A failed authentication leaves no file and not even the folder. This holds for both
        // rounds, which share one temporary folder.
        EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho/Downloads"));
    }
}
