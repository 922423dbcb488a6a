#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"
#include "types/PlaceRecord.h"

// Where a daily work period of a card began or ended, as a vehicle unit keeps it.
class VuPlaceDailyWorkPeriodRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuPlaceDailyWorkPeriodRecord)
public:
    explicit VuPlaceDailyWorkPeriodRecord(const DataPointer& start);
    VuPlaceDailyWorkPeriodRecord(const VuPlaceDailyWorkPeriodRecord&) = default;
    VuPlaceDailyWorkPeriodRecord& operator=(const VuPlaceDailyWorkPeriodRecord&) = default;
    ~VuPlaceDailyWorkPeriodRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    FullCardNumber fullCardNumber;
    PlaceRecord placeRecord;
};
