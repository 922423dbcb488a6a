/*
 * Describes a vehicle as a schedulable with identity and tachograph data on top, and settles the
 * base's two questions about its kind. It can be deleted through a CSchedulable pointer, because
 * the base destructor is virtual.
 */
#pragma once
#include <string>

#include "model/CSchedulable.h"
#include "model/ModelTypes.h"

class ZOLVEX_API CVehicle : public CSchedulable
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Both flags on, no VIN or plate, kind auto-detect, not initialised, last
    // authentication 1 January 2000 00:00:00 local time.
    CVehicle(int id, std::string name, CTime installationDate);
    // The short constructor ends up here too, so this is the one place where the fields get their
    // first values.
    CVehicle(int id, std::string name, std::string vin, std::string licensePlate, CTime installationDate,
        bool autoDownload, bool autoExport, ETachoKind tachoKind, bool tachoInited,
        CTime lastSuccessfullAuthentication);
    CVehicle(const CVehicle& other);
    CVehicle& operator=(const CVehicle& other);
    ~CVehicle() override;

    bool IsDriver() const override;
    bool IsVehicle() const override;

    std::string GetName() const;
    void SetName(std::string name);
    std::string GetVIN() const;
    void SetVIN(std::string vin);
    std::string GetLicensePlate() const;
    void SetLicensePlate(std::string licensePlate);
    CTime GetLastSuccessfullAuthentication() const;
    void SetLastSuccessfullAuthentication(const CTime& time);
    ETachoKind GetTachoKind() const;
    void SetTachoKind(ETachoKind kind);
    bool GetTachoInited() const;
    void SetTachoInited(bool inited);

private:
    std::string mName;
    std::string mVIN;
    std::string mLicensePlate;
    CTime mLastSuccessfullAuthentication;
    // Independent of mTachoInited: setting one leaves the other as it was.
    ETachoKind mTachoKind;
    bool mTachoInited;
};
