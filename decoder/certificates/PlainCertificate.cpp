/*
 * Lays an 8-byte identifier and a 136-byte key end to end, 144 bytes in all, and prints each as a
 * nested item.
 */
#include "certificates/PlainCertificate.h"

#include "frame/Reporter.h"

PlainCertificate::PlainCertificate(const DataPointer& start)
    : DataType(start), keyIdentifier(start), rsaPublicKey(start + 8) {}

int PlainCertificate::size() const { return 144; }

QString PlainCertificate::className() const { return "PlainCertificate"; }

void PlainCertificate::printOn(Reporter& report) const {
    report.writeBlock(keyIdentifier, tr("keyIdentifier"));
    report.writeBlock(rsaPublicKey, tr("rsaPublicKey"));
}
