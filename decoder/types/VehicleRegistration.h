/*
 * Declares the vehicle registration that VuCalibrationRecord embeds, with the number already
 * decoded to text.
 */
#pragma once

#include "frame/Block.h"

class VehicleRegistration : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VehicleRegistration)
public:
    explicit VehicleRegistration(const DataPointer& start);
    ~VehicleRegistration() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    /* Raw nation code from one byte, turned into a name when shown. */
    int vehicleRegistrationNation;
    QString vehicleRegistrationNumber;
};
