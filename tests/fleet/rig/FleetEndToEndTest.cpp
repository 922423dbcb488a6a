// The whole library on the real parts: a front fetches the lists from the
// simulated fleet server, the operation thread runs forced downloads through
// the simulated vehicle unit and the real pcscd with a virtual company card,
// and the listener follows every step to the finished download file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FleetServerSim.h"
#include "fleet/FrontTestSupport.h"
#include "CardRig.h"
#include "ScopedLinkTimings.h"
#include "TempFolder.h"
#include "fleet/FleetTimings.h"
#include "link/CSCardMgr.h"
#include "platform/Files.h"

using namespace fleettest;

namespace
{
const int kUnit = 42;

std::string Pattern(std::size_t size, int seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 29 + static_cast<std::size_t>(seed) * 11) & 0xFF);
    return data;
}

sim::VuScenario UnitScenario()
{
    sim::VuScenario scenario;
    scenario.expectedAtr = sim::FromHex(CVirtualCard::kT0Atr);
    scenario.apdus = sim::RelayApdus();
    scenario.overview = Pattern(300, 1);
    scenario.events = Pattern(60, 2);
    scenario.technical = Pattern(251, 3);
    scenario.cardSlot1 = Pattern(700, 4);
    return scenario;
}

sim::FleetScenario Lists()
{
    sim::FleetScenario lists;
    lists.vehicles.records = {"42,Truck 7,VIN0042,AB-123"};
    lists.drivers.records = {"9,42,CARD9,Nora,Smit"};
    return lists;
}

class FleetEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sCardRig = new sim::CardRig(300000); }
    static void TearDownTestSuite()
    {
        delete sCardRig;
        sCardRig = nullptr;
    }

    FleetEndToEnd()
        : mHome("XDG_DATA_HOME", mTemp.Path().c_str()), mListTimings(ScopedListTimings::Fast()),
          mLinkTimings(Fast())
    {
    }

    static SLinkTimings Fast()
    {
        SLinkTimings timings = ScopedLinkTimings::Fast();
        timings.connectPauseMs = 20;
        timings.protocolTimeoutS = 250; // 5 s in ticks of 20 ms
        return timings;
    }

    // The program's reader choice: the reader holding the virtual card.
    void SetUp() override
    {
        ASSERT_TRUE(sCardRig->Started()) << sCardRig->Error();
        CSCardMgr* card = CSCardMgr::GetInstance();
        ASSERT_EQ(card->SCardGetPcscList(0), 1) << card->mErrorText;
        int index = 0;
        for (const SReaderName& reader : card->mReaderList)
        {
            if (CPcscdRig::ReaderName(0) == reader.name)
                break;
            ++index;
        }
        ASSERT_EQ(card->SCardOpen(index), 1) << card->mErrorText;
    }

    // A front that has fetched the lists and runs its operation thread.
    std::unique_ptr<CFleetInterface> StartFront(sim::FleetServerSim& server, RecordingListener& listener)
    {
        auto fleet = std::make_unique<CFleetInterface>();
        fleet->AddListener(&listener);
        Configure(*fleet, server.Port());
        mCapture.Clear();
        fleet->RequestAllVehicles();
        EXPECT_TRUE(WaitForTrace(mCapture, kExchangeEnded, 10000));
        EXPECT_TRUE(listener.WaitFor("added V42 Truck 7", 1000));
        EXPECT_TRUE(listener.WaitFor("added D9 Nora", 1000));
        fleet->StartProcessing();
        return fleet;
    }

    std::string Folder(const char* kind, int id) const
    {
        return mTemp.Path() + "/ZolvexTacho/Downloads/" + kUser + "/" + kind + "/" + std::to_string(id);
    }

    // The events up to the download's end, without the status texts.
    static std::vector<std::string> Steps(const RecordingListener& listener)
    {
        std::vector<std::string> steps;
        for (const std::string& text : listener.Texts())
        {
            if (text.rfind("auth text", 0) == 0)
                continue;
            steps.push_back(text);
            if (text.rfind("completed", 0) == 0 || text.rfind("failed", 0) == 0)
                break;
        }
        return steps;
    }

    TempFolder mTemp;
    ScopedEnv mHome;
    ScopedListTimings mListTimings;
    ScopedLinkTimings mLinkTimings;
    ScopedFleetTimings mFleetTimings;
    CDebugCapture mCapture;

    static sim::CardRig* sCardRig;
};
sim::CardRig* FleetEndToEnd::sCardRig = nullptr;
} // namespace

TEST_F(FleetEndToEnd, ForcedVehicleAndDriverDownloadsRunToTheirFiles)
{
    sim::VuScenario scenario = UnitScenario();
    sim::VehicleUnitSim vu(scenario);
    sim::FleetServerSim server(Lists(), &vu, kUser, kDigest, kUnit, 60000);
    RecordingListener listener;
    std::unique_ptr<CFleetInterface> fleet = StartFront(server, listener);

    // The vehicle: overview, events and technical data.
    listener.Clear();
    fleet->ForceStartVehicleDownload(42, "1|0|1|0|1|0|0");
    fleet->RequestVehicleDetails(42);
    ASSERT_TRUE(listener.WaitFor("completed V42", 20000)) << ::testing::PrintToString(listener.Texts());
    // Queued by the details request, authenticating once its thread starts.
    EXPECT_EQ(Steps(listener), (std::vector<std::string>{"changed V42 Truck 7", "status V42 1",
                                   "changed V42 Truck 7", "status V42 2", "auth ok V42", "granted V42",
                                   "started V42", "completed V42"}));
    EXPECT_FALSE(listener.Texts("auth text V42").empty());
    EXPECT_TRUE(listener.Texts("failed").empty());
    const std::vector<std::string> vehicleFiles = ListFolder(Folder("Vehicles", 42), "STV_VIN0042_AB-123_Truck 7_*.ddd");
    ASSERT_EQ(vehicleFiles.size(), 1u);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(Folder("Vehicles", 42) + "/" + vehicleFiles[0], content));
    EXPECT_EQ(content, sim::VehicleUnitSim::FileGroup(1, scenario.overview) +
                           sim::VehicleUnitSim::FileGroup(3, scenario.events) +
                           sim::VehicleUnitSim::FileGroup(5, scenario.technical));
    // Every started download was preceded by a list exchange.
    EXPECT_GE(server.ListRequests().size(), 4u);

    // The driver's card, through the unit of the vehicle the driver is in.
    listener.Clear();
    fleet->ForceStartDriverDownload(9, "0|0|0|0|0|1|0");
    fleet->RequestDriverDetails(9);
    ASSERT_TRUE(listener.WaitFor("completed D9", 20000)) << ::testing::PrintToString(listener.Texts());
    EXPECT_EQ(Steps(listener), (std::vector<std::string>{"changed D9 Nora", "status D9 1", "changed D9 Nora",
                                   "status D9 2", "auth ok D9", "granted D9", "started D9", "completed D9"}));
    const std::vector<std::string> driverFiles = ListFolder(Folder("Drivers", 9), "STD_*.ddd");
    ASSERT_EQ(driverFiles.size(), 1u);
    ASSERT_TRUE(ReadWholeFile(Folder("Drivers", 9) + "/" + driverFiles[0], content));
    EXPECT_EQ(content, sim::VehicleUnitSim::FileGroup(6, scenario.cardSlot1));
    EXPECT_TRUE(vu.Errors().empty()) << vu.Errors().front();
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();

    fleet->RemoveListener(&listener);
}

TEST_F(FleetEndToEnd, DeletingTheFrontDuringADownloadWaitsForItToEnd)
{
    sim::VuScenario scenario = UnitScenario();
    scenario.silentFrom = 0; // the unit stops answering once the transfer starts
    sim::VehicleUnitSim vu(scenario);
    sim::FleetServerSim server(Lists(), &vu, kUser, kDigest, kUnit, 60000);
    RecordingListener listener;
    std::unique_ptr<CFleetInterface> fleet = StartFront(server, listener);
    fleet->ForceStartVehicleDownload(42, "1|0|0|0|0|0|0");
    ASSERT_TRUE(listener.WaitFor("started V42", 20000)) << ::testing::PrintToString(listener.Texts());
    EXPECT_TRUE(fleet->IsDownloadManagerActive());
    fleet->RemoveListener(&listener);
    const std::uint64_t start = GetTickCountMs();
    fleet.reset();
    // The stopped download ends at its next timer tick.
    EXPECT_LT(GetTickCountMs() - start, 5000u);
    EXPECT_TRUE(server.WaitForSessionsEnded(1, 5000));
    EXPECT_TRUE(ListFolder(Folder("Vehicles", 42), "*.ddd").empty());
}
