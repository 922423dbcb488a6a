/*
 * Holds one company lock as values decoded once by the constructor, which printOn later writes to
 * a report. The size is fixed, so it does not depend on the texts' decoded lengths.
 */
#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"
#include "types/Timespan.h"

// A company lock-in (and lock-out) recorded by a vehicle unit, 98 bytes.
class VuCompanyLocksRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuCompanyLocksRecord)
public:
    explicit VuCompanyLocksRecord(const DataPointer& start);
    VuCompanyLocksRecord(const VuCompanyLocksRecord&) = default;
    VuCompanyLocksRecord& operator=(const VuCompanyLocksRecord&) = default;
    ~VuCompanyLocksRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    Timespan lockTime;
    QString companyName;
    QString companyAddress;
    FullCardNumber companyCardNumber;
};
