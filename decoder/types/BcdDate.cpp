/*
 * Shows a four-byte BCD date without decoding it: BCD digits read the same in hexadecimal, so
 * bytes 20 24 03 15 become "2024-03-15". Month and day are not range-checked.
 */
#include "types/BcdDate.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

BcdDate::BcdDate(const DataPointer& start) : DataType(start), encodedDate(start, 4) {}

int BcdDate::size() const { return 4; }

QString BcdDate::className() const { return "BcdDate"; }

QString BcdDate::toString() const {
    return hexByte(start[0]) + hexByte(start[1]) + "-" + hexByte(start[2]) + "-" + hexByte(start[3]);
}

void BcdDate::printOn(Reporter& report) const { report.tagValuePair(tr("encodedDate"), encodedDate.toString()); }
