/*
 * Decodes an 8-byte reference to a certification authority and reports its parts. The nation
 * appears twice, as a numeric code that is looked up for printing and as three letters shown as
 * stored.
 */
#include "certificates/CertificateAuthority.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

CertificateAuthority::CertificateAuthority(const DataPointer& start)
    : DataType(start),
      nationNumeric(readBigEndianInt1(start)),
      nationAlpha(fixedString(start + 1, 3)),
      keySerialNumber(readBigEndianInt1(start + 4)),
      additionalInfo(start + 5, 2),
      caIdentifer(readBigEndianInt1(start + 7)) {}

// 1 + 3 + 1 + 2 + 1 bytes, with offsets counted from 0 because this is a nested field without a
// block header.
int CertificateAuthority::size() const { return 8; }

QString CertificateAuthority::className() const { return "CertificateAuthority"; }

void CertificateAuthority::printOn(Reporter& report) const {
    report.tagValuePair(tr("nationNumeric"), formatStrings::nationNumeric(nationNumeric));
    report.tagValuePair(tr("nationAlpha"), nationAlpha);
    report.tagValuePair(tr("keySerialNumber"), keySerialNumber);
    report.tagValuePair(tr("additionalInfo"), additionalInfo.toString());
    report.tagValuePair(tr("caIdentifer"), caIdentifer);
}
