/*
 * Checks the in-memory model behind planned downloads: the defaults of jobs, vehicles and drivers,
 * the keys of schedule entries, the choice of the next job, and the removal and copying of rules.
 * Planning rules are added to a vehicle or driver, which is handed to a CScheduleEntry;
 * PlanNextJob then turns those rules into the job that GetNextJob returns. Rules are made with new
 * and not deleted here, because the object they are added to deletes them.
 */
#include <gtest/gtest.h>

#include "model/CDriver.h"
#include "model/CDownloadJob.h"
#include "model/CScheduleEntry.h"
#include "model/CVehicle.h"

namespace
{
// The caller must pass the returned rule on to AddPlanning, which makes the vehicle or driver its
// owner. Minute and second are fixed at 0, so these rules differ in time by the hour alone.
CPlanningDay* DayRule(int id, int hour, const char* downloadType = "")
{
    auto* rule = new CPlanningDay(id, hour, 0, 0);
    rule->SetDownloadType(downloadType);
    return rule;
}
} // namespace

TEST(Model, DefaultsOfJobsVehiclesAndDrivers)
{
    CDownloadJob job;
    EXPECT_EQ(job.GetID(), -1);
    EXPECT_EQ(job.GetStatus(), STATUS_QUEUED);
    EXPECT_EQ(job.GetObjectType(), DOWNLOAD_VEHICLE);
    EXPECT_EQ(job.GetNrRetries(), 0);
    EXPECT_EQ(job.GetStartTimestamp().GetTime(), 0);
    EXPECT_TRUE(job.GetTrigger().empty());
    EXPECT_FALSE(job.IsStored());
    // 0 already counts as a stored id; only the default -1 has been shown as not stored before
    // this.
    job.SetID(0);
    EXPECT_TRUE(job.IsStored());
    job.IncrementNrRetries();
    EXPECT_EQ(job.GetNrRetries(), 1);

    CVehicle vehicle(17, "Truck", CTime(1000));
    EXPECT_TRUE(vehicle.IsVehicle());
    EXPECT_FALSE(vehicle.IsDriver());
    EXPECT_TRUE(vehicle.GetAutoDownload());
    EXPECT_TRUE(vehicle.GetAutoExport());
    EXPECT_EQ(vehicle.GetTachoKind(), TACHO_AUTO_DETECT);
    EXPECT_FALSE(vehicle.GetTachoInited());
    EXPECT_EQ(vehicle.GetLastSuccessfullAuthentication().Format("%Y-%m-%d %H:%M:%S"), "2000-01-01 00:00:00");
    EXPECT_EQ(vehicle.GetInstallationDate().GetTime(), 1000);

    CDriver driver(17, "Ann", CTime(1000));
    EXPECT_TRUE(driver.IsDriver());
    EXPECT_FALSE(driver.IsVehicle());
    EXPECT_TRUE(driver.GetIsDriver());
    EXPECT_TRUE(driver.GetCurrentVehicleID().empty());
}

// A vehicle and a driver may share the number 17, so the prefix keeps their keys apart. An entry
// without a schedulable has an empty key, and planning it is allowed but gives no job.
TEST(Model, EntryKeys)
{
    CScheduleEntry empty;
    EXPECT_EQ(empty.GetKey(), "");
    empty.PlanNextJob(CTime::GetCurrentTime());
    EXPECT_EQ(empty.GetNextJob(), nullptr);

    CScheduleEntry vehicle, driver;
    vehicle.SetSchedulable(new CVehicle(17, "V", CTime(0)));
    driver.SetSchedulable(new CDriver(17, "D", CTime(0)));
    EXPECT_EQ(vehicle.GetKey(), "V_17");
    EXPECT_EQ(driver.GetKey(), "D_17");
}

TEST(Model, PlanNextJobTakesEarliestRuleFirstAmongEqual)
{
    CScheduleEntry entry;
    auto* vehicle = new CVehicle(5, "V", CTime(0));
    entry.SetSchedulable(vehicle);
    CTime from(2026, 3, 10, 12, 0, 0);

    entry.PlanNextJob(from);
    EXPECT_EQ(entry.GetNextJob(), nullptr) << "no rules, no plan";

    vehicle->AddPlanning(DayRule(1, 14));
    vehicle->AddPlanning(new CPlanningWeek(2, 3, 13, 0, 0)); // Tuesday 10 March 13:00
    vehicle->AddPlanning(DayRule(3, 13));                     // same time, comes later
    // Seen from Tuesday noon the rules give 14:00, 13:00 and 13:00. Rule 2 wins the tie because it
    // was added before rule 3, and only the trigger can show that, as both times are equal.
    entry.PlanNextJob(from);
    CDownloadJob* planned = entry.GetNextJob();
    ASSERT_NE(planned, nullptr);
    // A planned job is not yet queued: it has STATUS_NONE where a default job has STATUS_QUEUED,
    // and its id stays -1.
    EXPECT_EQ(planned->GetStatus(), STATUS_NONE);
    EXPECT_EQ(planned->GetStartTimestamp(), CTime(2026, 3, 10, 13, 0, 0));
    EXPECT_EQ(planned->GetTrigger(), "w-13-00-00-3");
    EXPECT_EQ(planned->GetObjectID(), 5);
    EXPECT_EQ(planned->GetObjectType(), DOWNLOAD_VEHICLE);
    EXPECT_EQ(planned->GetID(), -1);
    EXPECT_TRUE(planned->GetDownloadDescription().empty());

    // A second plan replaces the first; removing every rule keeps the last plan.
    vehicle->RemovePlanning(2);
    // The pointer in planned belongs to the earlier plan and is not used after this call; the job
    // is fetched again instead.
    entry.PlanNextJob(from);
    ASSERT_NE(entry.GetNextJob(), nullptr);
    EXPECT_EQ(entry.GetNextJob()->GetTrigger(), "d-13-00-00");
    vehicle->RemovePlanning(1);
    vehicle->RemovePlanning(3);
    // A job from GetNextJob is therefore no proof that a rule still exists.
    entry.PlanNextJob(from);
    ASSERT_NE(entry.GetNextJob(), nullptr);
    EXPECT_EQ(entry.GetNextJob()->GetTrigger(), "d-13-00-00");

    CScheduleEntry driverEntry;
    auto* driver = new CDriver(6, "D", CTime(0));
    driver->AddPlanning(DayRule(1, 1));
    driverEntry.SetSchedulable(driver);
    driverEntry.PlanNextJob(from);
    ASSERT_NE(driverEntry.GetNextJob(), nullptr);
    EXPECT_EQ(driverEntry.GetNextJob()->GetObjectType(), DOWNLOAD_DRIVER);
}

// Both rules carry id 4, so their hours, 1 and 2, tell which one is left. Removing the unknown id
// 99 changes nothing.
TEST(Model, RemovePlanningTakesFirstMatchOnly)
{
    CVehicle vehicle(1, "V", CTime(0));
    vehicle.AddPlanning(DayRule(4, 1));
    vehicle.AddPlanning(DayRule(4, 2));
    vehicle.RemovePlanning(99);
    EXPECT_EQ(vehicle.GetPlannings().size(), 2u);
    vehicle.RemovePlanning(4);
    ASSERT_EQ(vehicle.GetPlannings().size(), 1u);
    EXPECT_EQ(vehicle.GetPlannings().front()->GetStartHour(), 2);
}

TEST(Model, CopiesOwnTheirRules)
{
    CVehicle original(1, "V", "VIN", "PLATE", CTime(5), false, true, TACHO_ACTIA, true, CTime(6));
    original.AddPlanning(new CPlanningMonth(9, 31, 1, 2, 3));
    CVehicle copy(original);
    ASSERT_EQ(copy.GetPlannings().size(), 1u);
    // Different pointers show that the rule was cloned, and the cast below shows that the clone is
    // still a month rule with its day, not a bare base object.
    EXPECT_NE(copy.GetPlannings().front(), original.GetPlannings().front());
    auto* month = dynamic_cast<CPlanningMonth*>(copy.GetPlannings().front());
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->GetDay(), 31);
    EXPECT_EQ(month->GetID(), 9);

    CVehicle assigned(2, "other", CTime(0));
    assigned.AddPlanning(DayRule(1, 1));
    // The target's own day rule is dropped rather than kept beside the new one, so the size stays
    // 1 and the rule left is the month rule.
    assigned = original;
    EXPECT_EQ(assigned.GetID(), 1);
    EXPECT_EQ(assigned.GetVIN(), "VIN");
    EXPECT_EQ(assigned.GetTachoKind(), TACHO_ACTIA);
    EXPECT_FALSE(assigned.GetAutoDownload());
    ASSERT_EQ(assigned.GetPlannings().size(), 1u);
    EXPECT_EQ(assigned.GetPlannings().front()->GetPlanningType(), PLANNING_MONTH);
    // Each object deletes only its own rules (checked by the sanitizer build).
}
