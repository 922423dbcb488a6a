/*
 * Reads the whole body of a card block as a list of fault records and reports them as one array.
 */
#include "card/CardFaultData.h"

#include "frame/Reporter.h"

CardFaultData::CardFaultData(const DataPointer& start)
    : CardBlock(start), cardFaultRecords(Subblocks<CardEventRecord>::fromLength(start + 5, length)) {}

QString CardFaultData::className() const { return "CardFaultData"; }

QString CardFaultData::title() const { return tr("Faults Data"); }

void CardFaultData::printOn(Reporter& report) const { report.writeArray(cardFaultRecords, tr("cardFaultRecords"), true); }
