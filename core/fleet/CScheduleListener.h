#pragma once
// What the schedule reports to the download manager. Every slot does nothing
// by default. Entries and jobs stay the schedule's and are valid only during
// the call.
#include <list>

#include "model/CDownloadJob.h"
#include "model/CScheduleEntry.h"
#include "model/ModelTypes.h"

class CScheduleListener
{
public:
    virtual ~CScheduleListener() {}
    virtual void OnEntryAdded(CScheduleEntry*) {}
    virtual void OnEntryChanged(CScheduleEntry*) {}
    virtual void OnHistoryUpdated(Download_Type, int, std::list<CDownloadJob*>*) {}
};
