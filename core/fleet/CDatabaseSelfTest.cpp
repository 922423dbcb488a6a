/*
 * Writes a fixed set of fleet data through CTachoDatabase and checks that the same values come
 * back. Steps 1 to 4 save vehicles and drivers, 5 to 10 load them by ID and as lists, 11 to 13
 * save download jobs, and 14 and 15 ask for the last job of a vehicle and of a driver. The steps
 * share the store and the job IDs kept by the saving steps, so a loading step run alone through
 * RunStep needs its saving steps run first on the same object. Saved objects are deleted here
 * after the save, loaded ones after the check.
 */
#include "fleet/CDatabaseSelfTest.h"

#include <cstdio>
#include <list>

#include "model/CDownloadJob.h"
#include "model/CDriver.h"
#include "model/CPlanning.h"
#include "model/CVehicle.h"
#include "store/CTachoDatabase.h"

ZOLVEX_DEFINE_ALLOC(CDatabaseSelfTest)

namespace
{
bool At(const CPlanning* rule, int hour, int minute, int second)
{
    return rule->GetStartHour() == hour && rule->GetStartMinute() == minute && rule->GetStartSecond() == second;
}

bool IsWeekly(const CPlanning* rule, int day, int hour, int minute, int second)
{
    // The day is a member of the weekly class, so the cast comes first; a rule of another class
    // gives null and counts as no match.
    auto* weekly = dynamic_cast<const CPlanningWeek*>(rule);
    return weekly && weekly->GetDay() == day && At(rule, hour, minute, second);
}

bool IsMonthly(const CPlanning* rule, int day, int hour, int minute, int second)
{
    auto* monthly = dynamic_cast<const CPlanningMonth*>(rule);
    return monthly && monthly->GetDay() == day && At(rule, hour, minute, second);
}

bool IsDaily(const CPlanning* rule, int hour, int minute, int second)
{
    return rule->GetPlanningType() == PLANNING_DAY && At(rule, hour, minute, second);
}

// The load steps count matches instead of comparing lists, so the order in which the store returns
// the rules does not matter.
template <typename Test>
int Count(const CSchedulable& object, Test test)
{
    int count = 0;
    for (const CPlanning* rule : object.GetPlannings())
        count += test(rule) ? 1 : 0;
    return count;
}

// The caller owns the job. No ID is set here; the saving steps read it from the job after
// SaveDownload.
CDownloadJob* NewJob(Download_Status status, CTime start, CTime modified, int retries, Download_Type type, int id,
    const char* trigger)
{
    CDownloadJob* job = new CDownloadJob();
    job->SetStatus(status);
    job->SetStartTimestamp(start);
    job->SetModifiedTimestamp(modified);
    job->SetNrRetries(retries);
    job->SetObjectType(type);
    job->SetObjectID(id);
    job->SetTrigger(trigger);
    return job;
}

// Compares the ID and each field NewJob sets, so a value lost or swapped between two columns fails
// the step.
bool SameJob(const CDownloadJob& job, int id, Download_Status status, int retries, CTime start, CTime modified,
    Download_Type type, int objectId, const char* trigger)
{
    return job.GetID() == id && job.GetStatus() == status && job.GetNrRetries() == retries &&
           job.GetStartTimestamp() == start && job.GetModifiedTimestamp() == modified &&
           job.GetObjectType() == type && job.GetObjectID() == objectId && job.GetTrigger() == trigger;
}

template <typename T>
void DeleteAll(std::list<T*>* list)
{
    // A null list is allowed, because the callers clean up after a failed load as well.
    if (!list)
        return;
    for (T* item : *list)
        delete item;
    delete list;
}
} // namespace

CDatabaseSelfTest::CDatabaseSelfTest(const std::string& path)
{
    // The result is ignored: on a first run there is no file to remove. Rows left by an earlier
    // run would upset the checks for exactly two vehicles and drivers.
    std::remove(path.c_str());
    mStore = new CTachoDatabase(path);
}

CDatabaseSelfTest::~CDatabaseSelfTest()
{
    delete mStore;
}

bool CDatabaseSelfTest::Run()
{
    if (!mStore)
        return false;
    bool all = true;
    // RunStep stands left of the &&, so it is called even when an earlier step has already made
    // the result false.
    for (int step = 1; step <= kSteps; ++step)
        all = RunStep(step) && all;
    return all;
}

bool CDatabaseSelfTest::RunStep(int step)
{
    switch (step)
    {
    case 1: return SaveVehicle1();
    case 2: return SaveVehicle2();
    case 3: return SaveDriver1();
    case 4: return SaveDriver2();
    case 5: return LoadVehicle1();
    case 6: return LoadVehicle2();
    case 7: return LoadDriver1();
    case 8: return LoadDriver2();
    case 9: return LoadAllVehicles();
    case 10: return LoadAllDrivers();
    case 11: return SaveJob1();
    case 12: return SaveJob2();
    case 13: return SaveJob3();
    case 14: return LastVehicleJob();
    case 15: return LastDriverJob();
    case 16: return true;
    default: return false;
    }
}

bool CDatabaseSelfTest::SaveVehicle1()
{
    // The numbers after the leading 0 are day, hour, minute and second: the weekly rule is
    // expected back as day 4 at 12:17:30, the monthly one as day 1 at 9:10:11.
    CVehicle* vehicle = new CVehicle(1, "vehicle 1", CTime::GetCurrentTime());
    vehicle->AddPlanning(new CPlanningWeek(0, 4, 12, 17, 30));
    vehicle->AddPlanning(new CPlanningMonth(0, 1, 9, 10, 11));
    const bool saved = mStore->SaveVehicle(vehicle);
    delete vehicle;
    return saved;
}

bool CDatabaseSelfTest::SaveVehicle2()
{
    // Two weekly rules on different days and a daily one, so that loading has to keep rules of one
    // type apart.
    CVehicle* vehicle = new CVehicle(2, "vehicle 2", CTime::GetCurrentTime());
    vehicle->AddPlanning(new CPlanningDay(0, 17, 18, 19));
    vehicle->AddPlanning(new CPlanningWeek(0, 1, 8, 9, 10));
    vehicle->AddPlanning(new CPlanningWeek(0, 7, 8, 10, 12));
    const bool saved = mStore->SaveVehicle(vehicle);
    delete vehicle;
    return saved;
}

bool CDatabaseSelfTest::SaveDriver1()
{
    CDriver* driver = new CDriver(1, "driver 1", CTime::GetCurrentTime());
    driver->AddPlanning(new CPlanningMonth(0, 4, 5, 6, 7));
    driver->AddPlanning(new CPlanningWeek(0, 7, 9, 10, 11));
    const bool saved = mStore->SaveDriver(driver);
    delete driver;
    return saved;
}

bool CDatabaseSelfTest::SaveDriver2()
{
    CDriver* driver = new CDriver(2, "driver 2", CTime::GetCurrentTime());
    driver->AddPlanning(new CPlanningDay(0, 2, 3, 4));
    driver->AddPlanning(new CPlanningDay(0, 6, 7, 8));
    const bool saved = mStore->SaveDriver(driver);
    delete driver;
    return saved;
}

bool CDatabaseSelfTest::LoadVehicle1()
{
    CVehicle* vehicle = mStore->LoadVehicle(1);
    if (!vehicle)
        return false;
    // With one rule of each type, rules is 2 and weekly and monthly are 1. Their sum matching
    // rules shows that no daily rule came back, and the two match counts show that no rule has
    // other values.
    const int rules = static_cast<int>(vehicle->GetPlannings().size());
    const int weekly = Count(*vehicle, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_WEEK; });
    const int monthly = Count(*vehicle, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_MONTH; });
    const bool ok = vehicle->GetID() == 1 && vehicle->GetName() == "vehicle 1" && weekly + monthly == rules &&
                    Count(*vehicle, [](const CPlanning* r) { return IsWeekly(r, 4, 12, 17, 30); }) == weekly &&
                    Count(*vehicle, [](const CPlanning* r) { return IsMonthly(r, 1, 9, 10, 11); }) == monthly &&
                    weekly > 0 && monthly > 0;
    delete vehicle;
    return ok;
}

bool CDatabaseSelfTest::LoadVehicle2()
{
    CVehicle* vehicle = mStore->LoadVehicle(2);
    if (!vehicle)
        return false;
    // Each daily rule must be the 17:18:19 one, no monthly rule may appear, and both weekly rules
    // must be found. The daily > 0 test is needed because 0 matches out of 0 rules would pass too.
    const int daily = Count(*vehicle, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_DAY; });
    const bool ok =
        vehicle->GetID() == 2 && vehicle->GetName() == "vehicle 2" &&
        Count(*vehicle, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_MONTH; }) == 0 &&
        daily > 0 && Count(*vehicle, [](const CPlanning* r) { return IsDaily(r, 17, 18, 19); }) == daily &&
        Count(*vehicle, [](const CPlanning* r) { return IsWeekly(r, 1, 8, 9, 10); }) > 0 &&
        Count(*vehicle, [](const CPlanning* r) { return IsWeekly(r, 7, 8, 10, 12); }) > 0;
    delete vehicle;
    return ok;
}

bool CDatabaseSelfTest::LoadDriver1()
{
    CDriver* driver = mStore->LoadDriver(1);
    if (!driver)
        return false;
    // Driver 1 has the same ID as vehicle 1 but other rules, so rules mixed up between the two
    // kinds of object show here.
    const bool ok = driver->GetID() == 1 && driver->GetName() == "driver 1" &&
                    Count(*driver, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_DAY; }) == 0 &&
                    Count(*driver, [](const CPlanning* r) { return IsWeekly(r, 7, 9, 10, 11); }) > 0 &&
                    Count(*driver, [](const CPlanning* r) { return IsMonthly(r, 4, 5, 6, 7); }) > 0;
    delete driver;
    return ok;
}

bool CDatabaseSelfTest::LoadDriver2()
{
    CDriver* driver = mStore->LoadDriver(2);
    if (!driver)
        return false;
    // The daily count must equal the whole number of rules, which rules out other types; then both
    // times are looked for.
    const int rules = static_cast<int>(driver->GetPlannings().size());
    const bool ok = driver->GetID() == 2 && driver->GetName() == "driver 2" &&
                    Count(*driver, [](const CPlanning* r) { return r->GetPlanningType() == PLANNING_DAY; }) == rules &&
                    Count(*driver, [](const CPlanning* r) { return IsDaily(r, 2, 3, 4); }) > 0 &&
                    Count(*driver, [](const CPlanning* r) { return IsDaily(r, 6, 7, 8); }) > 0;
    delete driver;
    return ok;
}

bool CDatabaseSelfTest::LoadAllVehicles()
{
    std::list<CVehicle*>* vehicles = mStore->LoadAllVehicles();
    // The size is tested before front and back, which are undefined on an empty list. The step
    // also expects the vehicles in the order of their IDs.
    const bool ok = vehicles && vehicles->size() == 2 && vehicles->front()->GetID() == 1 &&
                    vehicles->front()->GetName() == "vehicle 1" && vehicles->back()->GetID() == 2 &&
                    vehicles->back()->GetName() == "vehicle 2";
    DeleteAll(vehicles);
    return ok;
}

bool CDatabaseSelfTest::LoadAllDrivers()
{
    std::list<CDriver*>* drivers = mStore->LoadAllDrivers();
    // Same conditions as for the vehicles: a list that is not null, two items, driver 1 before
    // driver 2.
    const bool ok = drivers && drivers->size() == 2 && drivers->front()->GetID() == 1 &&
                    drivers->front()->GetName() == "driver 1" && drivers->back()->GetID() == 2 &&
                    drivers->back()->GetName() == "driver 2";
    DeleteAll(drivers);
    return ok;
}

bool CDatabaseSelfTest::SaveJob1()
{
    CDownloadJob* job = NewJob(STATUS_QUEUED, CTime(2013, 7, 15, 17, 30, 15), CTime(2013, 7, 15, 17, 45, 0), 2,
        DOWNLOAD_VEHICLE, 1, "planning1description");
    const bool saved = mStore->SaveDownload(job);
    // Read after the save and before the delete: LastVehicleJob compares the loaded job with this
    // ID.
    mJob1ID = job->GetID();
    delete job;
    return saved;
}

bool CDatabaseSelfTest::SaveJob2()
{
    // Belongs to the same vehicle as job 1 but is older in both times: started a day earlier and
    // modified at 17:35 instead of 17:45. It is saved later, so a lookup that took the row saved
    // last would return it and fail step 14.
    CDownloadJob* job = NewJob(STATUS_FAILED, CTime(2013, 7, 14, 17, 30, 15), CTime(2013, 7, 15, 17, 35, 0), 5,
        DOWNLOAD_VEHICLE, 1, "planning2description");
    const bool saved = mStore->SaveDownload(job);
    mJob2ID = job->GetID();
    delete job;
    return saved;
}

bool CDatabaseSelfTest::SaveJob3()
{
    // The one job for a driver. Its object ID 2 and the driver type must both be kept for step 15
    // to find it.
    CDownloadJob* job = NewJob(STATUS_QUEUED, CTime(2013, 7, 15, 17, 0, 0), CTime(2013, 7, 15, 17, 0, 0), 0,
        DOWNLOAD_DRIVER, 2, "planning3description");
    const bool saved = mStore->SaveDownload(job);
    mJob3ID = job->GetID();
    delete job;
    return saved;
}

bool CDatabaseSelfTest::LastVehicleJob()
{
    // The vehicle is built here rather than loaded, so this step depends on the saved jobs and not
    // on the load steps.
    CVehicle vehicle(1, "vehicle 1", CTime::GetCurrentTime());
    CDownloadJob* job = mStore->GetLastDownload(&vehicle);
    const bool ok = job && SameJob(*job, mJob1ID, STATUS_QUEUED, 2, CTime(2013, 7, 15, 17, 30, 15),
                               CTime(2013, 7, 15, 17, 45, 0), DOWNLOAD_VEHICLE, 1, "planning1description");
    delete job;
    return ok;
}

bool CDatabaseSelfTest::LastDriverJob()
{
    CDriver driver(2, "driver 2", CTime::GetCurrentTime());
    CDownloadJob* job = mStore->GetLastDownload(&driver);
    if (!job)
        return false;
    const CTime at(2013, 7, 15, 17, 0, 0);
    bool ok = SameJob(*job, mJob3ID, STATUS_QUEUED, 0, at, at, DOWNLOAD_DRIVER, 2, "planning3description");
    // The loaded job is changed and saved again. Reading it once more must give the same ID with
    // the retries gone from 0 to 1, which shows that the save updated the row and did not add a
    // second one.
    job->IncrementNrRetries();
    job->SetStatus(STATUS_DOWNLOADING);
    ok = mStore->SaveDownload(job) && ok;
    delete job;
    if (!ok)
        return false;
    // Loaded afresh, so the values checked come from the store and not from the object just
    // changed.
    CDownloadJob* again = mStore->GetLastDownload(&driver);
    ok = again && again->GetID() == mJob3ID && again->GetStatus() == STATUS_DOWNLOADING &&
         again->GetNrRetries() == 1;
    delete again;
    return ok;
}
