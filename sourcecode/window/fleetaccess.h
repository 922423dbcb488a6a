#pragma once
// The library front as the program uses it. The window and the dialogs talk
// to this interface, so their tests can stand in for the library; the
// program itself always runs the real CFleetInterface behind it.
#include <string>
#include <vector>

#include "fleet/CFleetInterface.h"

class FleetAccess
{
public:
    virtual ~FleetAccess() = default;

    virtual void AddListener(CFleetInterfaceListener* listener) = 0;
    virtual void RemoveListener(CFleetInterfaceListener* listener) = 0;
    // A new copy that the caller deletes; null without a store.
    virtual CAppSettings* GetAppSettings() = 0;
    virtual void SetAppSettings(CAppSettings* settings) = 0;
    // True while another program holds the user's store, or it cannot be
    // opened now (tried again first; why says why then, empty while held);
    // a stand-in without a store has none in use.
    virtual bool DatabaseInUse(std::string* /*path*/, std::string* /*why*/ = nullptr) { return false; }
    // What the store refused (another program's lock, a full disk, a
    // read-only file...) is tried a short while more (unless wait is false);
    // the lines name what is left and why. With keepForNextStart it goes
    // into a file for the next start instead.
    virtual std::vector<std::string> FinishStoreWrites(bool /*keepForNextStart*/ = false, bool /*wait*/ = true)
    {
        return {};
    }
    // The names of the changes the store has not taken yet; why says why.
    virtual std::vector<std::string> KeptStoreWrites(std::string* /*why*/) { return {}; }
    virtual void RequestAllVehicles() = 0;
    virtual void StartProcessing() = 0;
    virtual bool IsDownloadManagerActive() = 0;
    virtual void ForceStartVehicleDownload(int id, std::string downloadType) = 0;
    virtual void ForceStartDriverDownload(int id, std::string downloadType) = 0;
    virtual void RequestVehicleDetails(int id) = 0;
    virtual void RequestDriverDetails(int id) = 0;
    virtual void StoreVehicleVIN(int id, std::string vin) = 0;
    virtual void StoreVehicleLicensePlate(int id, std::string licensePlate) = 0;
    virtual void StoreVehicleTachoKind(int id, ETachoKind kind) = 0;
    virtual void StoreVehicleAutoDownloadState(int id, bool on) = 0;
    virtual void StoreVehicleAutoExportState(int id, bool on) = 0;
    virtual void StoreDriverAutoDownloadState(int id, bool on) = 0;
    virtual void StoreDriverAutoExportState(int id, bool on) = 0;
    virtual void AddVehicleDownloadRule(int id, Planning_Type type, int hour, int minute, int second, int day,
        std::string downloadType) = 0;
    virtual CTime GetInstallationDateOfVehicle(int id) = 0;
};

// The real library front; created and deleted through the library's own
// allocation functions.
class FleetInterfaceAccess : public FleetAccess
{
public:
    FleetInterfaceAccess();
    // Blocks until the library's threads have ended.
    ~FleetInterfaceAccess() override;
    FleetInterfaceAccess(const FleetInterfaceAccess&) = delete;
    FleetInterfaceAccess& operator=(const FleetInterfaceAccess&) = delete;

    void AddListener(CFleetInterfaceListener* listener) override;
    void RemoveListener(CFleetInterfaceListener* listener) override;
    CAppSettings* GetAppSettings() override;
    void SetAppSettings(CAppSettings* settings) override;
    bool DatabaseInUse(std::string* path, std::string* why = nullptr) override;
    std::vector<std::string> FinishStoreWrites(bool keepForNextStart = false, bool wait = true) override;
    std::vector<std::string> KeptStoreWrites(std::string* why) override;
    void RequestAllVehicles() override;
    void StartProcessing() override;
    bool IsDownloadManagerActive() override;
    void ForceStartVehicleDownload(int id, std::string downloadType) override;
    void ForceStartDriverDownload(int id, std::string downloadType) override;
    void RequestVehicleDetails(int id) override;
    void RequestDriverDetails(int id) override;
    void StoreVehicleVIN(int id, std::string vin) override;
    void StoreVehicleLicensePlate(int id, std::string licensePlate) override;
    void StoreVehicleTachoKind(int id, ETachoKind kind) override;
    void StoreVehicleAutoDownloadState(int id, bool on) override;
    void StoreVehicleAutoExportState(int id, bool on) override;
    void StoreDriverAutoDownloadState(int id, bool on) override;
    void StoreDriverAutoExportState(int id, bool on) override;
    void AddVehicleDownloadRule(int id, Planning_Type type, int hour, int minute, int second, int day,
        std::string downloadType) override;
    CTime GetInstallationDateOfVehicle(int id) override;

private:
    CFleetInterface* mFleet;
};
