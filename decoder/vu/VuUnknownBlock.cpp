/*
 * Keeps an undecoded block as raw bytes and names it by its second byte, the TREP.
 */
#include "vu/VuUnknownBlock.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The raw data runs to the end of the input, so no signature is split off.
VuUnknownBlock::VuUnknownBlock(const DataPointer& start) : VuBlock(start), rawData(start, start.bytesLeft()) {
    hasSignature = false;
}

int VuUnknownBlock::size() const { return rawData.length; }

QString VuUnknownBlock::className() const { return QString("VuUnknownBlock%1").arg(hexByte(start[1])); }

QString VuUnknownBlock::title() const { return tr("Unknown Vu block, TREP %1").arg(hexByte(start[1])); }

void VuUnknownBlock::printOn(Reporter& report) const { report.writeBlock(rawData, "Raw Data"); }
