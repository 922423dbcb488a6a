/*
 * Reads the whole body of a card block as a list of event records and reports them as one array.
 */
#include "card/CardEventData.h"

#include "frame/Reporter.h"

CardEventData::CardEventData(const DataPointer& start)
    : CardBlock(start), cardEventRecords(Subblocks<CardEventRecord>::fromLength(start + 5, length)) {}

QString CardEventData::className() const { return "CardEventData"; }

QString CardEventData::title() const { return tr("Events Data"); }

void CardEventData::printOn(Reporter& report) const { report.writeArray(cardEventRecords, tr("cardEventRecords"), true); }
