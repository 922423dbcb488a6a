/*
 * Decodes two kinds of vehicle-unit block that differ in header length. Each constructor keeps the
 * header as raw bytes and reads a record count behind it; the size then follows from the records,
 * and printing goes through one shared helper.
 */
#include "Block11.h"

#include "FieldReaders.h"
#include "Reporter.h"

namespace {

// A header of headerLength bytes after 0x76 and TREP, then a 16-bit count and the records.
Subblocks<Block11Record> recordsAfter(const DataPointer& start, int headerLength) {
    // With a 15-byte header the count sits at offset 17 and the records start at 19, the fixed
    // part that size() adds.
    return Subblocks<Block11Record>::fromCount(start + (4 + headerLength), readBigEndianInt2(start + (2 + headerLength)));
}

// A free function has no tr(), so the caller passes its class name as the translation context.
void writeBlock11(Reporter& report, const char* context, const RawData& header, const Subblocks<Block11Record>& records) {
    report.tagValuePair(QCoreApplication::translate(context, "header"), header.toString());
    report.writeArray(records, QCoreApplication::translate(context, "block11Records"), true);
}

}  // namespace

Block11::Block11(const DataPointer& start) : VuBlock(start), header(start + 2, 15), block11Records(recordsAfter(start, 15)) {}

int Block11::size() const { return 19 + block11Records.size(); }

QString Block11::className() const { return "Block11"; }

QString Block11::title() const { return tr("Unknown Block with TREP 0x11"); }

void Block11::printOn(Reporter& report) const { writeBlock11(report, "Block11", header, block11Records); }

Block13::Block13(const DataPointer& start) : VuBlock(start), header(start + 2, 30), block11Records(recordsAfter(start, 30)) {}

int Block13::size() const { return 34 + block11Records.size(); }

QString Block13::className() const { return "Block13"; }

QString Block13::title() const { return tr("Unknown Block with TREP 0x13"); }

void Block13::printOn(Reporter& report) const { writeBlock11(report, "Block13", header, block11Records); }
