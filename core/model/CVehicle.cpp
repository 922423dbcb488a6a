/*
 * Adds the name, VIN, plate and tachograph data to the schedulable base. The short constructor
 * delegates to the long one, which hands the scheduling part to CSchedulable.
 */
#include "model/CVehicle.h"

ZOLVEX_DEFINE_ALLOC(CVehicle)

CVehicle::CVehicle(int id, std::string name, CTime installationDate)
    : CVehicle(id, std::move(name), "", "", installationDate, true, true, TACHO_AUTO_DETECT, false,
          CTime(2000, 1, 1, 0, 0, 0))
{
}

// The strings arrive by value and are moved into the fields, so a temporary passed by the caller
// is not copied again.
CVehicle::CVehicle(int id, std::string name, std::string vin, std::string licensePlate, CTime installationDate,
    bool autoDownload, bool autoExport, ETachoKind tachoKind, bool tachoInited, CTime lastSuccessfullAuthentication)
    : CSchedulable(id, installationDate, autoDownload, autoExport), mName(std::move(name)), mVIN(std::move(vin)),
      mLicensePlate(std::move(licensePlate)), mLastSuccessfullAuthentication(lastSuccessfullAuthentication),
      mTachoKind(tachoKind), mTachoInited(tachoInited)
{
}

// The default still runs the base's own copy constructor, which duplicates the rules, so the
// vehicle needs no extra code here.
CVehicle::CVehicle(const CVehicle& other) = default;
// The base assignment runs first and replaces the rules; the vehicle's own fields follow.
CVehicle& CVehicle::operator=(const CVehicle& other) = default;
CVehicle::~CVehicle() = default;

bool CVehicle::IsDriver() const { return false; }
// CScheduleEntry relies on this answer for the "V_" key and for DOWNLOAD_VEHICLE.
bool CVehicle::IsVehicle() const { return true; }
std::string CVehicle::GetName() const { return mName; }
void CVehicle::SetName(std::string name) { mName = std::move(name); }
std::string CVehicle::GetVIN() const { return mVIN; }
void CVehicle::SetVIN(std::string vin) { mVIN = std::move(vin); }
std::string CVehicle::GetLicensePlate() const { return mLicensePlate; }
void CVehicle::SetLicensePlate(std::string licensePlate) { mLicensePlate = std::move(licensePlate); }
CTime CVehicle::GetLastSuccessfullAuthentication() const { return mLastSuccessfullAuthentication; }
void CVehicle::SetLastSuccessfullAuthentication(const CTime& time) { mLastSuccessfullAuthentication = time; }
ETachoKind CVehicle::GetTachoKind() const { return mTachoKind; }
void CVehicle::SetTachoKind(ETachoKind kind) { mTachoKind = kind; }
bool CVehicle::GetTachoInited() const { return mTachoInited; }
void CVehicle::SetTachoInited(bool inited) { mTachoInited = inited; }
