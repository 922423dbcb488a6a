#pragma once
// The store's self-test on a scratch database: saves two vehicles and two
// drivers with their rules and three jobs, and reads them back. Every step
// runs even after a failure; the result holds only when all succeeded.
#include <string>

#include "platform/ZolvexExport.h"

class CTachoDatabase;

class CDatabaseSelfTest
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Deletes the scratch file and creates a fresh store on it.
    explicit CDatabaseSelfTest(const std::string& path);
    ~CDatabaseSelfTest();
    CDatabaseSelfTest(const CDatabaseSelfTest&) = delete;
    CDatabaseSelfTest& operator=(const CDatabaseSelfTest&) = delete;

    static const int kSteps = 16;
    // Step 1 to 16; false for any other number.
    bool RunStep(int step);
    bool Run();

private:
    bool SaveVehicle1();
    bool SaveVehicle2();
    bool SaveDriver1();
    bool SaveDriver2();
    bool LoadVehicle1();
    bool LoadVehicle2();
    bool LoadDriver1();
    bool LoadDriver2();
    bool LoadAllVehicles();
    bool LoadAllDrivers();
    bool SaveJob1();
    bool SaveJob2();
    bool SaveJob3();
    bool LastVehicleJob();
    bool LastDriverJob();

    CTachoDatabase* mStore = nullptr;
    int mJob1ID = 0;
    int mJob2ID = 0;
    int mJob3ID = 0;
};
