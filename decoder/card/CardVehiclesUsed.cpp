/*
 * Reads a two-byte pointer and the list of vehicle records behind it, then reports both; the
 * pointer is shown as stored.
 */
#include "card/CardVehiclesUsed.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The pointer takes 2 bytes of the body, so the records start at offset 7 and span length - 2.
CardVehiclesUsed::CardVehiclesUsed(const DataPointer& start)
    : CardBlock(start),
      vehiclePointerNewestRecord(readBigEndianInt2(start + 5)),
      cardVehicleRecords(Subblocks<CardVehicleRecord>::fromLength(start + 7, length - 2)) {}

QString CardVehiclesUsed::className() const { return "CardVehiclesUsed"; }

QString CardVehiclesUsed::title() const { return tr("Vehicles Used"); }

void CardVehiclesUsed::printOn(Reporter& report) const {
    report.tagValuePair(tr("vehiclePointerNewestRecord"), vehiclePointerNewestRecord);
    report.writeArray(cardVehicleRecords, tr("cardVehicleRecords"), true);
}
