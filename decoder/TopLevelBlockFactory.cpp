/*
 * Picks the factory for the data at a position: a first byte of 0x76 leads to the vehicle-unit
 * one, anything else to the card one.
 */
#include "TopLevelBlockFactory.h"

#include "FieldReaders.h"
#include "VuUnknownBlock.h"

QSharedPointer<TopLevelBlock> topLevelBlockFactory(const DataPointer& p) {
    if (p[0] == 0x76) return vuBlockFactory(p);
    return cardBlockFactory(p);
}

QSharedPointer<CardBlock> cardBlockFactory(const DataPointer& p) {
    // A null result means too little data is left, so callers must test for it.
    if (p.bytesLeft() <= 4) return QSharedPointer<CardBlock>();
    switch (readBigEndianInt2(p)) {
    default: return makeBlockPointer<CardBlock>(p);
    }
}

QSharedPointer<VuBlock> vuBlockFactory(const DataPointer& p) {
    if (p.bytesLeft() < 2 || p[0] != 0x76) return QSharedPointer<VuBlock>();
    switch (p[1]) {
    default: return makeBlockPointer<VuUnknownBlock>(p);
    }
}
