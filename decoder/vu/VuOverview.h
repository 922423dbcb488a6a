/*
 * Separates the overview's stored fields, their decoding and printing from the choice of signed
 * bytes, which the derived class supplies. The raw class cannot be used alone because its
 * destructor is protected.
 */
#pragma once

#include "certificates/EncryptedCertificate.h"
#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "types/FullCardNumber.h"
#include "types/TimeReal.h"
#include "types/Timespan.h"
#include "types/VehicleRegistration.h"
#include "vu/VuCompanyLocksRecord.h"
#include "vu/VuControlActivityRecord.h"

// The overview of a vehicle-unit download (TREP 0x01) as stored.
class RawVuOverview : public VuBlock {
    // Tags are looked up under the derived class's name.
    Q_DECLARE_TR_FUNCTIONS(VuOverview)
public:
    explicit RawVuOverview(const DataPointer& start);

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    EncryptedCertificate memberStateCertificate;
    EncryptedCertificate vuCertificate;
    QString vehicleIdentificationNumber;
    VehicleRegistration vehicleRegistrationIdentification;
    TimeReal currentDateTime;
    Timespan vuDownloadablePeriod;
    int cardSlotsStatus;
    TimeReal downloadingTime;
    FullCardNumber cardNumber;
    QString companyOrWorkshopName;
    // Must stay declared before vuControlActivityRecords, whose position is computed from the end
    // of this list during initialisation.
    Subblocks<VuCompanyLocksRecord> vuCompanyLocksRecords;
    Subblocks<VuControlActivityRecord> vuControlActivityRecords;

protected:
    ~RawVuOverview() = default;
};

// Its signature covers the bytes from the vehicle identification on.
class VuOverview : public RawVuOverview {
public:
    explicit VuOverview(const DataPointer& start) : RawVuOverview(start) {}
    ~VuOverview() = default;

    // Depends on size(), so a change to the fixed part or to either list's length also moves the
    // end of this range.
    RawData signedData() const override;
};
