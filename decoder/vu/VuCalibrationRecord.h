/*
 * Declares the calibration record, which keeps codes and measures as plain numbers in stored units
 * and embeds the card number, registration and times as parsed objects.
 */
#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"
#include "types/TimeReal.h"
#include "types/VehicleRegistration.h"

// One calibration of the vehicle unit by a workshop, 167 bytes.
class VuCalibrationRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuCalibrationRecord)
public:
    explicit VuCalibrationRecord(const DataPointer& start);
    VuCalibrationRecord(const VuCalibrationRecord&) = default;
    VuCalibrationRecord& operator=(const VuCalibrationRecord&) = default;
    ~VuCalibrationRecord() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    // Raw one-byte code, worded by formatStrings::calibrationPurpose().
    int calibrationPurpose;
    QString workshopName;
    QString workshopAddress;
    FullCardNumber workshopCardNumber;
    TimeReal workshopCardExpiryDate;
    QString vehicleIdentificationNumber;
    VehicleRegistration vehicleRegistrationIdentification;
    // Impulses per kilometre, as is the next constant; two bytes each, so up to 65535.
    int wVehicleCharacteristicConstant;
    int kConstantOfRecordingEquipment;
    // In eighths of a millimetre.
    int lTyreCircumference;
    QString tyreSize;
    int authorisedSpeed;
    // Kilometres from three bytes, so up to 16777215, as for the new value.
    int oldOdometerValue;
    int newOdometerValue;
    TimeReal oldTimeValue;
    TimeReal newTimeValue;
    TimeReal nextCalibrationDate;
};
