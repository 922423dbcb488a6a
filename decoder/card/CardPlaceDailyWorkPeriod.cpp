/*
 * Reads a one-byte pointer and the list of place records behind it. The pointer is reported as
 * stored and is not used here to reorder the records.
 */
#include "card/CardPlaceDailyWorkPeriod.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The pointer takes 1 byte of the body, hence length - 1 for the records.
CardPlaceDailyWorkPeriod::CardPlaceDailyWorkPeriod(const DataPointer& start)
    : CardBlock(start),
      placePointerNewestRecord(readBigEndianInt1(start + 5)),
      placeRecords(Subblocks<PlaceRecord>::fromLength(start + 6, length - 1)) {}

QString CardPlaceDailyWorkPeriod::className() const { return "CardPlaceDailyWorkPeriod"; }

QString CardPlaceDailyWorkPeriod::title() const { return tr("Places"); }

void CardPlaceDailyWorkPeriod::printOn(Reporter& report) const {
    report.tagValuePair(tr("placePointerNewestRecord"), placePointerNewestRecord);
    report.writeArray(placeRecords, tr("placeRecords"), true);
}
