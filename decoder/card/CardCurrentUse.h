/*
 * Declares a card block that pairs one opening time with one vehicle registration; unlike a list
 * block, it holds a single entry.
 */
#pragma once

#include "frame/CardBlock.h"
#include "types/TimeReal.h"
#include "types/VehicleRegistration.h"

class CardCurrentUse : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardCurrentUse)
public:
    explicit CardCurrentUse(const DataPointer& start);
    ~CardCurrentUse() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    TimeReal sessionOpenTime;
    VehicleRegistration sessionOpenVehicle;
};
