/*
 * Declares the fixed-size entry that both the event block and the fault block use as their list
 * element, so a change to its layout affects both.
 */
#pragma once

#include "frame/Block.h"
#include "types/Timespan.h"
#include "types/VehicleRegistration.h"

// One event or fault stored on a driver card.
class CardEventRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(CardEventRecord)
public:
    explicit CardEventRecord(const DataPointer& start);
    ~CardEventRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    // Kept as the stored code; printOn() looks up its text.
    int eventType;
    Timespan eventTime;
    VehicleRegistration eventVehicleRegistration;
};
