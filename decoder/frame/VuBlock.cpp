/*
 * Cuts out the signed part of a vehicle-unit block: it skips 2 header bytes and drops the last
 * 128, so a 200-byte block yields 70 bytes.
 */
#include "frame/VuBlock.h"

RawData VuBlock::signedData() const { return RawData(start + 2, size() - 130); }
