/*
 * Declares a card block of faults, which reuses CardEventRecord because faults are read with the
 * same layout as events.
 */
#pragma once

#include "card/CardEventRecord.h"
#include "frame/CardBlock.h"
#include "frame/Subblocks.h"

class CardFaultData : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardFaultData)
public:
    explicit CardFaultData(const DataPointer& start);
    ~CardFaultData() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    Subblocks<CardEventRecord> cardFaultRecords;
};
