#include "fleet/CSchedule.h"

#include <memory>
#include <set>

#include "base/StringHelpers.h"
#include "store/CTachoDatabase.h"

ZOLVEX_DEFINE_ALLOC(CSchedule)

namespace
{
const char* const SKIPPED_NAME = "FFFFFF";

bool IsOfType(const CSchedulable* object, Download_Type type)
{
    return object && (type == DOWNLOAD_VEHICLE ? object->IsVehicle() : object->IsDriver());
}

template <typename T>
bool Replace(T& object, std::string (T::*get)() const, void (T::*set)(std::string), const std::string& value)
{
    if ((object.*get)() == value)
        return false;
    (object.*set)(value);
    return true;
}

bool MergeVehicle(CVehicle& vehicle, const SVehicleDescription& record)
{
    bool changed = Replace(vehicle, &CVehicle::GetName, &CVehicle::SetName, record.Name);
    // The server's empty VIN or plate does not clear what is known.
    if (!record.VIN.empty())
        changed |= Replace(vehicle, &CVehicle::GetVIN, &CVehicle::SetVIN, record.VIN);
    if (!record.LicensePlate.empty())
        changed |= Replace(vehicle, &CVehicle::GetLicensePlate, &CVehicle::SetLicensePlate, record.LicensePlate);
    return changed;
}

bool MergeDriver(CDriver& driver, const SDriverDescription& record)
{
    bool changed = Replace(driver, &CDriver::GetName, &CDriver::SetName, record.Name);
    changed |= Replace(driver, &CDriver::GetSurname, &CDriver::SetSurname, record.Surname);
    changed |= Replace(driver, &CDriver::GetCardID, &CDriver::SetCardID, record.CardID);
    changed |= Replace(driver, &CDriver::GetCurrentVehicleID, &CDriver::SetCurrentVehicleID, record.CurrentVehicleID);
    if (driver.GetIsDriver() != record.IsDriver)
    {
        driver.SetIsDriver(record.IsDriver);
        changed = true;
    }
    return changed;
}

bool IsSkippedDriver(const SDriverDescription& record)
{
    return record.Name == SKIPPED_NAME || record.Surname == SKIPPED_NAME;
}

// The vehicle unit a download of the object goes through.
int UnitOf(const CSchedulable* object, Download_Type& type)
{
    if (auto vehicle = dynamic_cast<const CVehicle*>(object))
    {
        type = DOWNLOAD_VEHICLE;
        return vehicle->GetID();
    }
    type = DOWNLOAD_DRIVER;
    if (auto driver = dynamic_cast<const CDriver*>(object))
        return StringToInt(driver->GetCurrentVehicleID());
    return -1;
}

CSchedulable* CopyObject(const CSchedulable* object)
{
    if (auto vehicle = dynamic_cast<const CVehicle*>(object))
        return new CVehicle(*vehicle);
    if (auto driver = dynamic_cast<const CDriver*>(object))
        return new CDriver(*driver);
    return nullptr;
}

// A saved copy's rules got their row ids; the object's own rules take them.
void TakeRuleIDs(CSchedulable& object, const CSchedulable& saved)
{
    auto from = saved.GetPlannings().begin();
    for (CPlanning* rule : object.GetPlannings())
    {
        if (from == saved.GetPlannings().end())
            break;
        if (rule && *from)
            rule->SetID((*from)->GetID());
        ++from;
    }
}

bool IsBusy(const CDownloadJob* job)
{
    return job && (job->GetStatus() == STATUS_AUTHENTICATING || job->GetStatus() == STATUS_DOWNLOADING);
}

bool IsQueued(const CScheduleEntry* entry)
{
    const CDownloadJob* job = entry->GetJob();
    return job && job->GetStatus() == STATUS_QUEUED;
}
} // namespace

CSchedule::CSchedule() = default;

CSchedule::~CSchedule()
{
    {
        CSingleLock guard(mEntriesLock);
        for (CScheduleEntry* entry : mEntries)
            delete entry;
        mEntries.clear();
        mIndex.clear();
    }
    CSingleLock guard(mStoreLock);
    delete mStore;
    mStore = nullptr;
}

void CSchedule::AddListener(CScheduleListener* listener)
{
    CSingleLock guard(mListenerLock);
    mListeners.push_back(listener);
}

void CSchedule::RemoveListener(CScheduleListener* listener)
{
    CSingleLock guard(mListenerLock);
    mListeners.remove(listener);
}

// Store and settings

void CSchedule::OpenDatabase(const std::string& user)
{
    CSingleLock guard(mStoreLock);
    delete mStore;
    // A name that cannot be one file name gives a store that stays closed.
    mStore = new CTachoDatabase(CTachoDatabase::PrepareUserDatabasePath(user));
    mStoreUser = user;
}

CAppSettings* CSchedule::GetAppSettings()
{
    CSingleLock guard(mStoreLock);
    if (!mStore)
        OpenDatabase(CAppSettings::GetLastKnownUser());
    return mStore ? mStore->LoadSettings() : nullptr;
}

void CSchedule::SetAppSettings(CAppSettings* settings)
{
    if (!settings)
        return;
    CSingleLock guard(mStoreLock);
    // The user these settings name, not the process-wide last user, which
    // another thread's settings load may change at this moment.
    std::string user = settings->GetZolvexUsername();
    if (!mStore || user != mStoreUser)
        OpenDatabase(user);
    mStore->SaveSettings(settings);
}

CTime CSchedule::GetInstallationDateOfVehicle(int id)
{
    CSingleLock guard(mStoreLock);
    if (mStore)
    {
        std::unique_ptr<CVehicle> stored(mStore->LoadVehicle(id));
        if (stored)
            return stored->GetInstallationDate();
    }
    return CTime::GetCurrentTime();
}

void CSchedule::SaveJob(CDownloadJob*)
{
}

bool CSchedule::SaveObject(CSchedulable* object)
{
    CSingleLock guard(mStoreLock);
    if (!mStore || !object)
        return false;
    if (auto vehicle = dynamic_cast<CVehicle*>(object))
        return mStore->SaveVehicle(vehicle);
    return mStore->SaveDriver(object);
}

// Entries

void CSchedule::AppendEntry(CScheduleEntry* entry)
{
    CSingleLock guard(mEntriesLock);
    mEntries.push_back(entry);
    if (CSchedulable* object = entry->GetSchedulable())
    {
        Download_Type type = object->IsVehicle() ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER;
        if (object->IsVehicle() || object->IsDriver())
            mIndex.emplace(std::make_pair(static_cast<int>(type), object->GetID()), entry); // the first one wins
    }
}

void CSchedule::AddEntry(CScheduleEntry* entry)
{
    if (!entry)
        return;
    AppendEntry(entry);
    NotifyListeners_EntryAdded(entry);
}

CScheduleEntry* CSchedule::FindEntryLocked(Download_Type type, int id)
{
    auto found = mIndex.find(std::make_pair(static_cast<int>(type), id));
    return found == mIndex.end() ? nullptr : found->second;
}

CScheduleEntry* CSchedule::FindEntry(Download_Type type, int id)
{
    CSingleLock guard(mEntriesLock);
    return FindEntryLocked(type, id);
}

CSchedulable* CSchedule::GetSchedulable(Download_Type type, int id)
{
    CScheduleEntry* entry = FindEntry(type, id);
    return entry ? entry->GetSchedulable() : nullptr;
}

int CSchedule::EntryCount()
{
    CSingleLock guard(mEntriesLock);
    return static_cast<int>(mEntries.size());
}

CScheduleEntry* CSchedule::RefreshEntry(CSchedulable* object)
{
    if (!object)
        return nullptr;
    CSingleLock guard(mEntriesLock);
    CScheduleEntry* entry = FindEntryLocked(object->IsVehicle() ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER, object->GetID());
    if (!entry)
        return nullptr;
    if (auto from = dynamic_cast<CVehicle*>(object))
    {
        auto to = dynamic_cast<CVehicle*>(entry->GetSchedulable());
        to->SetName(from->GetName());
        to->SetVIN(from->GetVIN());
        to->SetLicensePlate(from->GetLicensePlate());
    }
    else if (auto from = dynamic_cast<CDriver*>(object))
    {
        auto to = dynamic_cast<CDriver*>(entry->GetSchedulable());
        to->SetName(from->GetName());
        to->SetSurname(from->GetSurname());
        to->SetCardID(from->GetCardID());
        to->SetCurrentVehicleID(from->GetCurrentVehicleID());
        to->SetIsDriver(from->GetIsDriver());
    }
    return entry;
}

CScheduleEntry* CSchedule::MakeEntry(CSchedulable* object)
{
    auto* entry = new CScheduleEntry();
    entry->SetSchedulable(object);
    {
        CSingleLock guard(mStoreLock);
        CDownloadJob* job = mStore ? mStore->GetLastDownload(object) : nullptr;
        // A download that was running when the program ended did not finish.
        if (IsBusy(job))
        {
            job->SetStatus(STATUS_FAILED);
            mStore->SaveDownload(job);
        }
        entry->SetJob(job);
    }
    entry->PlanNextJob(CTime::GetCurrentTime());
    // The object comes from the store, and a change was saved already.
    AppendEntry(entry);
    return entry;
}

template <typename T>
CSchedule::SStoredIndex<T>::~SStoredIndex()
{
    for (auto& [id, object] : rows)
        delete object;
}

template <typename T>
const T* CSchedule::SStoredIndex<T>::Find(int id) const
{
    auto found = rows.find(id);
    return found == rows.end() ? nullptr : found->second;
}

template <typename T>
void CSchedule::SStoredIndex<T>::Fill(std::list<T*>* all, bool completeLoad)
{
    complete = completeLoad;
    for (T* object : *all)
    {
        order.push_back(object->GetID());
        if (!rows.emplace(object->GetID(), object).second)
            delete object;
    }
    delete all;
}

template <typename T, typename Load, typename Merge, typename Make>
void CSchedule::SyncObject(Download_Type type, int id, const SStoredIndex<T>& index, Load load, Merge merge,
    Make make, std::vector<Event>& events)
{
    CScheduleEntry* entry = FindEntry(type, id);
    const T* row = index.Find(id);
    if (entry && row)
    {
        // Nothing differs from the stored values: nothing to load, save or tell.
        T probe(*row);
        if (!merge(probe))
            return;
    }
    // The single load brings the rules; an incomplete index is not trusted.
    T* stored = row || !index.complete ? load() : nullptr;
    if (stored)
    {
        bool changed = merge(*stored);
        if (changed)
            SaveObject(stored);
        if (!entry)
        {
            events.emplace_back(true, MakeEntry(stored));
            return;
        }
        if (changed)
        {
            RefreshEntry(stored);
            events.emplace_back(false, entry);
        }
        delete stored;
        return;
    }
    if (entry)
    {
        // Not in the store (none open, or its save failed): the entry's own
        // object takes the record and is saved again.
        bool changed;
        std::unique_ptr<CSchedulable> copy;
        {
            CSingleLock guard(mEntriesLock);
            changed = merge(*static_cast<T*>(entry->GetSchedulable()));
            copy.reset(CopyObject(entry->GetSchedulable()));
        }
        SaveObject(copy.get());
        if (changed)
            events.emplace_back(false, entry);
        return;
    }
    if (T* fresh = make())
    {
        SaveObject(fresh);
        auto* added = new CScheduleEntry();
        added->SetSchedulable(fresh);
        AppendEntry(added);
        events.emplace_back(true, added);
    }
}

void CSchedule::SyncMissingVehicles(const std::list<SVehicleDescription>& records,
    const SStoredIndex<CVehicle>& stored, std::vector<Event>& events)
{
    std::set<int> listed;
    for (const SVehicleDescription& record : records)
        listed.insert(StringToInt(record.ID));
    // In the order of the stored list (by name).
    for (int id : stored.order)
    {
        if (listed.count(id))
            continue;
        SyncObject<CVehicle>(DOWNLOAD_VEHICLE, id, stored, [this, id] { return mStore->LoadVehicle(id); },
            [](CVehicle&) { return false; }, []() -> CVehicle* { return nullptr; }, events);
    }
}

void CSchedule::SyncMissingDrivers(const std::list<SDriverDescription>& records, const SStoredIndex<CDriver>& stored,
    std::vector<Event>& events)
{
    // Skipped records count as listed.
    std::set<int> listed;
    for (const SDriverDescription& record : records)
        listed.insert(StringToInt(record.ID));
    std::vector<int> missing;
    std::set<int> seen;
    for (int id : stored.order)
        if (!listed.count(id) && seen.insert(id).second)
            missing.push_back(id);
    {
        // Without a store the entries still know who is missing.
        CSingleLock guard(mEntriesLock);
        for (CScheduleEntry* entry : mEntries)
        {
            CSchedulable* object = entry->GetSchedulable();
            if (IsOfType(object, DOWNLOAD_DRIVER) && !listed.count(object->GetID()) &&
                seen.insert(object->GetID()).second)
                missing.push_back(object->GetID());
        }
    }
    for (int id : missing)
        SyncObject<CDriver>(DOWNLOAD_DRIVER, id, stored,
            [this, id] { return mStore ? mStore->LoadDriver(id) : nullptr; },
            [](CDriver& driver) {
                driver.SetCurrentVehicleID("0");
                return true;
            },
            []() -> CDriver* { return nullptr; }, events);
}

bool CSchedule::Sync(const std::list<SVehicleDescription>* vehicles, const std::list<SDriverDescription>* drivers,
    std::string)
{
    const std::list<SVehicleDescription> noVehicles;
    const std::list<SDriverDescription> noDrivers;
    const auto& vehicleRecords = vehicles ? *vehicles : noVehicles;
    const auto& driverRecords = drivers ? *drivers : noDrivers;
    std::vector<Event> events;
    {
        CSingleLock storeGuard(mStoreLock);
        // Thousands of saves commit once; a failed save rolls back alone.
        CTachoDatabase::CTransaction transaction(mStore);
        // Every stored row in two selects, so that a record that matches its
        // row costs no further statement.
        SStoredIndex<CVehicle> storedVehicles;
        SStoredIndex<CDriver> storedDrivers;
        if (mStore)
        {
            bool complete = false;
            std::list<CVehicle*>* allVehicles = mStore->LoadAllVehicles(&complete);
            storedVehicles.Fill(allVehicles, complete);
            std::list<CDriver*>* allDrivers = mStore->LoadAllDrivers(&complete);
            storedDrivers.Fill(allDrivers, complete);
        }
        if (mFirstSync)
            SyncMissingVehicles(vehicleRecords, storedVehicles, events);
        for (const SVehicleDescription& record : vehicleRecords)
        {
            int id = StringToInt(record.ID);
            SyncObject<CVehicle>(DOWNLOAD_VEHICLE, id, storedVehicles,
                [this, id] { return mStore ? mStore->LoadVehicle(id) : nullptr; },
                [&record](CVehicle& vehicle) { return MergeVehicle(vehicle, record); },
                [&record, id]() {
                    return new CVehicle(id, record.Name, record.VIN, record.LicensePlate, CTime::GetCurrentTime(),
                        true, true, TACHO_AUTO_DETECT, false, CTime(2000, 1, 1, 0, 0, 0));
                },
                events);
        }
        SyncMissingDrivers(driverRecords, storedDrivers, events);
        for (const SDriverDescription& record : driverRecords)
        {
            if (IsSkippedDriver(record))
                continue;
            int id = StringToInt(record.ID);
            SyncObject<CDriver>(DOWNLOAD_DRIVER, id, storedDrivers,
                [this, id] { return mStore ? mStore->LoadDriver(id) : nullptr; },
                [&record](CDriver& driver) { return MergeDriver(driver, record); },
                [&record, id]() {
                    return new CDriver(id, record.Name, record.Surname, record.CardID, record.CurrentVehicleID,
                        record.IsDriver, CTime::GetCurrentTime(), true, true);
                },
                events);
        }
        transaction.Commit();
        mFirstSync = false;
    }
    Notify(events);
    return true;
}

CScheduleEntry* CSchedule::GetNextPendingEntry()
{
    CSingleLock guard(mEntriesLock);
    // One authentication at a time: the company card is busy.
    for (CScheduleEntry* entry : mEntries)
        if (const CDownloadJob* job = entry->GetJob(); job && job->GetStatus() == STATUS_AUTHENTICATING)
            return nullptr;

    CScheduleEntry* choice = nullptr;
    bool afterLast = false;
    for (CScheduleEntry* entry : mEntries)
    {
        if (afterLast && IsQueued(entry))
        {
            choice = entry;
            break;
        }
        if (entry->GetKey() == mLastKey)
            afterLast = true;
    }
    if (!choice)
        for (CScheduleEntry* entry : mEntries)
            if (IsQueued(entry))
            {
                choice = entry;
                break;
            }
    if (!choice)
        return nullptr;

    // A vehicle and a driver in it share one vehicle unit.
    Download_Type kind;
    int unit = UnitOf(choice->GetSchedulable(), kind);
    mLastKey = choice->GetKey();
    for (CScheduleEntry* entry : mEntries)
    {
        Download_Type otherKind;
        int otherUnit = UnitOf(entry->GetSchedulable(), otherKind);
        if (otherUnit == unit && otherKind != kind && IsBusy(entry->GetJob()))
            return nullptr;
    }
    return choice;
}

void CSchedule::RequestDetails(Download_Type type, int id)
{
    if (CScheduleEntry* entry = FindEntry(type, id))
        NotifyListeners_EntryChanged(entry);
}

void CSchedule::RequestHistory(Download_Type type, int id)
{
    std::list<CDownloadJob*>* jobs = nullptr;
    {
        CSingleLock guard(mStoreLock);
        CScheduleEntry* entry = FindEntry(type, id);
        if (!mStore || !entry)
            return;
        jobs = mStore->LoadDownloads(entry->GetSchedulable());
    }
    if (!jobs)
        return;
    NotifyListeners_HistoryUpdated(type, id, jobs);
    for (CDownloadJob* job : *jobs)
        delete job;
    delete jobs;
}

CSchedulable* CSchedule::CopySchedulable(CScheduleEntry* entry)
{
    if (!entry)
        return nullptr;
    CSingleLock guard(mEntriesLock);
    return CopyObject(entry->GetSchedulable());
}

void CSchedule::ForgetTachoInited(int vehicleID)
{
    CSingleLock guard(mEntriesLock);
    if (CScheduleEntry* entry = FindEntryLocked(DOWNLOAD_VEHICLE, vehicleID))
        if (auto vehicle = dynamic_cast<CVehicle*>(entry->GetSchedulable()))
            vehicle->SetTachoInited(false);
}

// Changes the program makes. The store's lock is never taken under the
// entries lock: an object is changed under the entries lock and a copy of it
// saved after, all under the schedule's store lock, so saves keep the order
// of the changes.

template <typename T, typename Change>
bool CSchedule::ChangeAndSave(Download_Type type, int id, Change change)
{
    CSingleLock storeGuard(mStoreLock);
    std::unique_ptr<CSchedulable> copy;
    {
        CSingleLock guard(mEntriesLock);
        CScheduleEntry* entry = FindEntryLocked(type, id);
        T* object = entry ? dynamic_cast<T*>(entry->GetSchedulable()) : nullptr;
        if (!object)
            return false;
        change(*object);
        copy.reset(CopyObject(object));
    }
    SaveObject(copy.get());
    return true;
}

void CSchedule::StoreVehicleVIN(int id, std::string vin)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetVIN(vin); });
}

void CSchedule::StoreVehicleLicensePlate(int id, std::string plate)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetLicensePlate(plate); });
}

void CSchedule::StoreLastAuthentication(int id, CTime time)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id,
        [&](CVehicle& vehicle) { vehicle.SetLastSuccessfullAuthentication(time); });
}

void CSchedule::StoreVehicleTachoKind(int id, ETachoKind kind)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) {
        vehicle.SetTachoKind(kind);
        vehicle.SetTachoInited(false);
    });
}

void CSchedule::StoreTachoInited(int id)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [](CVehicle& vehicle) { vehicle.SetTachoInited(true); });
}

void CSchedule::StoreVehicleAutoDownloadState(int id, bool on)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetAutoDownload(on); });
}

void CSchedule::StoreVehicleAutoExportState(int id, bool on)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetAutoExport(on); });
}

void CSchedule::StoreDriverAutoDownloadState(int id, bool on)
{
    ChangeAndSave<CDriver>(DOWNLOAD_DRIVER, id, [&](CDriver& driver) { driver.SetAutoDownload(on); });
}

void CSchedule::StoreDriverAutoExportState(int id, bool on)
{
    ChangeAndSave<CDriver>(DOWNLOAD_DRIVER, id, [&](CDriver& driver) { driver.SetAutoExport(on); });
}

void CSchedule::AddRule(Download_Type type, int id, Planning_Type planningType, int hour, int minute, int second,
    int day, std::string downloadType)
{
    CPlanning* rule = nullptr;
    switch (planningType)
    {
    case PLANNING_DAY: rule = new CPlanningDay(-1, hour, minute, second); break;
    case PLANNING_WEEK: rule = new CPlanningWeek(-1, day, hour, minute, second); break;
    case PLANNING_MONTH: rule = new CPlanningMonth(-1, day, hour, minute, second); break;
    default: return;
    }
    rule->SetDownloadType(std::move(downloadType));
    ChangeRules(type, id, [rule](CSchedulable& object) { object.AddPlanning(rule); },
        [rule] { delete rule; });
}

void CSchedule::RemoveRules(Download_Type type, int id, std::list<int> ruleIDs)
{
    ChangeRules(type, id,
        [&ruleIDs](CSchedulable& object) {
            for (int ruleID : ruleIDs)
                object.RemovePlanning(ruleID);
        },
        [] {});
}

template <typename Change, typename Unused>
void CSchedule::ChangeRules(Download_Type type, int id, Change change, Unused unused)
{
    CScheduleEntry* entry;
    {
        CSingleLock storeGuard(mStoreLock);
        std::unique_ptr<CSchedulable> copy;
        {
            CSingleLock guard(mEntriesLock);
            entry = FindEntryLocked(type, id);
            if (!entry || !entry->GetSchedulable())
            {
                unused();
                return;
            }
            change(*entry->GetSchedulable());
            copy.reset(CopyObject(entry->GetSchedulable()));
        }
        // A rule whose save fails stays in the list without a new plan.
        if (!SaveObject(copy.get()))
            return;
        CSingleLock guard(mEntriesLock);
        TakeRuleIDs(*entry->GetSchedulable(), *copy);
        entry->PlanNextJob(CTime::GetCurrentTime());
    }
    NotifyListeners_EntryChanged(entry);
}

// Notifications

void CSchedule::Notify(const std::vector<Event>& events)
{
    for (const auto& [added, entry] : events)
        if (added)
            NotifyListeners_EntryAdded(entry);
        else
            NotifyListeners_EntryChanged(entry);
}

void CSchedule::NotifyListeners_EntryAdded(CScheduleEntry* entry)
{
    CSingleLock guard(mListenerLock);
    for (CScheduleListener* listener : mListeners)
        listener->OnEntryAdded(entry);
}

void CSchedule::NotifyListeners_EntryChanged(CScheduleEntry* entry)
{
    CSingleLock guard(mListenerLock);
    for (CScheduleListener* listener : mListeners)
        listener->OnEntryChanged(entry);
}

void CSchedule::NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    CSingleLock guard(mListenerLock);
    for (CScheduleListener* listener : mListeners)
        listener->OnHistoryUpdated(type, id, jobs);
}
