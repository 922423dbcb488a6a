/*
 * Cuts two 4-byte fields out of a card block, the serial number at offset 5 and the manufacturing
 * reference at offset 9, and reports both as the text of their raw bytes, without interpreting
 * them.
 */
#include "card/CardChipIdentification.h"

#include "frame/Reporter.h"

CardChipIdentification::CardChipIdentification(const DataPointer& start)
    : CardBlock(start), icSerialNumber(start + 5, 4), icManufacturingReference(start + 9, 4) {}

QString CardChipIdentification::className() const { return "CardChipIdentification"; }

QString CardChipIdentification::title() const { return tr("Card chip identification"); }

void CardChipIdentification::printOn(Reporter& report) const {
    report.tagValuePair(tr("icSerialNumber"), icSerialNumber.toString());
    report.tagValuePair(tr("icManufacturingReference"), icManufacturingReference.toString());
}
