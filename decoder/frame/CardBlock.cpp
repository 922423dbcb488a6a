/*
 * Reads a card block's header and looks just behind its data for a signature block that belongs to
 * it.
 */
#include "frame/CardBlock.h"

#include "frame/FieldReaders.h"

CardBlock::CardBlock(const DataPointer& start) : TopLevelBlock(start), length(readBigEndianInt2(start + 3)) {
    // 133 is another 5-byte header plus 128 signature bytes. With length 100, next is at 105 and
    // size() is 105 or 238.
    const DataPointer next = start + (5 + length);
    hasSignature = next.bytesLeft() >= 133 && readBigEndianInt2(next) == readBigEndianInt2(start) && next[2] == 1;
}

int CardBlock::size() const { return unsignedSize() + (hasSignature ? 133 : 0); }

QString CardBlock::className() const { return "CardBlock"; }

RawData CardBlock::signedData() const { return RawData(start + 5, length); }

int CardBlock::unsignedSize() const { return length + 5; }
