/*
 * Decodes one entry of 31 bytes about the use of a vehicle: two odometer readings, the time span,
 * the registration and a block counter stored as BCD digits. toString() condenses it to one line,
 * while printOn() lists the fields.
 */
#include "card/CardVehicleRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

namespace {

// Four BCD digits, most significant first; a nibble above 9 is taken at its
// value, which keeps the place weights of the digits that are valid.
int bcdCounter(const DataPointer& p) {
    // The bytes 0x12 0x34 give 1000 + 200 + 30 + 4 = 1234. With an invalid nibble, 0x1A 0x05 gives
    // 1000 + 1000 + 0 + 5 = 2005.
    return (p[0] >> 4) * 1000 + (p[0] & 0x0F) * 100 + (p[1] >> 4) * 10 + (p[1] & 0x0F);
}

}  // namespace

CardVehicleRecord::CardVehicleRecord(const DataPointer& start)
    : DataType(start),
      vehicleOdometerBegin(readBigEndianInt3(start)),
      vehicleOdometerEnd(readBigEndianInt3(start + 3)),
      vehicleUse(start + 6),
      registration(start + 14),
      vuDataBlockCounter(bcdCounter(start + 29)) {}

// 3 + 3 + 8 + 15 + 2 bytes, matching the constructor's offsets.
int CardVehicleRecord::size() const { return 31; }

QString CardVehicleRecord::className() const { return "CardVehicleRecord"; }

// The distance is the difference of the readings: 120000 and 120350 give 350 km. Passing all three
// texts in one arg() call keeps a percent sign in one of them from being taken as a placeholder.
QString CardVehicleRecord::toString() const {
    return tr("%1 km on %2 (%3)")
        .arg(QString::number(vehicleOdometerEnd - vehicleOdometerBegin), registration.toString(), vehicleUse.toString());
}

void CardVehicleRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("vehicleOdometerBegin"), QString("%1 km").arg(vehicleOdometerBegin));
    report.tagValuePair(tr("vehicleOdometerEnd"), QString("%1 km").arg(vehicleOdometerEnd));
    report.tagValuePair(tr("vehicleUse"), vehicleUse.toString());
    report.writeBlock(registration, tr("registration"));
    report.tagValuePair(tr("vuDataBlockCounter"), vuDataBlockCounter);
}
