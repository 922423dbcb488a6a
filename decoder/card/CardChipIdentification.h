/*
 * Declares a card block that holds two chip fields as raw bytes; the constructor fills them and
 * printOn() only reads them.
 */
#pragma once

#include "frame/CardBlock.h"

class CardChipIdentification : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardChipIdentification)
public:
    explicit CardChipIdentification(const DataPointer& start);
    ~CardChipIdentification() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    RawData icSerialNumber;
    RawData icManufacturingReference;
};
