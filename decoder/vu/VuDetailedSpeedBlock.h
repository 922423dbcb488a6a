#pragma once

#include "frame/Block.h"
#include "frame/RawData.h"
#include "types/TimeReal.h"

// One minute of speeds: its first second and sixty speeds in km/h.
class VuDetailedSpeedBlock final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuDetailedSpeedBlock)
public:
    explicit VuDetailedSpeedBlock(const DataPointer& start);
    VuDetailedSpeedBlock(const VuDetailedSpeedBlock&) = default;
    VuDetailedSpeedBlock& operator=(const VuDetailedSpeedBlock&) = default;
    ~VuDetailedSpeedBlock() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    // The speed of second i (0 to 59) of the minute.
    int speed(int i) const { return start[4 + i]; }

    TimeReal speedBlockBeginDate;
    RawData speedsPerSecond;
};
