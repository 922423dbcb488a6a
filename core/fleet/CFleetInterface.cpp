#include "fleet/CFleetInterface.h"

#include <ctime>

#include "platform/DebugOutput.h"

ZOLVEX_DEFINE_ALLOC(CFleetInterface)

CFleetInterface::CFleetInterface() {}

CFleetInterface::~CFleetInterface() {}

void CFleetInterface::AddListener(CFleetInterfaceListener* listener)
{
    CSingleLock lock(mFleetLock);
    mListeners.push_back(listener);
}

void CFleetInterface::RemoveListener(CFleetInterfaceListener* listener)
{
    CSingleLock lock(mFleetLock);
    mListeners.remove(listener);
}

CAppSettings* CFleetInterface::GetAppSettings() { return nullptr; }
void CFleetInterface::SetAppSettings(CAppSettings*) {}
void CFleetInterface::RequestAllVehicles() { DebugOutput("List + List_drivers : begin\n"); }
void CFleetInterface::RequestAllDrivers() {}
void CFleetInterface::StartProcessing() {}
void CFleetInterface::ForceStartVehicleDownload(int, std::string) {}
void CFleetInterface::ForceStartDriverDownload(int, std::string) {}
void CFleetInterface::RequestVehicleDetails(int) {}
void CFleetInterface::RequestDriverDetails(int) {}
void CFleetInterface::RequestVehicleHistory(int) {}
void CFleetInterface::RequestDriverHistory(int) {}
void CFleetInterface::AddVehicleDownloadRule(int, Planning_Type, int, int, int, int, std::string) {}
void CFleetInterface::RemoveVehicleDownloadRules(int, std::list<int>) {}
void CFleetInterface::StoreVehicleVIN(int, std::string) {}
void CFleetInterface::StoreVehicleLicensePlate(int, std::string) {}
void CFleetInterface::StoreVehicleTachoKind(int, ETachoKind) {}
void CFleetInterface::StoreVehicleAutoDownloadState(int, bool) {}
void CFleetInterface::StoreVehicleAutoExportState(int, bool) {}
void CFleetInterface::StoreDriverAutoDownloadState(int, bool) {}
void CFleetInterface::StoreDriverAutoExportState(int, bool) {}
CTime CFleetInterface::GetInstallationDateOfVehicle(int) { return CTime::GetCurrentTime(); }
bool CFleetInterface::IsDownloadManagerActive() { return false; }
void CFleetInterface::SetDatabasePath(std::string path) { mDatabasePath = std::move(path); }
void CFleetInterface::NotifyListenersListResponseReceived(std::list<std::pair<std::string, std::string>>) {}
std::string CFleetInterface::GetString() { return "test"; }
int CFleetInterface::GetInt() { return 4; }

void CFleetInterface::SetDiagnosticsSettings(const SFleetDiagnosticsSettings& settings)
{
    std::lock_guard<std::mutex> guard(mDiagnosticsLock);
    mDiagnostics = settings;
}

SFleetDiagnosticsSettings CFleetInterface::GetDiagnosticsSettings()
{
    std::lock_guard<std::mutex> guard(mDiagnosticsLock);
    return mDiagnostics;
}


std::string CFleetInterface::currentDateTime() const
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[80] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d.%X", &local);
    return text;
}

void CFleetInterface::OnEntryAdded(CScheduleEntry*) {}
void CFleetInterface::OnEntryChanged(CScheduleEntry*) {}
void CFleetInterface::OnHistoryUpdated(Download_Type, int, std::list<CDownloadJob*>*) {}
void CFleetInterface::OnAuthenticationStatusUpdate(int, Download_Type, std::string) {}
void CFleetInterface::OnAuthenticationSucceeded(int, Download_Type) {}
void CFleetInterface::OnAuthenticationFailed(int, Download_Type) {}
void CFleetInterface::OnRemoteDownloadAccessGranted(int, Download_Type) {}
void CFleetInterface::OnRemoteDownloadStarted(int, Download_Type) {}
void CFleetInterface::OnRemoteDownloadCompleted(int, Download_Type) {}
void CFleetInterface::OnRemoteDownloadFailed(int, Download_Type) {}
