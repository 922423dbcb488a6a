/*
 * Declares a card block that is nothing but event records, with no count or pointer field in front
 * of them.
 */
#pragma once

#include "card/CardEventRecord.h"
#include "frame/CardBlock.h"
#include "frame/Subblocks.h"

class CardEventData : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardEventData)
public:
    explicit CardEventData(const DataPointer& start);
    ~CardEventData() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    Subblocks<CardEventRecord> cardEventRecords;
};
