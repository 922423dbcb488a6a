/*
 * Decodes a block made of four counted record lists with a few over-speeding fields between them,
 * then prints them in stored order. Since the lists vary in length, each position after the first
 * list is computed from the end of the list before it.
 */
#include "vu/VuEventsFaults.h"

#include "frame/FieldReaders.h"
#include "frame/FollowingField.h"
#include "frame/Reporter.h"

// Each list is preceded by its one-byte count. With two faults of 82 bytes the first list fills
// bytes 3 to 166, so the event count is at 167 and the events start at 168; without faults these
// are 3 and 4.
VuEventsFaults::VuEventsFaults(const DataPointer& start)
    : VuBlock(start),
      vuFaultRecords(Subblocks<VuFaultRecord>::fromCount(start + 3, readBigEndianInt1(start + 2))),
      vuEventRecords(Subblocks<VuEventRecord>::fromCount(followingField(vuFaultRecords) + 1,
                                                         readBigEndianInt1(followingField(vuFaultRecords)))),
      lastOverspeedControlTime(followingField(vuEventRecords)),
      firstOverspeedSince(followingField(vuEventRecords) + 4),
      numberOfOverspeedSince(readBigEndianInt1(followingField(vuEventRecords) + 8)),
      vuOverspeedingEventRecords(Subblocks<VuOverspeedingEventRecord>::fromCount(
          followingField(vuEventRecords) + 10, readBigEndianInt1(followingField(vuEventRecords) + 9))),
      vuTimeAdjustmentRecords(Subblocks<VuTimeAdjustmentRecord>::fromCount(
          followingField(vuOverspeedingEventRecords) + 1, readBigEndianInt1(followingField(vuOverspeedingEventRecords)))) {}

int VuEventsFaults::size() const {
    // The fixed part is 2 leading bytes, 4 counts, two 4-byte times and the one-byte number, 15 in
    // all, plus 128 bytes behind the last list.
    return 143 + vuFaultRecords.size() + vuEventRecords.size() + vuOverspeedingEventRecords.size() +
           vuTimeAdjustmentRecords.size();
}

QString VuEventsFaults::className() const { return "VuEventsFaults"; }

QString VuEventsFaults::title() const { return tr("Events and faults"); }

void VuEventsFaults::printOn(Reporter& report) const {
    report.writeArray(vuFaultRecords, tr("vuFaultRecords"), true);
    report.writeArray(vuEventRecords, tr("vuEventRecords"), true);
    report.tagValuePair(tr("lastOverspeedControlTime"), lastOverspeedControlTime.toString());
    report.tagValuePair(tr("firstOverspeedSince"), firstOverspeedSince.toString());
    report.tagValuePair(tr("numberOfOverspeedSince"), numberOfOverspeedSince);
    report.writeArray(vuOverspeedingEventRecords, tr("vuOverspeedingEventRecords"), true);
    report.writeArray(vuTimeAdjustmentRecords, tr("vuTimeAdjustmentRecords"), true);
}
