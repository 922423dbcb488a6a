/*
 * Provides what a top-level block shows when its class adds nothing: a title from its first two
 * bytes, its size and a fixed signature text.
 */
#include "frame/TopLevelBlock.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

QString TopLevelBlock::title() const {
    // Padded to 8 digits: bytes 05 20 give 0x00000520.
    return tr("Unknown block type 0x%1").arg(readBigEndianInt2(start), 8, 16, QChar('0'));
}

void TopLevelBlock::printOn(Reporter& report) const { report.tagValuePair("length", size()); }

void TopLevelBlock::checkSignature(const QByteArray&) const {}

QString TopLevelBlock::signatureValidity() const { return tr("no crypto support compiled in"); }

// Counts back from the block's end, so this is the signature only when hasSignature is set.
RawData TopLevelBlock::signature() const { return RawData(start + (size() - 128), 128); }

Reporter& operator<<(Reporter& report, const TopLevelBlock& block) {
    block.printOn(report);
    report.tagValuePair(QObject::tr("signature"), block.signatureValidity());
    return report;
}
