/*
 * Splits a card block into six identification fields at fixed offsets and reports them. Only the
 * clock stop byte and the extended serial number are decoded; the rest stay raw bytes and are
 * shown as such.
 */
#include "card/CardIccIdentification.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The fields follow each other without gaps: 1 byte at 5, 8 at 6, 8 at 14, 1 at 22, 5 at 23 and 2
// at 28, so the last one ends before offset 30.
CardIccIdentification::CardIccIdentification(const DataPointer& start)
    : CardBlock(start),
      clockStop(readBigEndianInt1(start + 5)),
      cardExtendedSerialNumber(start + 6),
      cardApprovalNumber(start + 14, 8),
      cardPersonaliserID(start + 22, 1),
      embedderIcAssemblerId(start + 23, 5),
      icIdentifier(start + 28, 2) {}

QString CardIccIdentification::className() const { return "CardIccIdentification"; }

QString CardIccIdentification::title() const { return tr("Card ICC identification"); }

void CardIccIdentification::printOn(Reporter& report) const {
    report.tagValuePair(tr("clockStop"), clockStop);
    report.writeBlock(cardExtendedSerialNumber, tr("cardExtendedSerialNumber"));
    report.tagValuePair(tr("cardApprovalNumber"), cardApprovalNumber.toString());
    report.tagValuePair(tr("cardPersonaliserID"), cardPersonaliserID.toString());
    report.tagValuePair(tr("embedderIcAssemblerId"), embedderIcAssemblerId.toString());
    report.tagValuePair(tr("icIdentifier"), icIdentifier.toString());
}
