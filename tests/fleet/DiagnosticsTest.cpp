// The developers' test routines: the store self-test on a scratch file and
// the connection test against a configured test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FleetServerSim.h"
#include "TempFolder.h"
#include "fleet/CDatabaseSelfTest.h"
#include "fleet/CFleetInterface.h"
#include "fleet/FleetListExchange.h"
#include "platform/DebugOutput.h"

namespace
{
int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace

TEST(DatabaseSelfTest, EveryStepRunsAndOnlyTheJobReadBackFails)
{
    TempFolder temp;
    CDebugCapture quiet;
    const std::string path = temp.Path() + "/scratch.db";
    // Twice: each run starts from a fresh file, or "exactly two vehicles" would fail.
    for (int run = 0; run < 2; ++run)
    {
        CDatabaseSelfTest test(path);
        for (int step = 1; step <= CDatabaseSelfTest::kSteps; ++step)
        {
            // The store never reads jobs back, so the two read-back steps fail.
            const bool expected = step != 14 && step != 15;
            EXPECT_EQ(test.RunStep(step), expected) << "run " << run << " step " << step;
        }
    }
}

TEST(DatabaseSelfTest, TheFrontTracesTheOutcome)
{
    TempFolder temp;
    ScopedEnv home("XDG_DATA_HOME", temp.Path().c_str());
    CDebugCapture capture;
    CFleetInterface fleet;
    SFleetDiagnosticsSettings settings;
    settings.scratchDatabasePath = temp.Path() + "/scratch.db";
    fleet.SetDiagnosticsSettings(settings);
    fleet.TestDatabase();
    EXPECT_TRUE(capture.Contains("Database test NOT successfull\n"));
    EXPECT_TRUE(std::filesystem::exists(settings.scratchDatabasePath));

    // A scratch file that cannot be made fails every step, and still ends.
    capture.Clear();
    settings.scratchDatabasePath = temp.Path() + "/missing/folder/scratch.db";
    fleet.SetDiagnosticsSettings(settings);
    fleet.TestDatabase();
    EXPECT_TRUE(capture.Contains("Database test NOT successfull\n"));

    // Without a configured path the file lives in the data folder, apart from the users' stores.
    capture.Clear();
    fleet.SetDiagnosticsSettings(SFleetDiagnosticsSettings{});
    fleet.TestDatabase();
    EXPECT_TRUE(std::filesystem::exists(temp.Path() + "/ZolvexTacho/Database/SelfTestDB"));
}

TEST(ConnectionTest, SendsNothingWithoutAConfiguredServer)
{
    TempFolder temp;
    ScopedEnv home("XDG_DATA_HOME", temp.Path().c_str());
    CDebugCapture capture;
    sim::FleetServerSim server(sim::FleetScenario{}, "u", "5F4DCC3B5AA765D61D8327DEB882CF99", 5000);
    CFleetInterface fleet;
    fleet.TestScenario();
    EXPECT_TRUE(capture.Contains("no test server configured"));
    EXPECT_EQ(server.ListConnections(), 0);
}

TEST(ConnectionTest, RunsItsWholeScriptAgainstTheTestServer)
{
    TempFolder temp;
    ScopedEnv home("XDG_DATA_HOME", temp.Path().c_str());
    CDebugCapture capture;
    SFleetListTimings previous = GetFleetListTimings();
    SFleetListTimings timings = previous;
    timings.testPollMs = 5;
    timings.testConnectPauseMs = 50;
    SetFleetListTimings(timings);

    sim::FleetScenario scenario;
    scenario.vehicles.records = {"1,Truck,,"};
    sim::FleetServerSim server(scenario, "", "", 10000);
    CFleetInterface fleet;
    SFleetDiagnosticsSettings settings;
    settings.testServerHost = "127.0.0.1";
    settings.testServerPort = server.Port();
    fleet.SetDiagnosticsSettings(settings);
    fleet.TestScenario();
    SetFleetListTimings(previous);

    // Before any list exchange the credentials are empty.
    EXPECT_EQ(server.ListRequestLines(), std::vector<std::string>{"~,,LIST~"});
    const std::string text = capture.Text();
    EXPECT_EQ(Occurrences(text, "Bytes read: "), 130);
    for (const char* step : {"\n\nWill try to CONNECT\n\n", "\n\nWill try to send data to box\n\n",
                             "\n\nWill try to send bigger data to box\n\n"})
        EXPECT_TRUE(capture.Contains(step)) << step;
    // The box session got the connect line the routine sends.
    EXPECT_EQ(server.ConnectLine(), "~,,CONNECT,1200~");
}
