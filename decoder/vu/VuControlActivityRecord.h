/*
 * Holds one control as decoded by its constructor for printOn to write out. The size is the same
 * for each record.
 */
#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"
#include "types/TimeReal.h"
#include "types/Timespan.h"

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

    // Read from one unsigned byte, so 0 to 255; printOn can narrow it to quint8 without loss.
    int controlType;
    TimeReal controlTime;
    FullCardNumber controlCardNumber;
    Timespan downloadPeriod;
};
