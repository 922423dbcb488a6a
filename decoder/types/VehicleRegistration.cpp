/*
 * Decodes a 15-byte registration, a nation byte followed by 14 bytes of number, and shows it
 * either as one text or as two tagged lines.
 */
#include "types/VehicleRegistration.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

VehicleRegistration::VehicleRegistration(const DataPointer& start)
    : DataType(start),
      vehicleRegistrationNation(readBigEndianInt1(start)),
      vehicleRegistrationNumber(codepageString(start + 1, 14)) {}

int VehicleRegistration::size() const { return 15; }

QString VehicleRegistration::className() const { return "VehicleRegistration"; }

QString VehicleRegistration::toString() const {
    // Both texts go in through one arg() call, so a percent sign in the number is not taken for a
    // marker.
    return QString("%1 (%2)").arg(vehicleRegistrationNumber, formatStrings::nationNumeric(vehicleRegistrationNation));
}

void VehicleRegistration::printOn(Reporter& report) const {
    report.tagValuePair(tr("vehicleRegistrationNation"), formatStrings::nationNumeric(vehicleRegistrationNation));
    report.tagValuePair(tr("vehicleRegistrationNumber"), vehicleRegistrationNumber);
}
