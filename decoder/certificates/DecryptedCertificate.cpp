/*
 * Reads a 164-byte certificate by giving each field its own fixed offset from the same start, then
 * writes the fields in file order.
 */
#include "certificates/DecryptedCertificate.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// Each offset is the previous one plus that field's width: 1 + 8 = 9, 9 + 7 = 16, 16 + 4 = 20, 20
// + 8 = 28. The key's 136 bytes then end at 164, which size() must match.
DecryptedCertificate::DecryptedCertificate(const DataPointer& start)
    : DataType(start),
      certificateProfileIdentifier(readBigEndianInt1(start)),
      certificateAuthorityReference(start + 1),
      certificateHolderAuthorization(start + 9),
      endOfValidity(start + 16),
      certificateHolderReference(start + 20),
      rsaPublicKey(start + 28) {}

int DecryptedCertificate::size() const { return 164; }

QString DecryptedCertificate::className() const { return "DecryptedCertificate"; }

void DecryptedCertificate::printOn(Reporter& report) const {
    report.tagValuePair(tr("certificateProfileIdentifier"), certificateProfileIdentifier);
    report.writeBlock(certificateAuthorityReference, tr("certificateAuthorityReference"));
    report.writeBlock(certificateHolderAuthorization, tr("certificateHolderAuthorization"));
    report.tagValuePair(tr("endOfValidity"), endOfValidity.toString());
    report.writeBlock(certificateHolderReference, tr("certificateHolderReference"));
    report.writeBlock(rsaPublicKey, tr("rsaPublicKey"));
}
