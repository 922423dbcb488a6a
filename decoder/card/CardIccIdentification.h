/*
 * Declares a card block with the identification fields of the card's circuit. They are listed in
 * the order in which they are stored, which is also the order in which they are initialised.
 */
#pragma once

#include "frame/CardBlock.h"
#include "types/ExtendedSerialNumber.h"

class CardIccIdentification : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardIccIdentification)
public:
    explicit CardIccIdentification(const DataPointer& start);
    ~CardIccIdentification() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    int clockStop;
    ExtendedSerialNumber cardExtendedSerialNumber;
    RawData cardApprovalNumber;
    RawData cardPersonaliserID;
    RawData embedderIcAssemblerId;
    RawData icIdentifier;
};
