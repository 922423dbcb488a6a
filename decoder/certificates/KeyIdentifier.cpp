/*
 * Decodes an 8-byte identifier that has two possible layouts. KeyIdentifier looks at the last
 * byte, builds the matching item over the same bytes and passes printing on to it.
 */
#include "certificates/KeyIdentifier.h"

#include "certificates/CertificateAuthority.h"
#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

RawKeyIdentifier::RawKeyIdentifier(const DataPointer& start)
    : DataType(start),
      certificateRequestSerialNumber(start, 4),
      date(start + 4),
      type(readBigEndianInt1(start + 6)),
      manufacturerCode(readBigEndianInt1(start + 7)) {}

int RawKeyIdentifier::size() const { return 8; }

QString RawKeyIdentifier::className() const { return "RawKeyIdentifier"; }

void RawKeyIdentifier::printOn(Reporter& report) const {
    report.tagValuePair(tr("certificateRequestSerialNumber"), certificateRequestSerialNumber.toString());
    report.writeBlock(date, tr("date"));
    report.tagValuePair(tr("type"), type);
    report.tagValuePair(tr("manufacturerCode"), formatStrings::manufacturerCode(manufacturerCode));
}

KeyIdentifier::KeyIdentifier(const DataPointer& start) : DataType(start) {
    // RawKeyIdentifier reads manufacturerCode from this same byte, so one built here never has the
    // code 1.
    if (start[7] == 1)
        identifier = makeBlockPointer<CertificateAuthority>(start);
    else
        identifier = makeBlockPointer<RawKeyIdentifier>(start);
}

int KeyIdentifier::size() const { return 8; }

QString KeyIdentifier::className() const { return "KeyIdentifier"; }

void KeyIdentifier::printOn(Reporter& report) const {
    // Calls printOn directly instead of writeBlock, so the lines stay at this identifier's nesting
    // level and get no heading of their own.
    if (identifier) identifier->printOn(report);
}
