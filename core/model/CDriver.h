#pragma once
// Not exported: the program reads a driver through the inline accessors, so
// the members keep their order.
#include <string>

#include "model/CSchedulable.h"

class CDriver : public CSchedulable
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Both flags on, no surname, card or vehicle, a driver (not co-driver).
    CDriver(int id, std::string name, CTime installationDate);
    CDriver(int id, std::string name, std::string surname, std::string cardID, std::string currentVehicleID,
        bool isDriver, CTime installationDate, bool autoDownload, bool autoExport);
    ~CDriver() override;

    bool IsDriver() const override { return true; }
    bool IsVehicle() const override { return false; }

    std::string GetName() const { return mName; }
    void SetName(std::string name) { mName = std::move(name); }
    std::string GetSurname() const { return mSurname; }
    void SetSurname(std::string surname) { mSurname = std::move(surname); }
    std::string GetCardID() const { return mCardID; }
    void SetCardID(std::string cardID) { mCardID = std::move(cardID); }
    // The vehicle's id as decimal text; "0" when the driver is in no vehicle.
    std::string GetCurrentVehicleID() const { return mCurrentVehicleID; }
    void SetCurrentVehicleID(std::string vehicleID) { mCurrentVehicleID = std::move(vehicleID); }
    // True for the driver, false for the co-driver.
    bool GetIsDriver() const { return mIsDriver; }
    void SetIsDriver(bool isDriver) { mIsDriver = isDriver; }

private:
    std::string mName;
    std::string mSurname;
    std::string mCardID;
    std::string mCurrentVehicleID;
    bool mIsDriver;
};
