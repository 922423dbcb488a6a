/*
 * Decodes the record of a control from fixed offsets in a card block and reports it field by
 * field. Simple values go out as tag and value, while the card number and the vehicle registration
 * are written as nested blocks.
 */
#include "card/CardControlActivityDataRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The offsets leave 1 byte for the type, 4 for the time, 18 for the card number (10 to 28) and 15
// for the registration (28 to 43).
CardControlActivityDataRecord::CardControlActivityDataRecord(const DataPointer& start)
    : CardBlock(start),
      controlType(readBigEndianInt1(start + 5)),
      controlTime(start + 6),
      controlCardNumber(start + 10),
      controlVehicleRegistration(start + 28),
      controlDownloadPeriod(start + 43) {}

QString CardControlActivityDataRecord::className() const { return "CardControlActivityDataRecord"; }

QString CardControlActivityDataRecord::title() const { return tr("Control Activity Data"); }

void CardControlActivityDataRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("controlType"), controlType);
    report.tagValuePair(tr("controlTime"), controlTime.toString());
    report.writeBlock(controlCardNumber, tr("controlCardNumber"));
    report.writeBlock(controlVehicleRegistration, tr("controlVehicleRegistration"));
    report.tagValuePair(tr("controlDownloadPeriod"), controlDownloadPeriod.toString());
}
