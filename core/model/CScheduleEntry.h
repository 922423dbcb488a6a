#pragma once
// One schedulable with its current job and its next planned job; the entry
// owns all three. The current-job pointer is shared between threads.
#include <atomic>
#include <string>

#include "model/CDownloadJob.h"
#include "model/CSchedulable.h"
#include "platform/CTime.h"
#include "platform/ZolvexExport.h"

class CScheduleEntry
{
    ZOLVEX_DECLARE_ALLOC
public:
    CScheduleEntry() = default;
    CScheduleEntry(const CScheduleEntry&) = delete;
    CScheduleEntry& operator=(const CScheduleEntry&) = delete;
    ~CScheduleEntry();

    // Setting a pointer does not delete what it replaces.
    CSchedulable* GetSchedulable() const { return mSchedulable; }
    void SetSchedulable(CSchedulable* schedulable) { mSchedulable = schedulable; }
    CDownloadJob* GetJob() const { return mJob.load(); }
    void SetJob(CDownloadJob* job) { mJob.store(job); }
    CDownloadJob* GetNextJob() const { return mNextJob; }

    // "V_" or "D_" and the id; empty without a schedulable.
    std::string GetKey() const;
    // Plans the earliest next job over the rules from that time; without
    // rules the planned job stays as it was.
    void PlanNextJob(CTime from);

private:
    CSchedulable* mSchedulable = nullptr;
    std::atomic<CDownloadJob*> mJob{nullptr};
    CDownloadJob* mNextJob = nullptr;
};
