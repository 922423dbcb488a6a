/*
 * Declares a card block with the vehicles the card was used in and the stored pointer to the
 * newest record.
 */
#pragma once

#include "card/CardVehicleRecord.h"
#include "frame/CardBlock.h"
#include "frame/Subblocks.h"

class CardVehiclesUsed : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardVehiclesUsed)
public:
    explicit CardVehiclesUsed(const DataPointer& start);
    ~CardVehiclesUsed() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    int vehiclePointerNewestRecord;
    Subblocks<CardVehicleRecord> cardVehicleRecords;
};
