// A vehicle session whose connect line the fleet server refuses: nothing is
// relayed, and the authentication ends at its timeout with the close still
// pending.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/CVehicle.h"
#include "DownloadRig.h"
#include "FleetServerSim.h"
#include "LinkTestSupport.h"
#include "TempFolder.h"

using namespace linktest;

TEST(FleetSessionTest, AWrongDigestIsRefusedAndTheAuthenticationTimesOut)
{
    TempFolder temp;
    ScopedEnv env("XDG_DATA_HOME", temp.Path().c_str());
    SLinkTimings timings;
    timings.connectPauseMs = 10;
    timings.sendRetryPauseMs = 1;
    timings.timeoutTickMs = 20;
    timings.protocolTimeoutS = 20;
    ScopedTimings scoped(timings);

    sim::VuScenario scenario;
    sim::VehicleUnitSim vu(scenario);
    sim::FleetServerSim server(vu, "u1", "5F4DCC3B5AA765D61D8327DEB882CF99", 42, 10000);
    FakeCardManager::Script cardScript;
    FakeCardManager card(cardScript);
    CVehicle vehicle(42, "T7", CTime::GetCurrentTime());
    CRunningFlag running{true};

    sim::DownloadRequest request;
    request.card = &card;
    request.port = server.Port();
    request.user = "u1";
    request.digest = "00000000000000000000000000000000";
    request.unitId = 42;
    request.schedulable = &vehicle;
    request.downloadType = "1|0|0|0|0|0|0";
    request.running = &running;
    request.timeoutMs = 10000;
    sim::DownloadOutcome outcome = sim::RunDownload(request);

    EXPECT_TRUE(outcome.authenticationFailed);
    EXPECT_EQ(server.RefusedSessions(), 1);
    EXPECT_EQ(server.AcceptedSessions(), 0);
    EXPECT_TRUE(vu.Requests().empty());
    EXPECT_NE(std::find(outcome.statuses.begin(), outcome.statuses.end(), "NACK (<-T), error: TIMEOUT REACHED"),
              outcome.statuses.end());
}
