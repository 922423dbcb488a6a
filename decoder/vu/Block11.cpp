/*
 * Decodes and prints two vehicle-unit blocks that differ in header length, title and class name,
 * while a shared base does the reading and writes the lines.
 */
#include "vu/Block11.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The count sits right behind the header. With 15 header bytes it is read at offset 17 and the
// records start at 19; with 30 the offsets are 32 and 34.
VuHeaderedRecordsBlock::VuHeaderedRecordsBlock(const DataPointer& start, int headerLength)
    : VuBlock(start),
      header(start + 2, headerLength),
      block11Records(Subblocks<Block11Record>::fromCount(start + (4 + headerLength),
                                                         readBigEndianInt2(start + (2 + headerLength)))) {}

int VuHeaderedRecordsBlock::size() const { return 4 + header.length + block11Records.size(); }

// The context has to match the name in the subclass's Q_DECLARE_TR_FUNCTIONS for the tags to share
// its translations.
void VuHeaderedRecordsBlock::writeFields(Reporter& report, const char* context) const {
    report.tagValuePair(QCoreApplication::translate(context, "header"), header.toString());
    report.writeArray(block11Records, QCoreApplication::translate(context, "block11Records"), true);
}

QString Block11::className() const { return "Block11"; }

QString Block11::title() const { return tr("Unknown Block with TREP 0x11"); }

void Block11::printOn(Reporter& report) const { writeFields(report, "Block11"); }

QString Block13::className() const { return "Block13"; }

QString Block13::title() const { return tr("Unknown Block with TREP 0x13"); }

void Block13::printOn(Reporter& report) const { writeFields(report, "Block13"); }
