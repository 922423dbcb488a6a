/*
 * Decodes a 31-byte control record from fixed offsets and prints it, with the control type turned
 * into text.
 */
#include "vu/VuControlActivityRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// One byte of type, 4 of time, 18 of card number and 8 of period: 1 + 4 + 18 + 8 = 31, the value
// of size().
VuControlActivityRecord::VuControlActivityRecord(const DataPointer& start)
    : DataType(start),
      controlType(readBigEndianInt1(start)),
      controlTime(start + 1),
      controlCardNumber(start + 5),
      downloadPeriod(start + 23) {}

int VuControlActivityRecord::size() const { return 31; }

QString VuControlActivityRecord::className() const { return "VuControlActivityRecord"; }

void VuControlActivityRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("controlType"), formatStrings::controlType(quint8(controlType)));
    report.tagValuePair(tr("controlTime"), controlTime.toString());
    report.writeBlock(controlCardNumber, tr("controlCardNumber"));
    report.tagValuePair(tr("downloadPeriod"), downloadPeriod.toString());
}
