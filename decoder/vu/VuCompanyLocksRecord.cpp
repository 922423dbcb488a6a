/*
 * Decodes a 98-byte company lock from fixed offsets and prints its four fields.
 */
#include "vu/VuCompanyLocksRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The widths add up to size(): 8 bytes of time span, 36 each for name and address, and 18 for the
// card number, so 8 + 36 + 36 + 18 = 98.
VuCompanyLocksRecord::VuCompanyLocksRecord(const DataPointer& start)
    : DataType(start),
      lockTime(start),
      companyName(codepageString(start + 8, 36)),
      companyAddress(codepageString(start + 44, 36)),
      companyCardNumber(start + 80) {}

int VuCompanyLocksRecord::size() const { return 98; }

QString VuCompanyLocksRecord::className() const { return "VuCompanyLocksRecord"; }

void VuCompanyLocksRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("lockTime"), lockTime.toString());
    report.tagValuePair(tr("companyName"), companyName);
    report.tagValuePair(tr("companyAddress"), companyAddress);
    report.writeBlock(companyCardNumber, tr("companyCardNumber"));
}
