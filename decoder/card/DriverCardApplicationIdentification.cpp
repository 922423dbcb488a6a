/*
 * Decodes the card's type, structure version and the sizes it states for its other data, then
 * reports them. The numbers are only shown here; the event, fault, vehicle and place blocks in
 * this directory size their lists from their own block length instead.
 */
#include "card/DriverCardApplicationIdentification.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// The body is 10 bytes long, from offset 5 to 14. The activity length and the vehicle record count
// are two-byte big-endian numbers, and the other counts are single bytes, so those cannot exceed
// 255.
DriverCardApplicationIdentification::DriverCardApplicationIdentification(const DataPointer& start)
    : CardBlock(start),
      typeOfTachographCardId(readBigEndianInt1(start + 5)),
      cardStructureVersion(start + 6, 2),
      noOfEventsPerType(readBigEndianInt1(start + 8)),
      noOfFaultsPerType(readBigEndianInt1(start + 9)),
      activityStructureLength(readBigEndianInt2(start + 10)),
      noOfCardVehicleRecords(readBigEndianInt2(start + 12)),
      noOfCardPlaceRecords(readBigEndianInt1(start + 14)) {}

QString DriverCardApplicationIdentification::className() const { return "DriverCardApplicationIdentification"; }

QString DriverCardApplicationIdentification::title() const { return tr("Application Identification"); }

void DriverCardApplicationIdentification::printOn(Reporter& report) const {
    report.tagValuePair(tr("typeOfTachographCardId"), formatStrings::equipmentType(typeOfTachographCardId));
    report.tagValuePair(tr("cardStructureVersion"), cardStructureVersion.toString());
    report.tagValuePair(tr("noOfEventsPerType"), noOfEventsPerType);
    report.tagValuePair(tr("noOfFaultsPerType"), noOfFaultsPerType);
    report.tagValuePair(tr("activityStructureLength"), QString("%1 Bytes").arg(activityStructureLength));
    report.tagValuePair(tr("noOfCardVehicleRecords"), noOfCardVehicleRecords);
    report.tagValuePair(tr("noOfCardPlaceRecords"), noOfCardPlaceRecords);
}
