/*
 * Declares a card block that holds a list of place records together with the stored pointer to the
 * newest of them.
 */
#pragma once

#include "frame/CardBlock.h"
#include "frame/Subblocks.h"
#include "types/PlaceRecord.h"

class CardPlaceDailyWorkPeriod : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardPlaceDailyWorkPeriod)
public:
    explicit CardPlaceDailyWorkPeriod(const DataPointer& start);
    ~CardPlaceDailyWorkPeriod() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    /* A single byte in the block, so it ranges from 0 to 255. */
    int placePointerNewestRecord;
    Subblocks<PlaceRecord> placeRecords;
};
