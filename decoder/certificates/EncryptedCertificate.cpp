/*
 * Splits a stored certificate at fixed offsets into two raw byte runs and an authority reference,
 * and prints them in that order.
 */
#include "certificates/EncryptedCertificate.h"

#include "frame/Reporter.h"

RawEncryptedCertificate::RawEncryptedCertificate(const DataPointer& start)
    : DataType(start), sign(start, 128), cndash(start + 128, 58), certificateAuthorityReference(start + 186) {}

// 128 + 58 + 8 bytes; this must agree with the offsets 128 and 186 in the constructor.
int RawEncryptedCertificate::size() const { return 194; }

QString RawEncryptedCertificate::className() const { return "RawEncryptedCertificate"; }

void RawEncryptedCertificate::printOn(Reporter& report) const {
    report.tagValuePair(tr("sign"), sign.toString());
    report.tagValuePair(tr("cndash"), cndash.toString());
    report.writeBlock(certificateAuthorityReference, tr("certificateAuthorityReference"));
}
