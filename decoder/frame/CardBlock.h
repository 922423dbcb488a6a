#pragma once

#include "frame/TopLevelBlock.h"

// A card elementary file: identifier (2 bytes), type, length (2 bytes), data,
// and possibly a signature block of its own identifier directly after it.
class CardBlock : public TopLevelBlock {
public:
    explicit CardBlock(const DataPointer& start);
    ~CardBlock() = default;

    int size() const override;
    QString className() const override;
    RawData signedData() const override;

    int unsignedSize() const;

    int length;
};
