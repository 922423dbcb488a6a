// Vehicle sessions through the simulated fleet server whose connection ends:
// refused, dropped by the unit or by the server. Each ends the session at
// once; a unit that stays connected but silent still waits for the timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "model/CVehicle.h"
#include "DownloadRig.h"
#include "FleetServerSim.h"
#include "LinkTestSupport.h"
#include "ScopedLinkTimings.h"
#include "TempFolder.h"

using namespace linktest;

namespace
{
const char* const kDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";
const char* const kLost = "Connection lost -> Stop";
const char* const kTimeout = "NACK (<-T), error: TIMEOUT REACHED";

bool Has(const sim::DownloadOutcome& outcome, const std::string& status)
{
    return std::find(outcome.statuses.begin(), outcome.statuses.end(), status) != outcome.statuses.end();
}

class FleetSessionTest : public ::testing::Test
{
protected:
    FleetSessionTest() : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()) {}
    // Polls shortened; protocol timeouts in ticks of 20 ms.
    static SLinkTimings Timings(int protocolTimeoutTicks)
    {
        SLinkTimings timings = ScopedLinkTimings::Fast();
        timings.connectPauseMs = 10;
        timings.protocolTimeoutS = protocolTimeoutTicks;
        return timings;
    }
    sim::DownloadRequest Request(int port, const std::string& digest = kDigest)
    {
        sim::DownloadRequest request;
        request.card = &mCard;
        request.port = port;
        request.user = "u1";
        request.digest = digest;
        request.unitId = 42;
        request.schedulable = &mVehicle;
        request.downloadType = "1|0|1|0|1|0|0";
        request.running = &mRunning;
        request.timeoutMs = 20000;
        return request;
    }

    TempFolder mTemp;
    ScopedEnv mEnv;
    FakeCardManager::Script mCardScript;
    FakeCardManager mCard{mCardScript};
    CVehicle mVehicle{42, "T7", CTime::GetCurrentTime()};
    CRunningFlag mRunning{true};
};
} // namespace

TEST_F(FleetSessionTest, AClosedConnectionEndsTheSessionAtOnce)
{
    // A minute: far longer than any of these may take.
    ScopedTimings scoped(Timings(3000));
    {
        // A wrong digest: the server refuses the session and closes it.
        sim::VuScenario scenario;
        sim::VehicleUnitSim vu(scenario);
        sim::FleetServerSim server(vu, "u1", kDigest, 42, 30000);
        sim::DownloadOutcome outcome = sim::RunDownload(Request(server.Port(), "00000000000000000000000000000000"));
        EXPECT_TRUE(outcome.authenticationFailed);
        EXPECT_TRUE(Has(outcome, kLost));
        EXPECT_EQ(server.RefusedSessions(), 1);
        EXPECT_TRUE(vu.Requests().empty());
    }
    {
        // The unit drops the connection at its second transfer request.
        sim::VuScenario scenario;
        scenario.overview = sim::Bytes(600, '\x11');
        scenario.events = sim::Bytes(10, '\x22');
        scenario.technical = sim::Bytes(10, '\x33');
        scenario.dropAt = 1;
        sim::VehicleUnitSim vu(scenario);
        sim::FleetServerSim server(vu, "u1", kDigest, 42, 30000);
        sim::DownloadOutcome outcome = sim::RunDownload(Request(server.Port()));
        EXPECT_TRUE(outcome.downloadFailed);
        EXPECT_TRUE(Has(outcome, kLost));
        EXPECT_FALSE(Has(outcome, kTimeout));
    }
    {
        // The fleet server goes away while the authentication waits.
        sim::VuScenario scenario;
        scenario.unreachable = true;
        sim::VehicleUnitSim vu(scenario);
        sim::FleetServerSim server(vu, "u1", kDigest, 42, 30000);
        std::thread stopper([&] {
            for (int i = 0; i < 1000 && vu.Requests().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            server.Stop();
        });
        sim::DownloadOutcome outcome = sim::RunDownload(Request(server.Port()));
        stopper.join();
        EXPECT_TRUE(outcome.authenticationFailed);
        EXPECT_TRUE(Has(outcome, kLost));
        EXPECT_EQ(vu.Requests(), std::vector<std::string>{"unanswered"});
    }
}

TEST_F(FleetSessionTest, AUnitThatStaysConnectedButSilentFailsAtTheTimeout)
{
    ScopedTimings scoped(Timings(25));
    sim::VuScenario scenario;
    scenario.unreachable = true;
    sim::VehicleUnitSim vu(scenario);
    sim::FleetServerSim server(vu, "u1", kDigest, 42, 30000);
    sim::DownloadOutcome outcome = sim::RunDownload(Request(server.Port()));
    EXPECT_TRUE(outcome.authenticationFailed);
    EXPECT_TRUE(Has(outcome, kTimeout));
    EXPECT_FALSE(Has(outcome, kLost));
}
