#pragma once

#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "types/ActivityChangeInfo.h"
#include "types/SpecificConditionRecord.h"
#include "types/TimeReal.h"
#include "vu/VuCardIWRecord.h"
#include "vu/VuPlaceDailyWorkPeriodRecord.h"

// One downloaded day of a vehicle unit (TREP 0x02) as stored.
class RawVuActivities : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuActivities)
public:
    explicit RawVuActivities(const DataPointer& start);

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    TimeReal timeReal;
    int odometerValueMidnight;
    Subblocks<VuCardIWRecord> vuCardIWRecords;
    Subblocks<ActivityChangeInfo> activityChangeInfos;
    Subblocks<VuPlaceDailyWorkPeriodRecord> vuPlaceDailyWorkPeriodRecords;
    Subblocks<SpecificConditionRecord> specificConditionRecords;

protected:
    ~RawVuActivities() = default;
};

// The day with its drivers, one activity graph per slot and its lists.
class VuActivities : public RawVuActivities {
public:
    explicit VuActivities(const DataPointer& start);
    ~VuActivities() = default;

    QString title() const override;
    void printOn(Reporter& report) const override;
    // Who drove: each card's holder with its insertion and withdrawal times.
    QString drivers() const;
};
