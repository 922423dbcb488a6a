/*
 * Holds the decoded lists and over-speeding fields of one block, filled by the constructor and
 * read by size() and printOn.
 */
#pragma once

#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "types/TimeReal.h"
#include "vu/VuEventFaultRecords.h"

// A vehicle unit's faults, events, over-speeding and clock adjustments (TREP 0x03).
class VuEventsFaults : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuEventsFaults)
public:
    explicit VuEventsFaults(const DataPointer& start);
    ~VuEventsFaults() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    // Members are initialised in the order declared here, and the later ones are located through
    // the earlier lists. Reordering them would use a list before it is built.
    Subblocks<VuFaultRecord> vuFaultRecords;
    Subblocks<VuEventRecord> vuEventRecords;
    TimeReal lastOverspeedControlTime;
    TimeReal firstOverspeedSince;
    int numberOfOverspeedSince;
    Subblocks<VuOverspeedingEventRecord> vuOverspeedingEventRecords;
    Subblocks<VuTimeAdjustmentRecord> vuTimeAdjustmentRecords;
};
