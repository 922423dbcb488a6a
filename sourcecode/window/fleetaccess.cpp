/*
 * Passes each FleetAccess call on to one CFleetInterface, which the constructor creates and the
 * destructor deletes. Dialogs such as VehicleDetails hold only a FleetAccess pointer, so their
 * requests and store calls come through here to reach the library. Nothing is checked, converted
 * or remembered on the way. The request methods return nothing, so a caller has to get the details
 * by another path than the return value.
 */
#include "fleetaccess.h"

#include <utility>

FleetInterfaceAccess::FleetInterfaceAccess() : mFleet(new CFleetInterface())
{
}

// The object is the sole owner of mFleet; copying is deleted in the class, so no second wrapper
// can delete the same pointer.
FleetInterfaceAccess::~FleetInterfaceAccess()
{
    delete mFleet;
}

void FleetInterfaceAccess::AddListener(CFleetInterfaceListener* listener)
{
    mFleet->AddListener(listener);
}

void FleetInterfaceAccess::RemoveListener(CFleetInterfaceListener* listener)
{
    mFleet->RemoveListener(listener);
}

CAppSettings* FleetInterfaceAccess::GetAppSettings()
{
    return mFleet->GetAppSettings();
}

void FleetInterfaceAccess::SetAppSettings(CAppSettings* settings)
{
    mFleet->SetAppSettings(settings);
}

// Replaces a base version that answers false; without this override a store in use would go
// unnoticed.
bool FleetInterfaceAccess::DatabaseInUse(std::string* path, std::string* why)
{
    return mFleet->DatabaseInUse(path, why);
}

// Default arguments follow the static type of the caller's pointer, so the defaults in FleetAccess
// and in this class must stay equal: false and true.
std::vector<std::string> FleetInterfaceAccess::FinishStoreWrites(bool keepForNextStart, bool wait)
{
    return mFleet->FinishStoreWrites(keepForNextStart, wait);
}

std::vector<std::string> FleetInterfaceAccess::KeptStoreWrites(std::string* why)
{
    return mFleet->KeptStoreWrites(why);
}

void FleetInterfaceAccess::RequestAllVehicles()
{
    mFleet->RequestAllVehicles();
}

void FleetInterfaceAccess::StartProcessing()
{
    mFleet->StartProcessing();
}

bool FleetInterfaceAccess::IsDownloadManagerActive()
{
    return mFleet->IsDownloadManagerActive();
}

// The string arrives by value and is moved on, which spares a second copy; it must not be read
// after the move.
void FleetInterfaceAccess::ForceStartVehicleDownload(int id, std::string downloadType)
{
    mFleet->ForceStartVehicleDownload(id, std::move(downloadType));
}

void FleetInterfaceAccess::ForceStartDriverDownload(int id, std::string downloadType)
{
    mFleet->ForceStartDriverDownload(id, std::move(downloadType));
}

void FleetInterfaceAccess::RequestVehicleDetails(int id)
{
    mFleet->RequestVehicleDetails(id);
}

void FleetInterfaceAccess::RequestDriverDetails(int id)
{
    mFleet->RequestDriverDetails(id);
}

// Each store call carries a single field, which lets a caller send just the values that changed.
void FleetInterfaceAccess::StoreVehicleVIN(int id, std::string vin)
{
    mFleet->StoreVehicleVIN(id, std::move(vin));
}

void FleetInterfaceAccess::StoreVehicleLicensePlate(int id, std::string licensePlate)
{
    mFleet->StoreVehicleLicensePlate(id, std::move(licensePlate));
}

void FleetInterfaceAccess::StoreVehicleTachoKind(int id, ETachoKind kind)
{
    mFleet->StoreVehicleTachoKind(id, kind);
}

void FleetInterfaceAccess::StoreVehicleAutoDownloadState(int id, bool on)
{
    mFleet->StoreVehicleAutoDownloadState(id, on);
}

void FleetInterfaceAccess::StoreVehicleAutoExportState(int id, bool on)
{
    mFleet->StoreVehicleAutoExportState(id, on);
}

void FleetInterfaceAccess::StoreDriverAutoDownloadState(int id, bool on)
{
    mFleet->StoreDriverAutoDownloadState(id, on);
}

void FleetInterfaceAccess::StoreDriverAutoExportState(int id, bool on)
{
    mFleet->StoreDriverAutoExportState(id, on);
}

// Four neighbouring int parameters follow the type, so a swapped order would still compile: hour,
// minute, second, then day.
void FleetInterfaceAccess::AddVehicleDownloadRule(int id, Planning_Type type, int hour, int minute, int second,
    int day, std::string downloadType)
{
    mFleet->AddVehicleDownloadRule(id, type, hour, minute, second, day, std::move(downloadType));
}

CTime FleetInterfaceAccess::GetInstallationDateOfVehicle(int id)
{
    return mFleet->GetInstallationDateOfVehicle(id);
}
