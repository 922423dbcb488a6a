/*
 * Declares the fixed-size list element of the vehicles block. It has no header of its own, and its
 * fields are decoded on construction.
 */
#pragma once

#include "frame/Block.h"
#include "types/Timespan.h"
#include "types/VehicleRegistration.h"

// One vehicle the card was used in.
class CardVehicleRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(CardVehicleRecord)
public:
    explicit CardVehicleRecord(const DataPointer& start);
    ~CardVehicleRecord() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    // Both readings are 3-byte big-endian numbers, at most 16777215, and are reported in
    // kilometres.
    int vehicleOdometerBegin;
    int vehicleOdometerEnd;
    Timespan vehicleUse;
    VehicleRegistration registration;
    int vuDataBlockCounter;
};
