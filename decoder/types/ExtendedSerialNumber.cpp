/*
 * Decodes an eight-byte equipment serial number: four bytes of number, two of month and year, one
 * of equipment type and one of manufacturer. The constructor reads them all, and toString and
 * printOn turn the codes into names through formatStrings.
 */
#include "types/ExtendedSerialNumber.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

ExtendedSerialNumber::ExtendedSerialNumber(const DataPointer& start)
    : DataType(start),
      serialNumber(readBigEndianInt4(start)),
      date(start + 4),
      equipmentType(readBigEndianInt1(start + 6)),
      manufacturerCode(readBigEndianInt1(start + 7)) {}

int ExtendedSerialNumber::size() const { return 8; }

QString ExtendedSerialNumber::className() const { return "ExtendedSerialNumber"; }

QString ExtendedSerialNumber::toString() const {
    // One arg call fills all four places at once, so a percent sign in a looked-up name is not
    // taken for a placeholder.
    return QString("%1 (%2) %3, %4")
        .arg(QString::number(serialNumber), date.toString(), formatStrings::equipmentType(equipmentType),
             formatStrings::manufacturerCode(manufacturerCode));
}

void ExtendedSerialNumber::printOn(Reporter& report) const {
    report.tagValuePair(tr("serialNumber"), QString::number(serialNumber));
    report.writeBlock(date, tr("date"));
    report.tagValuePair(tr("equipmentType"), formatStrings::equipmentType(equipmentType));
    report.tagValuePair(tr("manufacturerCode"), formatStrings::manufacturerCode(manufacturerCode));
}
