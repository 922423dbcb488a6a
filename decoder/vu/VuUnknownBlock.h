#pragma once

#include "frame/VuBlock.h"

// A vehicle-unit block of a TREP we do not decode: it takes every byte left.
class VuUnknownBlock : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuUnknownBlock)
public:
    explicit VuUnknownBlock(const DataPointer& start);
    ~VuUnknownBlock() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    RawData rawData;
};
