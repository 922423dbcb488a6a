// Everything the desktop program calls of the library's front, its settings
// and the objects handed to its listener, through the shared library only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fleet/CFleetInterface.h"
#include "fleet/CFleetInterfaceListener.h"
#include "model/CAppSettings.h"
#include "model/CVehicle.h"
#include "model/DataFolder.h"
#include "platform/DebugOutput.h"

namespace
{
// The program's listener overrides only some slots.
class ProgramListener : public CFleetInterfaceListener
{
public:
    // Appends, so that the test can see from one string whether any vehicle event arrived at all.
    void OnVehicleEntryChanged(CVehicle* vehicle) override { names += vehicle->GetName(); }
    std::string names;
};
}

TEST(Exports, FleetFrontAsTheProgramUsesIt)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/zolvex-exports-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Set before the front is created, so that its data goes to the scratch folder and not to the
    // user's own. The check of GetDataFolder below confirms that the variable is followed.
    setenv("XDG_DATA_HOME", folder, 1);
    CDebugCapture quiet;
    EXPECT_EQ(GetDataFolder(), std::string(folder) + "/ZolvexTacho");

    CFleetInterface* fleet = new CFleetInterface();
    ProgramListener listener;
    fleet->AddListener(&listener);

    CAppSettings* settings = new CAppSettings();
    settings->SetZolvexUsername("exports");
    settings->SetZolvexPassword("secret");
    settings->SetZolvexServer("");
    settings->SetZolvexServerPort("9876");
    settings->SetExportTimeLimit(false);
    settings->SetExportTimeLimitDays(30);
    settings->SetExportFileDateFirst(true);
    settings->SetAutoExportTrigger("120000|0|0");
    settings->SetAutoExportPath("/tmp");
    settings->SetAutoExportLastTime("20240101000000");
    settings->SetLastCompanyCard("Test PCD 00 00");
    // The password set above has six characters, yet 32 come back: the getter returns a converted
    // form and not the text that was typed.
    EXPECT_EQ(settings->GetZolvexPassword().size(), 32u);
    fleet->SetAppSettings(settings);
    // Deleting the settings at once shows that the front keeps its own copy. The values read back
    // below would otherwise come from freed memory.
    delete settings;

    // The caller owns the returned object and deletes it after the checks. The assertion stops the
    // test on null, since the lines below use the pointer.
    CAppSettings* copy = fleet->GetAppSettings();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetZolvexUsername(), "exports");
    EXPECT_EQ(copy->GetZolvexServerPort(), "9876");
    EXPECT_FALSE(copy->GetExportTimeLimit());
    EXPECT_EQ(copy->GetExportTimeLimitDays(), 30);
    EXPECT_TRUE(copy->GetExportFileDateFirst());
    EXPECT_EQ(copy->GetAutoExportTrigger(), "120000|0|0");
    EXPECT_EQ(copy->GetAutoExportPath(), "/tmp");
    EXPECT_EQ(copy->GetAutoExportLastTime(), "20240101000000");
    EXPECT_EQ(copy->GetLastCompanyCard(), "Test PCD 00 00");
    EXPECT_EQ(copy->GetZolvexServer(), "");
    delete copy;

    // An empty host ends the exchange at once; no thread is left behind.
    fleet->RequestAllVehicles();
    fleet->StartProcessing();
    // From here to the last Store call no result is checked. The calls must link, accept these ids
    // and return, although no vehicle or driver list was ever received.
    fleet->ForceStartVehicleDownload(1, "1|0|1|0|1|0|0");
    fleet->ForceStartDriverDownload(2, "0|0|0|0|0|1|0");
    fleet->RequestVehicleDetails(1);
    fleet->RequestDriverDetails(2);
    fleet->AddVehicleDownloadRule(1, PLANNING_DAY, 12, 0, 0, 0, "1|1|1|0|1|0|0");
    fleet->StoreVehicleVIN(1, "VIN");
    fleet->StoreVehicleLicensePlate(1, "AB-12");
    fleet->StoreVehicleTachoKind(1, TACHO_VDO);
    fleet->StoreVehicleAutoDownloadState(1, false);
    fleet->StoreVehicleAutoExportState(1, false);
    fleet->StoreDriverAutoDownloadState(2, false);
    fleet->StoreDriverAutoExportState(2, false);
    // Taken before the question is asked. Vehicle 99 is unknown, and its installation date must
    // then be no earlier than this moment, even if the clock ticks in between.
    CTime before = CTime::GetCurrentTime();
    EXPECT_GE(fleet->GetInstallationDateOfVehicle(99).GetTime(), before.GetTime());
    EXPECT_FALSE(fleet->IsDownloadManagerActive());
    // Nothing above may have reported a changed vehicle, as no list came in.
    EXPECT_EQ(listener.names, "");

    // The front holds only the address of this local object, so it is taken off before the front
    // is torn down.
    fleet->RemoveListener(&listener);
    delete fleet;

    // The getters the program reads on objects it is handed.
    CVehicle* vehicle = new CVehicle(7, "Truck", CTime::GetCurrentTime());
    EXPECT_EQ(vehicle->GetID(), 7);
    EXPECT_EQ(vehicle->GetName(), "Truck");
    // A vehicle made from just an id, a name and a time starts with empty texts, automatic
    // detection of the tachograph, and both automatic functions switched on.
    EXPECT_EQ(vehicle->GetVIN(), "");
    EXPECT_EQ(vehicle->GetLicensePlate(), "");
    EXPECT_EQ(vehicle->GetTachoKind(), TACHO_AUTO_DETECT);
    EXPECT_TRUE(vehicle->GetAutoDownload());
    EXPECT_TRUE(vehicle->GetAutoExport());
    delete vehicle;

    // Later tests in the same process must not find the variable pointing to a folder that the
    // next line deletes.
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}
