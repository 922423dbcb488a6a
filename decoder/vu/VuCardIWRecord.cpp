/*
 * Decodes the 129-byte record of one card's stay in a vehicle unit from fixed offsets and prints
 * it field by field. The raw constructor fills the members and printOn works from them, while the
 * derived constructor additionally passes the card number and holder name to registerHolderName.
 */
#include "vu/VuCardIWRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The offsets are running sums of the field widths: 72 bytes of name, 18 of card number (72 + 18 =
// 90), 4 for each date or time, 3 for each odometer value. Changing one width shifts everything
// behind it and the size.
RawVuCardIWRecord::RawVuCardIWRecord(const DataPointer& start)
    : DataType(start),
      cardHolderName(start),
      cardNumber(start + 72),
      cardExpiryDate(start + 90),
      cardInsertionTime(start + 94),
      vehicleOdometerValueAtInsertion(readBigEndianInt3(start + 98)),
      cardSlotNumber(readBigEndianInt1(start + 101)),
      cardWithdrawalTime(start + 102),
      vehicleOdometerValueAtWithdrawal(readBigEndianInt3(start + 106)),
      previousVehicleRegistration(start + 109),
      previousCardWithdrawalTime(start + 124),
      manualInputFlag(readBigEndianInt1(start + 128)) {}

// The last field is the single byte at offset 128.
int RawVuCardIWRecord::size() const { return 129; }

QString RawVuCardIWRecord::className() const { return "RawVuCardIWRecord"; }

void RawVuCardIWRecord::printOn(Reporter& report) const {
    report.writeBlock(cardHolderName, tr("cardHolderName"));
    report.writeBlock(cardNumber, tr("cardNumber"));
    report.tagValuePair(tr("cardExpiryDate"), cardExpiryDate.toString());
    report.tagValuePair(tr("cardInsertionTime"), cardInsertionTime.toString());
    report.tagValuePair(tr("vehicleOdometerValueAtInsertion"), QString("%1 km").arg(vehicleOdometerValueAtInsertion));
    report.tagValuePair(tr("cardSlotNumber"), cardSlotNumber);
    report.tagValuePair(tr("cardWithdrawalTime"), cardWithdrawalTime.toString());
    report.tagValuePair(tr("vehicleOdometerValueAtWithdrawal"), QString("%1 km").arg(vehicleOdometerValueAtWithdrawal));
    report.writeBlock(previousVehicleRegistration, tr("previousVehicleRegistration"));
    report.tagValuePair(tr("previousCardWithdrawalTime"), previousCardWithdrawalTime.toString());
    report.tagValuePair(tr("manualInputFlag"), manualInputFlag);
}

// The base has already decoded both values when this body runs. Defaulted copies do not register
// the name again.
VuCardIWRecord::VuCardIWRecord(const DataPointer& start) : RawVuCardIWRecord(start) {
    registerHolderName(cardNumber.cardNumber, cardHolderName.toString());
}
