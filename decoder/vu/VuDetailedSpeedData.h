#pragma once

#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "vu/VuDetailedSpeedBlock.h"

// A vehicle unit's detailed speed (TREP 0x04): minutes of speeds.
class RawVuDetailedSpeedData : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuDetailedSpeedData)
public:
    explicit RawVuDetailedSpeedData(const DataPointer& start);

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    Subblocks<VuDetailedSpeedBlock> vuDetailedSpeedBlocks;

protected:
    ~RawVuDetailedSpeedData() = default;
};

// Shown as one speed graph per UTC day when the report takes pictures.
class VuDetailedSpeedData : public RawVuDetailedSpeedData {
public:
    explicit VuDetailedSpeedData(const DataPointer& start) : RawVuDetailedSpeedData(start) {}
    ~VuDetailedSpeedData() = default;

    void printOn(Reporter& report) const override;
};
