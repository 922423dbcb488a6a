/*
 * Decodes and prints a 28-byte pair of card number and place record.
 */
#include "vu/VuPlaceDailyWorkPeriodRecord.h"

#include "frame/Reporter.h"

// The card number takes 18 bytes, which leaves 10 of the 28 for the place.
VuPlaceDailyWorkPeriodRecord::VuPlaceDailyWorkPeriodRecord(const DataPointer& start)
    : DataType(start), fullCardNumber(start), placeRecord(start + 18) {}

int VuPlaceDailyWorkPeriodRecord::size() const { return 28; }

QString VuPlaceDailyWorkPeriodRecord::className() const { return "VuPlaceDailyWorkPeriodRecord"; }

void VuPlaceDailyWorkPeriodRecord::printOn(Reporter& report) const {
    report.writeBlock(fullCardNumber, tr("fullCardNumber"));
    report.writeBlock(placeRecord, tr("placeRecord"));
}
