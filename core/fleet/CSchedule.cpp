#include "fleet/CSchedule.h"

#include <algorithm>
#include <memory>
#include <set>
#include <type_traits>

#include "fleet/FleetTimings.h"
#include "fleet/KeptChangesFile.h"

#include "base/CLogger.h"
#include "base/StringHelpers.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "platform/DebugOutput.h"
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

// The fields a list exchange may change.
void CopyListedFields(CSchedulable& to, const CSchedulable& from)
{
    if (auto source = dynamic_cast<const CVehicle*>(&from))
    {
        auto target = dynamic_cast<CVehicle*>(&to);
        if (!target)
            return;
        target->SetName(source->GetName());
        target->SetVIN(source->GetVIN());
        target->SetLicensePlate(source->GetLicensePlate());
    }
    else if (auto source = dynamic_cast<const CDriver*>(&from))
    {
        auto target = dynamic_cast<CDriver*>(&to);
        if (!target)
            return;
        target->SetName(source->GetName());
        target->SetSurname(source->GetSurname());
        target->SetCardID(source->GetCardID());
        target->SetCurrentVehicleID(source->GetCurrentVehicleID());
        target->SetIsDriver(source->GetIsDriver());
    }
}

// The listed fields the merge changed, from what it read to what it made of
// it, onto the entry: a field changed since the merge read it (a VIN typed
// meanwhile, even one typed back to the value read) keeps the newer value.
void MergeChangedListedFields(
    CSchedulable& to, const CSchedulable& before, const CSchedulable& after, unsigned changedSince)
{
    auto field = [](auto& target, const auto& read, const auto& made, auto get, auto set, bool changed = false) {
        if (!changed && (made.*get)() != (read.*get)() && (target.*get)() == (read.*get)())
            (target.*set)((made.*get)());
    };
    auto vehicle = dynamic_cast<CVehicle*>(&to);
    auto vehicleBefore = dynamic_cast<const CVehicle*>(&before);
    auto vehicleAfter = dynamic_cast<const CVehicle*>(&after);
    if (vehicle && vehicleBefore && vehicleAfter)
    {
        field(*vehicle, *vehicleBefore, *vehicleAfter, &CVehicle::GetName, &CVehicle::SetName);
        field(*vehicle, *vehicleBefore, *vehicleAfter, &CVehicle::GetVIN, &CVehicle::SetVIN,
            (changedSince & LISTED_VIN) != 0);
        field(*vehicle, *vehicleBefore, *vehicleAfter, &CVehicle::GetLicensePlate, &CVehicle::SetLicensePlate,
            (changedSince & LISTED_PLATE) != 0);
        return;
    }
    auto driver = dynamic_cast<CDriver*>(&to);
    auto driverBefore = dynamic_cast<const CDriver*>(&before);
    auto driverAfter = dynamic_cast<const CDriver*>(&after);
    if (!driver || !driverBefore || !driverAfter)
        return;
    field(*driver, *driverBefore, *driverAfter, &CDriver::GetName, &CDriver::SetName);
    field(*driver, *driverBefore, *driverAfter, &CDriver::GetSurname, &CDriver::SetSurname);
    field(*driver, *driverBefore, *driverAfter, &CDriver::GetCardID, &CDriver::SetCardID);
    field(*driver, *driverBefore, *driverAfter, &CDriver::GetCurrentVehicleID, &CDriver::SetCurrentVehicleID);
    field(*driver, *driverBefore, *driverAfter, &CDriver::GetIsDriver, &CDriver::SetIsDriver);
}

// The fields only the program changes, and the listed ones a change set: a
// kept write puts them on the stored row, whose other fields a list merge
// may have renewed meanwhile.
void CopyProgramFields(CSchedulable& to, const CSchedulable& from, unsigned listed)
{
    // The ticks and the rules: all a list exchange never changes.
    static_cast<CSchedulable&>(to) = from;
    auto source = dynamic_cast<const CVehicle*>(&from);
    auto target = dynamic_cast<CVehicle*>(&to);
    if (!source || !target)
        return;
    target->SetLastSuccessfullAuthentication(source->GetLastSuccessfullAuthentication());
    target->SetTachoKind(source->GetTachoKind());
    target->SetTachoInited(source->GetTachoInited());
    if (listed & LISTED_VIN)
        target->SetVIN(source->GetVIN());
    if (listed & LISTED_PLATE)
        target->SetLicensePlate(source->GetLicensePlate());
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
    // Before the entries go: a kept write may hand its entry the rule ids.
    mKeptWrites.Finish(GetFleetTimings().keptWriteFinishMs);
    {
        CSingleLock guard(mEntriesLock);
        for (CScheduleEntry* entry : mEntries)
            delete entry;
        mEntries.clear();
        mIndex.clear();
        for (CScheduleEntry* entry : mDropped)
            delete entry;
        mDropped.clear();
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
    {
        CSingleLock guard(mListenerLock);
        mListeners.remove(listener);
    }
    // A merge retried on the kept writes' thread may be telling it still.
    std::lock_guard<std::recursive_mutex> gate(mRetryGate);
}

// Store and settings

void CSchedule::OpenDatabase(const std::string& user)
{
    CSingleLock guard(mStoreLock);
    delete mStore;
    mStore = nullptr;
    NoteHeldNow();
    mStoreUser = user;
    mKeptWrites.StoreOpened();
    SetKnownSettings(nullptr, mUserSwitch);
    {
        std::lock_guard<std::mutex> now(mStoreUserLock);
        mStoreUserNow = user;
        mStoreSwitchNow = mUserSwitch;
        mStoreOpenNow = !user.empty();
    }
    // No one has signed in yet (a cancelled first-start dialog): no file
    // for a nameless user.
    if (user.empty())
        return;
    // A name that cannot be one file name gives a store that stays closed.
    mStore = new CTachoDatabase(CTachoDatabase::PrepareUserDatabasePath(user));
    // What opening found, and later write failures, come back as notices.
    mStore->SetListener(this);
    NoteHeldNow();
    // A store that cannot be written is told now, not at the first change.
    if (mStore->IsOpen() && !mStore->IsBusy())
        mStore->CheckWritable();
    LoadCarried();
}

void CSchedule::LoadCarried()
{
    mCarried.clear();
    mCarriedStored.clear();
    mCarriedFile.clear();
    mCarriedUnread.clear();
    mStoredDigest.reset();
    if (!mStore || mStore->Path().empty())
        return;
    const std::string file = KeptChangesPath(mStore->Path());
    std::vector<SKeptWrite> writes;
    std::string why;
    bool passwordTyped = false;
    if (!LoadKeptChanges(file, mStore->Path(), writes, why, &passwordTyped))
    {
        // Moved aside, so that neither the end of this run nor its own kept
        // changes delete or replace it.
        std::string aside = file + ".unread";
        for (int n = 2; PathExists(aside); ++n)
            aside = file + ".unread-" + std::to_string(n);
        const bool moved = MoveWithoutReplacing(file, aside);
        if (!moved)
            mCarriedUnread = file;
        OnDatabaseMessage("The changes kept in " + file + " for the database " + mStore->Path() +
                          " cannot be read (" + why + "); " +
                          (moved ? "the file is kept as " + aside : std::string("the file stays as it is")));
        return;
    }
    std::erase_if(writes, [this](const SKeptWrite& write) { return write.user != mStoreUser; });
    if (writes.empty())
        return;
    mCarriedFile = file;
    if (passwordTyped)
        OnDatabaseMessage("The password typed before Zolvex Tacho was last stopped was not kept in " + file +
                          "; type it again in the settings");
    for (SKeptWrite& write : writes)
    {
        write.carried = true;
        write.order = mKeptWrites.NextOrder(write.key, write.listedFields);
        // Known with the stored password only: until it can be read, the
        // stored settings stay the known ones.
        if (write.settings && StoredPasswordInto(*write.settings))
            SetKnownSettings(write.settings.get(), mUserSwitch);
        SCarried& carried = mCarried[write.key];
        carried.object.reset(write.object ? CopyObject(write.object.get()) : nullptr);
        carried.listedFields = write.listedFields;
    }
    for (SKeptWrite& write : writes)
        Write(std::move(write));
}

bool CSchedule::StoredPasswordInto(CAppSettings& settings)
{
    if (!mStore || !mStore->IsOpen())
        return false;
    bool complete = false;
    std::unique_ptr<CAppSettings> stored(mStore->LoadSettings(&complete));
    if (!complete)
        return false;
    mStoredDigest = stored ? stored->GetZolvexPassword() : std::string();
    settings.SetZolvexMD5Password(*mStoredDigest);
    return true;
}

void CSchedule::CarriedWritten(const SKeptWrite& write)
{
    if (!mCarried.erase(write.key))
        return;
    mCarriedStored.push_back(CKeptWrites::Name(write));
    if (!mCarried.empty() || mCarriedFile.empty())
        return;
    std::string names;
    for (const std::string& name : mCarriedStored)
        names += (names.empty() ? "" : ", ") + name;
    OnDatabaseMessage("The changes kept in " + mCarriedFile + " when Zolvex Tacho was last stopped are now stored in "
                      "the database " + mStore->Path() + ": " + names);
    DeleteFilePath(mCarriedFile);
    mCarriedFile.clear();
    mCarriedStored.clear();
}

void CSchedule::OnDatabaseUnreadable(std::string text)
{
    std::lock_guard<std::mutex> guard(mNoticesLock);
    mNotices.push_back({true, std::move(text)});
}

void CSchedule::OnDatabaseMessage(std::string text)
{
    std::lock_guard<std::mutex> guard(mNoticesLock);
    mNotices.push_back({false, std::move(text)});
}

std::vector<SDatabaseNotice> CSchedule::TakeDatabaseNotices()
{
    std::lock_guard<std::mutex> guard(mNoticesLock);
    std::vector<SDatabaseNotice> notices;
    notices.swap(mNotices);
    return notices;
}

void CSchedule::NoteHeldNow()
{
    std::string why;
    const bool held = mStore && mStore->MayOpenLater(&why);
    std::lock_guard<std::mutex> now(mStoreUserLock);
    mStoreHeldNow = held;
    mStoreWhyNow = why;
    mStorePathNow = mStore ? mStore->Path() : std::string();
}

bool CSchedule::DatabaseInUse(std::string* path, std::string* why)
{
    std::unique_lock<CCriticalSection> guard(mStoreLock, std::try_to_lock);
    if (guard.owns_lock())
    {
        if (!mStore)
            return false;
        mStore->ReadyToWrite(true);
        NoteHeldNow();
    }
    // Otherwise another thread uses the store (a merge, the kept writes
    // trying a held one again): as last seen then.
    std::lock_guard<std::mutex> now(mStoreUserLock);
    if (mStoreHeldNow && path)
        *path = mStorePathNow;
    if (mStoreHeldNow && why)
        *why = mStoreWhyNow;
    return mStoreHeldNow;
}

CAppSettings* CSchedule::KnownCopy(unsigned* userSwitch)
{
    std::lock_guard<std::mutex> guard(mKnownLock);
    if (userSwitch)
        *userSwitch = mKnownSwitch;
    return mKnown ? new CAppSettings(*mKnown) : nullptr;
}

void CSchedule::SetKnownSettings(const CAppSettings* settings, unsigned userSwitch)
{
    std::lock_guard<std::mutex> guard(mKnownLock);
    mKnown.reset(settings ? new CAppSettings(*settings) : nullptr);
    mKnownSwitch = userSwitch;
}

std::string CSchedule::StoreUserNow()
{
    std::lock_guard<std::mutex> guard(mStoreUserLock);
    return mStoreUserNow;
}

CAppSettings* CSchedule::GetAppSettings(unsigned* user)
{
    // The settings as known serve whoever may not wait for another thread's store work.
    std::unique_lock<CCriticalSection> guard(mStoreLock, std::try_to_lock);
    if (!guard.owns_lock())
    {
        // With the user switch they were known in: a switch going on now
        // may have counted already.
        unsigned knownSwitch = 0;
        if (CAppSettings* known = KnownCopy(&knownSwitch))
        {
            if (user)
                *user = knownSwitch;
            return known;
        }
        guard.lock();
    }
    if (!mStore)
        OpenDatabase(CAppSettings::GetLastKnownUser());
    if (user)
        *user = mUserSwitch;
    if (!mStore && mStoreUser.empty())
        return new CAppSettings(); // the defaults, until a user signs in
    unsigned knownSwitch = 0;
    std::unique_ptr<CAppSettings> known(KnownCopy(&knownSwitch));
    // Known before the last user switch: another user's.
    if (knownSwitch != mUserSwitch)
        known.reset();
    // A store another program holds has settings that cannot be read yet;
    // settings kept for writing are newer than the stored ones.
    if (!mStore || mStore->MayOpenLater() || (known && mKeptWrites.SettingsKept()))
        return known.release();
    // Known settings are not waited for: another program's lock gives them.
    if (known)
        mStore->SetLockWait(0);
    bool complete = false;
    std::unique_ptr<CAppSettings> read(mStore->LoadSettings(&complete));
    if (known)
        mStore->SetLockWait(CTachoDatabase::DEFAULT_BUSY_TIMEOUT_MS);
    // A read that failed is no empty table.
    if (!complete)
        return known.release();
    mStoredDigest = read ? read->GetZolvexPassword() : std::string();
    SetKnownSettings(read.get(), mUserSwitch);
    return read.release();
}

void CSchedule::SetAppSettings(CAppSettings* settings)
{
    if (!settings)
        return;
    // The user these settings name, not the process-wide last user, which
    // another thread's settings load may change at this moment.
    std::string user = settings->GetZolvexUsername();
    bool openUser = false;
    unsigned openSwitch = 0;
    {
        std::lock_guard<std::mutex> guard(mStoreUserLock);
        openUser = mStoreOpenNow && user == mStoreUserNow;
        openSwitch = mStoreSwitchNow;
    }
    auto kept = [&](unsigned userSwitch) {
        SKeptWrite write;
        write.key = "settings";
        write.user = user;
        write.settings.reset(new CAppSettings(*settings));
        {
            // Known in the order they are written: while they wait, the
            // program goes on with them.
            std::lock_guard<std::mutex> guard(mKnownLock);
            mKnown.reset(new CAppSettings(*settings));
            mKnownSwitch = userSwitch;
            write.order = mKeptWrites.NextOrder();
        }
        // Settings no store takes are not known: the stored ones are read again.
        if (Write(std::move(write)) == EKeptWrite::Failed)
            SetKnownSettings(nullptr, userSwitch);
    };
    if (openUser)
    {
        kept(openSwitch);
        return;
    }
    CSingleLock guard(mStoreLock);
    if (user != mStoreUser)
    {
        mKeptWrites.Settle();
        DropFleet();
    }
    if (!mStore || user != mStoreUser)
        OpenDatabase(user);
    // Kept as every other change when the new store refuses them.
    kept(mUserSwitch);
}

std::string CSchedule::KeyOf(Download_Type type, int id)
{
    return (type == DOWNLOAD_VEHICLE ? "vehicle " : "driver ") + std::to_string(id);
}

EKeptWrite CSchedule::Write(SKeptWrite write)
{
    return mKeptWrites.Write(std::move(write));
}

std::vector<std::string> CSchedule::FinishKeptWrites(unsigned waitMs, bool keepForNextStart)
{
    std::vector<SKeptWrite> left;
    std::vector<std::string> lines = mKeptWrites.Finish(waitMs, keepForNextStart ? &left : nullptr);
    CSingleLock guard(mStoreLock);
    if (!mStore || mStore->Path().empty())
    {
        // No store to keep them for: named as lost.
        std::string names;
        for (const SKeptWrite& write : left)
            names += (names.empty() ? "" : ", ") + CKeptWrites::Name(write);
        if (!names.empty())
        {
            lines.push_back("Not written to the database " + WhyNotWritten() + ": " + names);
            DebugOutput(lines.back() + "\n");
        }
        return lines;
    }
    const std::string file = KeptChangesPath(mStore->Path());
    // Every change went in, or what is left is named as lost: the file of
    // the run before goes too.
    const bool unread = file == mCarriedUnread;
    if (left.empty())
    {
        if (PathExists(file) && !unread)
            DeleteFilePath(file);
        return lines;
    }
    // Another user's are not written anywhere after a switch.
    std::erase_if(left, [this](const SKeptWrite& write) { return write.user != mStoreUser; });
    std::string names;
    for (SKeptWrite& write : left)
    {
        names += (names.empty() ? "" : ", ") + CKeptWrites::Name(write);
        // The entry holds the newest values.
        CSingleLock entries(mEntriesLock);
        if (write.entry && IsCurrentLocked(write.entry))
            write.object.reset(CopyObject(write.entry->GetSchedulable()));
    }
    std::string why = "the file there from the last stop cannot be read";
    // The stored digest now, or as last read when the store is held.
    if (!mStore->MayOpenLater())
    {
        CAppSettings stored;
        StoredPasswordInto(stored);
    }
    const std::string text = !unread && SaveKeptChanges(file, mStore->Path(), left,
                                            mStoredDigest ? &*mStoredDigest : nullptr, why)
                                 ? "Not written to the database " + WhyNotWritten() + "; kept in " + file +
                                       " and written into it at the next start: " + names
                                 : "Not written to the database " + WhyNotWritten() + ", nor kept in " + file +
                                       " (" + why + "): " + names;
    DebugOutput(text + "\n");
    return {text};
}

std::vector<std::string> CSchedule::KeptWriteNames(std::string* why)
{
    std::vector<std::string> names = mKeptWrites.Names();
    if (why && !names.empty())
    {
        std::unique_lock<CCriticalSection> guard(mStoreLock, std::try_to_lock);
        if (guard.owns_lock())
            *why = WhyNotWritten();
    }
    return names;
}

size_t CSchedule::KeptWriteCount()
{
    return mKeptWrites.Count();
}

void CSchedule::TellKeptNotice(const std::string& text)
{
    OnDatabaseMessage(text);
}

std::string CSchedule::WhyNotWritten()
{
    if (!mStore)
        return "of user " + mStoreUser + ", which is not open";
    std::string unopened;
    if (mStore->MayOpenLater(&unopened) && !unopened.empty())
        return mStore->Path() + ", which cannot be opened: " + unopened;
    if (mStore->IsBusy() || mStore->LastFailureWasBusy())
        return mStore->Path() + ", which another program still holds";
    return mStore->Path() + ", which cannot be written: " + mStore->WriteTrouble();
}

CSchedulable* CSchedule::ObjectToWrite(const SKeptWrite& write)
{
    // The entry holds the newest values of the program's own fields; the
    // store those of the last list merge.
    std::unique_ptr<CSchedulable> source;
    if (write.entry)
    {
        CSingleLock guard(mEntriesLock);
        if (IsCurrentLocked(write.entry))
            source.reset(CopyObject(write.entry->GetSchedulable()));
    }
    const CSchedulable& from = source ? *source : *write.object;
    const bool vehicle = dynamic_cast<const CVehicle*>(&from) != nullptr;
    const unsigned failures = mStore->FailureCount();
    std::unique_ptr<CSchedulable> stored(
        vehicle ? static_cast<CSchedulable*>(mStore->LoadVehicle(from.GetID())) : mStore->LoadDriver(from.GetID()));
    if (!stored)
        // Not stored yet, or not read now.
        return mStore->FailureCount() != failures ? nullptr : CopyObject(&from);
    CopyProgramFields(*stored, from, write.listedFields);
    return stored.release();
}

EKeptWrite CSchedule::WriteToStore(SKeptWrite& write, unsigned lockWaitMs)
{
    const EKeptWrite result = WriteNow(write, lockWaitMs);
    if (result == EKeptWrite::Written && write.carried)
        CarriedWritten(write);
    return result;
}

EKeptWrite CSchedule::WriteNow(SKeptWrite& write, unsigned lockWaitMs)
{
    if (write.user != mStoreUser)
    {
        const std::string text = "Not written to the database of user " + write.user +
                                 ", which is closed since another user signed in: " + CKeptWrites::Name(write);
        DebugOutput(text + "\n");
        TellKeptNotice(text);
        return EKeptWrite::Failed;
    }
    if (!mStore)
        return EKeptWrite::Failed;
    // Held, not opened, or opened while the file was read-only: opened
    // again, a held or unopened one off the program's own thread only.
    const bool ready = mStore->ReadyToWrite(lockWaitMs > 0);
    NoteHeldNow();
    if (!ready)
        // A store that can never be opened (no file name, damaged and not
        // moved aside) has said so in a box.
        return mStore->MayOpenLater() ? EKeptWrite::Kept : EKeptWrite::Failed;
    mStore->SetLockWait(static_cast<int>(lockWaitMs));
    std::unique_ptr<CSchedulable> object;
    if (write.object)
    {
        object.reset(ObjectToWrite(write));
        if (!object)
        {
            // The row cannot be read now: the check tells why, as a write would.
            mStore->CheckWritable();
            mStore->SetLockWait(CTachoDatabase::DEFAULT_BUSY_TIMEOUT_MS);
            return EKeptWrite::Kept;
        }
    }
    bool ok;
    if (write.settings && write.storedPassword && !StoredPasswordInto(*write.settings))
    {
        // The stored password cannot be read now: no settings go in without it.
        mStore->CheckWritable();
        mStore->SetLockWait(CTachoDatabase::DEFAULT_BUSY_TIMEOUT_MS);
        return EKeptWrite::Kept;
    }
    if (write.settings)
    {
        ok = mStore->SaveSettings(write.settings.get());
        if (ok)
            mStoredDigest = write.settings->GetZolvexPassword();
    }
    else if (auto vehicle = dynamic_cast<CVehicle*>(object.get()))
        ok = mStore->SaveVehicle(vehicle);
    else
        ok = mStore->SaveDriver(object.get());
    mStore->SetLockWait(CTachoDatabase::DEFAULT_BUSY_TIMEOUT_MS);
    // Whatever refused it, it is kept: the store has told why.
    if (!ok)
        return EKeptWrite::Kept;
    if (write.entry && object)
    {
        CSingleLock guard(mEntriesLock);
        if (IsCurrentLocked(write.entry))
            TakeRuleIDs(*write.entry->GetSchedulable(), *object);
    }
    return EKeptWrite::Written;
}

void CSchedule::DropFleet()
{
    CSingleLock guard(mEntriesLock);
    for (const CScheduleEntry* entry : mEntries)
        mDroppedUser[entry] = mStoreUser;
    mDropped.splice(mDropped.end(), mEntries);
    mIndex.clear();
    mListedChanged.clear();
    mFirstSync = true;
    mLastKey = "-1";
    mFirstInTurn.clear();
    ++mUserSwitch;
}

bool CSchedule::IsCurrentLocked(const CScheduleEntry* entry)
{
    const CSchedulable* object = entry ? entry->GetSchedulable() : nullptr;
    if (!object || !(object->IsVehicle() || object->IsDriver()))
        return false;
    auto found = mIndex.find(std::make_pair(static_cast<int>(object->IsVehicle() ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER),
        object->GetID()));
    return found != mIndex.end() && found->second == entry;
}

bool CSchedule::IsCurrentEntry(const CScheduleEntry* entry, unsigned user)
{
    CSingleLock guard(mEntriesLock);
    return user == mUserSwitch && IsCurrentLocked(entry);
}

bool CSchedule::IsSwitchTo(const std::string& user)
{
    return user != StoreUserNow();
}

bool CSchedule::SyncForUser(unsigned user, const std::list<SVehicleDescription>* vehicles,
    const std::list<SDriverDescription>* drivers, std::string databasePath)
{
    return Sync(vehicles, drivers, std::move(databasePath), &user);
}

CTime CSchedule::GetInstallationDateOfVehicle(int id)
{
    {
        // The entry holds the stored date: no wait for the store.
        CSingleLock guard(mEntriesLock);
        if (CScheduleEntry* entry = FindEntryLocked(DOWNLOAD_VEHICLE, id))
            if (auto vehicle = dynamic_cast<const CVehicle*>(entry->GetSchedulable()))
                return vehicle->GetInstallationDate();
    }
    std::unique_lock<CCriticalSection> guard(mStoreLock, std::try_to_lock);
    if (guard.owns_lock() && mStore)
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
    if (!entry || !entry->GetSchedulable())
        return nullptr;
    CopyListedFields(*entry->GetSchedulable(), *object);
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
    return entry;
}

struct CSchedule::SMerge
{
    // What the merge has taken up of one object.
    struct SItem
    {
        // The schedule's entry, or the merge's new one, which it owns until
        // the merge is applied.
        CScheduleEntry* entry = nullptr;
        bool made = false;
        // For the schedule's entry: its object as the merge read it and as
        // it leaves it.
        std::unique_ptr<CSchedulable> before;
        std::unique_ptr<CSchedulable> object;
        bool changed = false;
        CSchedulable* Object() { return made ? entry->GetSchedulable() : object.get(); }
    };

    // With an open store its failures end the merge; without one the
    // entries alone take the lists.
    bool storeOpen = false;
    unsigned failuresBefore = 0;
    // The count of listed-field changes before the rows were read.
    unsigned long long listedChangesBefore = 0;
    bool failed = false;
    std::map<std::pair<int, int>, SItem> items;
    std::vector<CScheduleEntry*> made; // in the order made
    std::vector<Event> events;

    SMerge() = default;
    SMerge(const SMerge&) = delete;
    SMerge& operator=(const SMerge&) = delete;
    ~SMerge()
    {
        for (CScheduleEntry* entry : made)
            delete entry;
    }
};

bool CSchedule::SaveMerged(SMerge& merge, CSchedulable* object)
{
    bool saved = SaveObject(object);
    if (!merge.storeOpen)
        return true;
    if (!saved || mStore->FailureCount() != merge.failuresBefore)
        merge.failed = true;
    return !merge.failed;
}

void CSchedule::ApplyMerge(SMerge& merge)
{
    CSingleLock guard(mEntriesLock);
    for (auto& [key, item] : merge.items)
        if (!item.made && item.changed && item.entry->GetSchedulable())
        {
            unsigned changedSince = 0;
            if (auto found = mListedChanged.find(item.entry); found != mListedChanged.end())
                for (const auto& [field, count] : found->second)
                    if (count > merge.listedChangesBefore)
                        changedSince |= field;
            MergeChangedListedFields(*item.entry->GetSchedulable(), *item.before, *item.object, changedSince);
        }
    for (CScheduleEntry* entry : merge.made)
    {
        mEntries.push_back(entry);
        CSchedulable* object = entry->GetSchedulable();
        Download_Type type = object->IsVehicle() ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER;
        mIndex.emplace(std::make_pair(static_cast<int>(type), object->GetID()), entry);
    }
    merge.made.clear();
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

template <typename T, typename Load, typename Apply, typename Make>
void CSchedule::SyncObject(Download_Type type, int id, const SStoredIndex<T>& index, Load load, Apply apply,
    Make make, SMerge& merge)
{
    if (merge.failed)
        return;
    const auto key = std::make_pair(static_cast<int>(type), id);
    if (auto taken = merge.items.find(key); taken != merge.items.end())
    {
        // Taken up earlier in this merge (a repeated id): the store holds
        // what the merge made of it.
        SMerge::SItem& item = taken->second;
        CSchedulable* object = item.Object();
        if (!apply(*static_cast<T*>(object)) || !SaveMerged(merge, object))
            return;
        item.changed = true;
        merge.events.emplace_back(false, item.entry);
        return;
    }
    CScheduleEntry* entry = FindEntry(type, id);
    const T* row = index.Find(id);
    if (entry && row)
    {
        // Nothing differs from the stored values: nothing to load, save or tell.
        T probe(*row);
        if (!apply(probe))
            return;
    }
    std::unique_ptr<T> object;
    if (row)
    {
        // The single load brings the rules; a stored row that does not load
        // is a failed statement.
        object.reset(load());
        if (!object || (merge.storeOpen && mStore->FailureCount() != merge.failuresBefore))
        {
            merge.failed = merge.storeOpen;
            return;
        }
    }
    else if (entry)
    {
        // Not in the store (none open, or the row went): the entry's object
        // takes the record and is saved again.
        CSingleLock guard(mEntriesLock);
        object.reset(dynamic_cast<T*>(CopyObject(entry->GetSchedulable())));
    }
    else
        object.reset(make());
    if (!object)
        return;
    std::unique_ptr<CSchedulable> before(entry ? CopyObject(object.get()) : nullptr);
    bool changed = apply(*object);
    if ((changed || !row) && !SaveMerged(merge, object.get()))
        return;
    SMerge::SItem& item = merge.items[key];
    if (!entry)
    {
        // A change kept from the run before that has not gone in yet is the
        // object's newest value.
        const std::string carriedKey = KeyOf(type, id);
        const auto carried = mCarried.find(carriedKey);
        if (carried != mCarried.end() && carried->second.object)
            CopyProgramFields(*object, *carried->second.object, carried->second.listedFields);
        // A stored object's entry is planned from its rules; a new one waits.
        CScheduleEntry* added;
        if (row)
            added = MakeEntry(object.release());
        else
        {
            added = new CScheduleEntry();
            added->SetSchedulable(object.release());
        }
        if (carried != mCarried.end())
            mKeptWrites.SetEntry(carriedKey, added);
        item.entry = added;
        item.made = true;
        merge.made.push_back(added);
        merge.events.emplace_back(true, added);
        return;
    }
    item.entry = entry;
    item.before = std::move(before);
    item.object = std::move(object);
    item.changed = changed;
    if (changed)
        merge.events.emplace_back(false, entry);
}

void CSchedule::SyncMissingVehicles(const std::list<SVehicleDescription>& records,
    const SStoredIndex<CVehicle>& stored, SMerge& merge)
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
            [](CVehicle&) { return false; }, []() -> CVehicle* { return nullptr; }, merge);
    }
}

void CSchedule::SyncMissingDrivers(const std::list<SDriverDescription>& records, const SStoredIndex<CDriver>& stored,
    SMerge& merge)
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
                // Already in no vehicle: nothing to save or tell.
                return Replace(driver, &CDriver::GetCurrentVehicleID, &CDriver::SetCurrentVehicleID,
                    std::string("0"));
            },
            []() -> CDriver* { return nullptr; }, merge);
}

bool CSchedule::Sync(const std::list<SVehicleDescription>* vehicles, const std::list<SDriverDescription>* drivers,
    std::string, const unsigned* user)
{
    const std::list<SVehicleDescription> noVehicles;
    const std::list<SDriverDescription> noDrivers;
    return SyncLists(vehicles ? *vehicles : noVehicles, drivers ? *drivers : noDrivers, user, ++mListsSeq);
}

void CSchedule::KeepRefused(std::unique_ptr<SRefusedLists> refused)
{
    {
        std::lock_guard<std::mutex> guard(mRefusedLock);
        // Newer lists kept meanwhile win.
        if (mRefused && mRefused->seq > refused->seq)
            return;
        mRefused = std::move(refused);
    }
    mKeptWrites.KeepRetry();
}

void CSchedule::RetryRefused()
{
    std::lock_guard<std::recursive_mutex> gate(mRetryGate);
    std::unique_ptr<SRefusedLists> refused;
    {
        std::lock_guard<std::mutex> guard(mRefusedLock);
        refused.swap(mRefused);
    }
    if (!refused)
        return;
    {
        CSingleLock storeGuard(mStoreLock);
        // Another user's, or older than lists merged since: not merged.
        if (refused->user != mUserSwitch || refused->seq <= mMergedSeq)
            return;
        // A look at the store first: no whole merge while it takes no write.
        bool takes = !mStore || mStore->ReadyToWrite(true);
        if (mStore && takes)
        {
            mStore->SetLockWait(static_cast<int>(GetFleetTimings().keptWriteLockWaitMs));
            takes = mStore->CheckWritable();
            mStore->SetLockWait(CTachoDatabase::DEFAULT_BUSY_TIMEOUT_MS);
        }
        NoteHeldNow();
        if (!takes)
        {
            KeepRefused(std::move(refused));
            return;
        }
    }
    SyncLists(refused->vehicles, refused->drivers, &refused->user, refused->seq, true);
}

bool CSchedule::SyncLists(const std::list<SVehicleDescription>& vehicleRecords,
    const std::list<SDriverDescription>& driverRecords, const unsigned* user, unsigned long long seq, bool retried)
{
    SMerge merge;
    // Kept when the store refuses them.
    auto refuse = [&] {
        if (retried && !(mStore && mStore->MayOpenLater()))
            return false;
        auto refused = std::make_unique<SRefusedLists>();
        refused->vehicles = vehicleRecords;
        refused->drivers = driverRecords;
        refused->user = user ? *user : mUserSwitch.load();
        refused->seq = seq;
        KeepRefused(std::move(refused));
        return false;
    };
    {
        CSingleLock storeGuard(mStoreLock);
        if (user && *user != mUserSwitch)
        {
            DebugOutput("The lists of an exchange begun before a user switch are not merged\n");
            return false;
        }
        if (seq <= mMergedSeq)
            return false;
        // A store another program holds, or one not opened, would be merged
        // into as if empty: opened again first, as every write does.
        if (mStore && !mStore->ReadyToWrite(true) && mStore->MayOpenLater())
        {
            NoteHeldNow();
            DebugOutput("The fleet lists are not merged while the database is held or cannot be opened; they are "
                        "merged once it can be\n");
            return refuse();
        }
        merge.storeOpen = mStore && mStore->IsOpen();
        if (merge.storeOpen)
            merge.failuresBefore = mStore->FailureCount();
        // Thousands of saves commit once, or not at all.
        CTachoDatabase::CTransaction transaction(merge.storeOpen ? mStore : nullptr);
        merge.failed = merge.storeOpen && !transaction.Began();
        // Every stored row in two selects, so that a record that matches its
        // row costs no further statement.
        SStoredIndex<CVehicle> storedVehicles;
        SStoredIndex<CDriver> storedDrivers;
        {
            CSingleLock entries(mEntriesLock);
            merge.listedChangesBefore = mListedChangeCount;
        }
        if (merge.storeOpen && !merge.failed)
        {
            bool vehiclesComplete = false;
            bool driversComplete = false;
            storedVehicles.Fill(mStore->LoadAllVehicles(&vehiclesComplete), vehiclesComplete);
            // A store that cannot be read now is not waited for twice.
            if (vehiclesComplete)
                storedDrivers.Fill(mStore->LoadAllDrivers(&driversComplete), driversComplete);
            merge.failed = !vehiclesComplete || !driversComplete;
        }
        if (mFirstSync)
            SyncMissingVehicles(vehicleRecords, storedVehicles, merge);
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
                merge);
        }
        SyncMissingDrivers(driverRecords, storedDrivers, merge);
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
                merge);
        }
        if (merge.storeOpen && !merge.failed)
            merge.failed = mStore->FailureCount() != merge.failuresBefore || !transaction.Commit();
        if (merge.failed)
        {
            transaction.Rollback();
            DebugOutput("The fleet lists could not be merged into the database now; they are merged once it takes "
                        "writes\n");
            return refuse();
        }
        ApplyMerge(merge);
        mFirstSync = false;
        mMergedSeq = seq;
    }
    Notify(merge.events);
    return true;
}

CScheduleEntry* CSchedule::GetNextPendingEntry()
{
    CSingleLock guard(mEntriesLock);
    // One authentication at a time: the company card is busy, also with a
    // download of an earlier user that still runs.
    for (const std::list<CScheduleEntry*>* entries : {&mEntries, &mDropped})
        for (CScheduleEntry* entry : *entries)
            if (const CDownloadJob* job = entry->GetJob(); job && job->GetStatus() == STATUS_AUTHENTICATING)
                return nullptr;

    // A vehicle and a driver in it share one vehicle unit.
    auto unitBusy = [this](const CScheduleEntry* choice) {
        Download_Type kind;
        const int unit = UnitOf(choice->GetSchedulable(), kind);
        for (CScheduleEntry* entry : mEntries)
        {
            Download_Type otherKind;
            const int otherUnit = UnitOf(entry->GetSchedulable(), otherKind);
            if (otherUnit == unit && otherKind != kind && IsBusy(entry->GetJob()))
                return true;
        }
        return false;
    };
    // Those a folder or the room stopped go before the turn, in the order
    // they are owed; the turn goes on where it was after them.
    for (auto it = mFirstInTurn.begin(); it != mFirstInTurn.end();)
    {
        CScheduleEntry* entry = FindEntryLocked(it->first, it->second);
        if (!entry || !IsQueued(entry))
        {
            it = mFirstInTurn.erase(it);
            continue;
        }
        if (!unitBusy(entry))
            return entry;
        ++it;
    }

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
    mLastKey = choice->GetKey();
    return unitBusy(choice) ? nullptr : choice;
}

void CSchedule::PutFirstInTurn(Download_Type type, int id)
{
    CSingleLock guard(mEntriesLock);
    const std::pair<Download_Type, int> key{type, id};
    if (FindEntryLocked(type, id) && std::find(mFirstInTurn.begin(), mFirstInTurn.end(), key) == mFirstInTurn.end())
        mFirstInTurn.push_back(key);
}

void CSchedule::LeaveFirstInTurn(Download_Type type, int id)
{
    CSingleLock guard(mEntriesLock);
    mFirstInTurn.erase(std::remove(mFirstInTurn.begin(), mFirstInTurn.end(), std::pair<Download_Type, int>{type, id}),
        mFirstInTurn.end());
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

bool CSchedule::SnapshotEntry(CScheduleEntry* entry, SEntrySnapshot& snapshot)
{
    if (!entry)
        return false;
    CSingleLock guard(mEntriesLock);
    // An entry gone with a user switch is told no more.
    if (!IsCurrentLocked(entry))
        return false;
    snapshot.object.reset(CopyObject(entry->GetSchedulable()));
    if (!snapshot.object)
        return false;
    if (const CDownloadJob* next = entry->GetNextJob())
    {
        snapshot.hasNextJob = true;
        snapshot.nextStart = next->GetStartTimestamp();
    }
    snapshot.job = entry->GetJob();
    return true;
}

void CSchedule::ForgetTachoInited(int vehicleID, const CScheduleEntry* by)
{
    CSingleLock guard(mEntriesLock);
    if (by && !IsCurrentLocked(by))
        return;
    if (CScheduleEntry* entry = FindEntryLocked(DOWNLOAD_VEHICLE, vehicleID))
        if (auto vehicle = dynamic_cast<CVehicle*>(entry->GetSchedulable()))
            vehicle->SetTachoInited(false);
}

// Changes the program makes. The store's lock is never taken under the
// entries lock: an object is changed under the entries lock and a copy of it
// saved after, all under the schedule's store lock, so saves keep the order
// of the changes.

template <typename T, typename Change>
bool CSchedule::ChangeAndSave(Download_Type type, int id, Change change, const CScheduleEntry* by, unsigned listed)
{
    // The program's own changes never wait for the store; a download's
    // result may belong to an earlier user, which needs the store as it is.
    std::unique_lock<CCriticalSection> storeGuard(mStoreLock, std::defer_lock);
    if (by)
        storeGuard.lock();
    SKeptWrite write;
    write.key = KeyOf(type, id);
    write.listedFields = listed;
    // Read before the entry: a user switch after it leaves the change unwritten.
    write.user = by ? mStoreUser : StoreUserNow();
    {
        CSingleLock guard(mEntriesLock);
        // A download that outlasted a user switch writes its result into its
        // own user's store only: open again, it holds that user's fleet.
        if (by && !IsCurrentLocked(by))
        {
            auto found = mDroppedUser.find(by);
            if (found == mDroppedUser.end())
                return false;
            if (found->second != mStoreUser || !mStore)
            {
                // Once for the download, whatever more it would have stored.
                if (mToldUnstored.insert(by).second)
                    TellUnstoredResult(by, found->second);
                return false;
            }
        }
        CScheduleEntry* entry = FindEntryLocked(type, id);
        T* object = entry ? dynamic_cast<T*>(entry->GetSchedulable()) : nullptr;
        if (object)
        {
            change(*object);
            if (listed)
            {
                ++mListedChangeCount;
                for (unsigned field : {LISTED_VIN, LISTED_PLATE})
                    if (listed & field)
                        mListedChanged[entry][field] = mListedChangeCount;
            }
            write.object.reset(CopyObject(object));
            write.entry = entry;
            write.order = mKeptWrites.NextOrder(write.key, listed);
        }
        else if (!by || IsCurrentLocked(by))
            return false;
    }
    if (!write.object)
    {
        // The earlier user's store is open again but its fleet not yet
        // announced: the stored row takes the result.
        if constexpr (std::is_same_v<T, CVehicle>)
            write.object.reset(mStore->LoadVehicle(id));
        else
            write.object.reset(mStore->LoadDriver(id));
        T* stored = dynamic_cast<T*>(write.object.get());
        if (!stored)
            return false;
        change(*stored);
        write.order = mKeptWrites.NextOrder(write.key, listed);
    }
    if (storeGuard.owns_lock())
        storeGuard.unlock();
    Write(std::move(write));
    return true;
}

void CSchedule::TellUnstoredResult(const CScheduleEntry* download, const std::string& user)
{
    // Named by what is downloaded: a driver's stamps go to the vehicle he is in.
    const CSchedulable* object = download->GetSchedulable();
    const bool vehicle = !object || object->IsVehicle();
    const std::string id = object ? std::to_string(object->GetID()) : "?";
    const std::string folder = JoinPath(
        JoinPath(JoinPath(JoinPath(GetDataFolder(), "Downloads"), user), vehicle ? "Vehicles" : "Drivers"), id);
    const std::string text = std::string(vehicle ? "Vehicle " : "Driver ") + id + " of user " + user +
                             ": its download file goes into " + folder +
                             "; the stamps of the download are not stored for that user, whose store is closed";
    CLogger::GetInstance()->Log(text);
    OnDatabaseMessage(text);
}

void CSchedule::StoreVehicleVIN(int id, std::string vin)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetVIN(vin); }, nullptr,
        LISTED_VIN);
}

void CSchedule::StoreVehicleLicensePlate(int id, std::string plate)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) { vehicle.SetLicensePlate(plate); },
        nullptr, LISTED_PLATE);
}

void CSchedule::StoreLastAuthentication(int id, CTime time, const CScheduleEntry* by)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id,
        [&](CVehicle& vehicle) { vehicle.SetLastSuccessfullAuthentication(time); }, by);
}

void CSchedule::StoreVehicleTachoKind(int id, ETachoKind kind)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [&](CVehicle& vehicle) {
        vehicle.SetTachoKind(kind);
        vehicle.SetTachoInited(false);
    });
}

void CSchedule::StoreTachoInited(int id, const CScheduleEntry* by)
{
    ChangeAndSave<CVehicle>(DOWNLOAD_VEHICLE, id, [](CVehicle& vehicle) { vehicle.SetTachoInited(true); }, by);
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
    SKeptWrite write;
    write.key = KeyOf(type, id);
    write.user = StoreUserNow();
    {
        CSingleLock guard(mEntriesLock);
        entry = FindEntryLocked(type, id);
        if (!entry || !entry->GetSchedulable())
        {
            unused();
            return;
        }
        change(*entry->GetSchedulable());
        write.object.reset(CopyObject(entry->GetSchedulable()));
        write.order = mKeptWrites.NextOrder();
    }
    // The rules take their ids once written; a rule kept for writing plans as
    // a written one does. A rule whose save fails stays in the list without a
    // new plan.
    write.entry = entry;
    if (Write(std::move(write)) == EKeptWrite::Failed)
        return;
    {
        CSingleLock guard(mEntriesLock);
        if (!IsCurrentLocked(entry))
            return;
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

// The listeners are called with no lock of the schedule held: a callback
// may call back into the library on its own thread while another thread
// tells of its own event, and neither may wait for the other.
std::list<CScheduleListener*> CSchedule::ListenersNow()
{
    CSingleLock guard(mListenerLock);
    return mListeners;
}

void CSchedule::NotifyListeners_EntryAdded(CScheduleEntry* entry)
{
    for (CScheduleListener* listener : ListenersNow())
        listener->OnEntryAdded(entry);
}

void CSchedule::NotifyListeners_EntryChanged(CScheduleEntry* entry)
{
    for (CScheduleListener* listener : ListenersNow())
        listener->OnEntryChanged(entry);
}

void CSchedule::NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    for (CScheduleListener* listener : ListenersNow())
        listener->OnHistoryUpdated(type, id, jobs);
}
