/*
 * Declares a ten-byte record that is decoded on construction into public fields; the codes are
 * kept as plain numbers and become names only when the record is printed.
 */
#pragma once

#include "frame/Block.h"
#include "types/TimeReal.h"

// Where a daily work period began or ended.
class PlaceRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(PlaceRecord)
public:
    explicit PlaceRecord(const DataPointer& start);
    ~PlaceRecord() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    TimeReal entryTime;
    int entryTypeDailyWorkPeriod;
    int dailyWorkPeriodCountry;
    int dailyWorkPeriodRegion;
    int vehicleOdometerValue;
};
