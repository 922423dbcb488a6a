/*
 * Gives both key classes the same 136-byte extent, though only RawRsaPublicKey writes lines.
 */
#include "certificates/RsaPublicKey.h"

#include "frame/Reporter.h"

RawRsaPublicKey::RawRsaPublicKey(const DataPointer& start) : DataType(start), n(start, 128), e(start + 128, 8) {}

int RawRsaPublicKey::size() const { return 136; }

QString RawRsaPublicKey::className() const { return "RawRsaPublicKey"; }

void RawRsaPublicKey::printOn(Reporter& report) const {
    report.tagValuePair(tr("n"), n.toString());
    report.tagValuePair(tr("e"), e.toString());
}

// Must stay 136 although no field is read: PlainCertificate (8 + 136) and DecryptedCertificate (28
// + 136) are laid out around it.
int RsaPublicKey::size() const { return 136; }

QString RsaPublicKey::className() const { return "RsaPublicKey"; }

void RsaPublicKey::printOn(Reporter&) const {}
