/*
 * Reads the encrypted certificate that begins 5 bytes into the block and reports it as one nested
 * block under a translated label.
 */
#include "card/CardCertificate.h"

#include "frame/Reporter.h"

CardCertificate::CardCertificate(const DataPointer& start) : CardBlock(start), certificate(start + 5) {}

QString CardCertificate::className() const { return "CardCertificate"; }

QString CardCertificate::title() const { return tr("Card Certificate"); }

void CardCertificate::printOn(Reporter& report) const { report.writeBlock(certificate, tr("certificate")); }
