/*
 * Implements the FleetAccess interface in memory: requests and stores do no work beyond adding a
 * line of text to one list, which a test reads back with Calls or TakeCalls. The queries
 * GetAppSettings, IsDownloadManagerActive and GetInstallationDateOfVehicle leave no line and
 * answer from public fields or a constant. A test sets those fields and the two hooks beforehand
 * to script the answers. One mutex guards the call list and the settings copies made in the
 * overrides.
 */
#pragma once
// Stands in for the library front in GUI unit tests: records every call as
// a line of text and hands out settings copies of its own.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <functional>
#include <list>

#include "fleetaccess.h"

class FakeFleet : public FleetAccess
{
public:
    FakeFleet() { settings.SetDBID(1); }

    void AddListener(CFleetInterfaceListener* listener) override
    {
        Record("AddListener");
        listeners.push_back(listener);
    }
    void RemoveListener(CFleetInterfaceListener* listener) override
    {
        Record("RemoveListener");
        // Drops every entry equal to the pointer, so a listener added twice goes at once; an
        // unknown one changes nothing.
        listeners.remove(listener);
    }
    CAppSettings* GetAppSettings() override
    {
        QMutexLocker lock(&mutex);
        // The caller gets a new heap copy to delete, so changing it leaves the stored settings
        // alone until SetAppSettings. Clearing haveSettings makes the answer null.
        return haveSettings ? new CAppSettings(settings) : nullptr;
    }
    void SetAppSettings(CAppSettings* stored) override
    {
        QMutexLocker lock(&mutex);
        if (stored)
            settings = *stored;
        // Appended directly because Record would lock the mutex already held here, and a QMutex is
        // not recursive by default. A null argument is still recorded but keeps the old settings.
        calls << "SetAppSettings";
    }
    void RequestAllVehicles() override { Record("RequestAllVehicles"); }
    void StartProcessing() override { Record("StartProcessing"); }
    bool IsDownloadManagerActive() override { return false; }
    void ForceStartVehicleDownload(int id, std::string type) override
    {
        Record(QString("ForceStartVehicleDownload %1 %2").arg(id).arg(QString::fromStdString(type)));
    }
    void ForceStartDriverDownload(int id, std::string type) override
    {
        Record(QString("ForceStartDriverDownload %1 %2").arg(id).arg(QString::fromStdString(type)));
    }
    void RequestVehicleDetails(int id) override
    {
        Record(QString("RequestVehicleDetails %1").arg(id));
        // Runs after Record has released the mutex, so the hook may itself call Calls or
        // TakeCalls. An empty std::function would throw when called, hence the test.
        if (onVehicleDetails)
            onVehicleDetails(id);
    }
    void RequestDriverDetails(int id) override
    {
        Record(QString("RequestDriverDetails %1").arg(id));
        if (onDriverDetails)
            onDriverDetails(id);
    }
    void StoreVehicleVIN(int id, std::string vin) override
    {
        Record(QString("StoreVehicleVIN %1 %2").arg(id).arg(QString::fromStdString(vin)));
    }
    void StoreVehicleLicensePlate(int id, std::string plate) override
    {
        Record(QString("StoreVehicleLicensePlate %1 %2").arg(id).arg(QString::fromStdString(plate)));
    }
    void StoreVehicleTachoKind(int id, ETachoKind kind) override
    {
        Record(QString("StoreVehicleTachoKind %1 %2").arg(id).arg(int(kind)));
    }
    void StoreVehicleAutoDownloadState(int id, bool on) override
    {
        // The bool is written as a number: id 7 switched on gives "StoreVehicleAutoDownloadState 7
        // 1".
        Record(QString("StoreVehicleAutoDownloadState %1 %2").arg(id).arg(on));
    }
    void StoreVehicleAutoExportState(int id, bool on) override
    {
        Record(QString("StoreVehicleAutoExportState %1 %2").arg(id).arg(on));
    }
    void StoreDriverAutoDownloadState(int id, bool on) override
    {
        Record(QString("StoreDriverAutoDownloadState %1 %2").arg(id).arg(on));
    }
    void StoreDriverAutoExportState(int id, bool on) override
    {
        Record(QString("StoreDriverAutoExportState %1 %2").arg(id).arg(on));
    }
    void AddVehicleDownloadRule(int id, Planning_Type type, int hour, int minute, int second, int day,
        std::string downloadType) override
    {
        // Numbers are not padded: 6, 5, 0 for the time reads "6:5:0".
        Record(QString("AddVehicleDownloadRule %1 %2 %3:%4:%5 %6 %7")
                   .arg(id)
                   .arg(int(type))
                   .arg(hour)
                   .arg(minute)
                   .arg(second)
                   .arg(day)
                   .arg(QString::fromStdString(downloadType)));
    }
    CTime GetInstallationDateOfVehicle(int) override { return installationDate; }

    // Calls recorded since the last look, and forgotten.
    QStringList TakeCalls()
    {
        QMutexLocker lock(&mutex);
        // Copy and clear share one lock, so a call recorded by another thread in between cannot be
        // lost.
        QStringList taken = calls;
        calls.clear();
        return taken;
    }
    QStringList Calls()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    std::function<void(int)> onVehicleDetails;
    std::function<void(int)> onDriverDetails;
    CAppSettings settings;
    bool haveSettings = true;
    // Taken once at construction, so repeated queries agree unless a test changes it.
    CTime installationDate = CTime::GetCurrentTime();
    std::list<CFleetInterfaceListener*> listeners;

private:
    void Record(const QString& call)
    {
        QMutexLocker lock(&mutex);
        calls << call;
    }

    QMutex mutex;
    QStringList calls;
};
