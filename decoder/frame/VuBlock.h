#pragma once

#include "frame/TopLevelBlock.h"

// A vehicle-unit block: 0x76, TREP, data; its size comes from the counts inside.
class VuBlock : public TopLevelBlock {
public:
    explicit VuBlock(const DataPointer& start) : TopLevelBlock(start) { hasSignature = true; }

    int size() const override = 0;
    QString className() const override = 0;
    QString title() const override = 0;
    void printOn(Reporter& report) const override = 0;
    // From after 0x76 and TREP up to the signature.
    RawData signedData() const override;

protected:
    ~VuBlock() = default;
};
