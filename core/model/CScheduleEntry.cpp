/*
 * Ties a vehicle or driver to its jobs: it builds the entry's key and turns the earliest time
 * among the rules into a new planned job.
 */
#include "model/CScheduleEntry.h"

#include <vector>

#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CScheduleEntry)

CScheduleEntry::~CScheduleEntry()
{
    delete mSchedulable;
    delete mNextJob;
    delete mJob.load();
}

std::string CScheduleEntry::GetKey() const
{
    if (!mSchedulable)
        return "";
    // The prefix keeps equal ids apart: driver 12 gives "D_12" and vehicle 12 gives "V_12".
    if (mSchedulable->IsDriver())
        return "D_" + IntToString(mSchedulable->GetID());
    if (mSchedulable->IsVehicle())
        return "V_" + IntToString(mSchedulable->GetID());
    return "";
}

void CScheduleEntry::PlanNextJob(CTime from)
{
    if (!mSchedulable)
        return;

    const std::vector<CPlanning*> rules(mSchedulable->GetPlannings().begin(), mSchedulable->GetPlannings().end());
    const CPlanning* earliestRule = nullptr;
    CTime earliest;
    for (const CPlanning* rule : rules)
    {
        if (!rule)
            continue;
        CTime next = rule->GetNextTime(from);
        // The strict comparison lets the first rule win a tie: with 10:00, 08:00 and 08:00, the
        // second supplies both time and trigger.
        if (!earliestRule || next < earliest)
        {
            earliestRule = rule;
            earliest = next;
        }
    }
    if (!earliestRule)
        return;

    auto* job = new CDownloadJob();
    job->SetStatus(STATUS_NONE);
    job->SetStartTimestamp(earliest);
    job->SetModifiedTimestamp(CTime::GetCurrentTime());
    job->SetNrRetries(0);
    job->SetObjectID(mSchedulable->GetID());
    job->SetObjectType(mSchedulable->IsVehicle() ? DOWNLOAD_VEHICLE : DOWNLOAD_DRIVER);
    job->SetTrigger(earliestRule->GenerateTrigger());
    // A pointer obtained earlier from GetNextJob is invalid from here on.
    delete mNextJob;
    mNextJob = job;
}
