/*
 * Holds the decoded technical data of one block, filled once by the constructor. Its size() adds
 * the byte size of the calibration list to a fixed part.
 */
#pragma once

#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "types/ExtendedSerialNumber.h"
#include "types/TimeReal.h"
#include "vu/VuCalibrationRecord.h"

// The vehicle unit itself, its paired motion sensor and its calibrations (TREP 0x05).
class VuTechnical : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuTechnical)
public:
    explicit VuTechnical(const DataPointer& start);
    ~VuTechnical() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    QString vuManufacturerName;
    QString vuManufacturerAddress;
    QString vuPartNumber;
    ExtendedSerialNumber vuSerialNumber;
    QString vuSoftwareVersion;
    TimeReal vuSoftInstallationDate;
    TimeReal vuManufacturingDate;
    QString vuApprovalNumber;
    ExtendedSerialNumber sensorSerialNumber;
    QString sensorApprovalNumber;
    TimeReal sensorPairingDateFirst;
    // The other members come from constant offsets, so this list is the one part that makes the
    // block's length vary.
    Subblocks<VuCalibrationRecord> vuCalibrationRecords;
};
