/*
 * Declares one fixed-length control entry of a vehicle unit as a copyable value: a type, a time, a
 * card number and a period, with its own size and printing.
 */
#pragma once

#include "Block.h"
#include "FullCardNumber.h"
#include "TimeReal.h"
#include "Timespan.h"

// A control of the vehicle unit, 31 bytes.
class VuControlActivityRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuControlActivityRecord)
public:
    explicit VuControlActivityRecord(const DataPointer& start);
    VuControlActivityRecord(const VuControlActivityRecord&) = default;
    VuControlActivityRecord& operator=(const VuControlActivityRecord&) = default;
    ~VuControlActivityRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    // No vehicle is stored here, unlike in CardControlActivityDataRecord.
    int controlType;
    TimeReal controlTime;
    FullCardNumber controlCardNumber;
    Timespan downloadPeriod;
};
