/*
 * Decodes one event entry of 24 bytes: a type byte, an 8-byte time span and a 15-byte vehicle
 * registration. Unlike a card block it has no header, so its offsets count from 0.
 */
#include "card/CardEventRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

CardEventRecord::CardEventRecord(const DataPointer& start)
    : DataType(start),
      eventType(readBigEndianInt1(start)),
      eventTime(start + 1),
      eventVehicleRegistration(start + 9) {}

// 1 + 8 + 15 bytes; it has to match the offsets in the constructor.
int CardEventRecord::size() const { return 24; }

QString CardEventRecord::className() const { return "CardEventRecord"; }

void CardEventRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("eventType"), formatStrings::eventFaultType(eventType));
    report.tagValuePair(tr("eventTime"), eventTime.toString());
    report.writeBlock(eventVehicleRegistration, tr("eventVehicleRegistration"));
}
