/*
 * Reads the encrypted certificate 5 bytes into the block and reports it as a nested block, titled
 * as a CA certificate.
 */
#include "card/MemberStateCertificate.h"

#include "frame/Reporter.h"

MemberStateCertificate::MemberStateCertificate(const DataPointer& start) : CardBlock(start), certificate(start + 5) {}

QString MemberStateCertificate::className() const { return "MemberStateCertificate"; }

QString MemberStateCertificate::title() const { return tr("CA Certificate"); }

void MemberStateCertificate::printOn(Reporter& report) const { report.writeBlock(certificate, tr("certificate")); }
