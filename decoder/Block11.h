#pragma once

#include "Block11Record.h"
#include "RawData.h"
#include "Subblocks.h"
#include "VuBlock.h"

// Vehicle-unit block 0x11: a 15-byte header and counted records; no signature.
class Block11 : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(Block11)
public:
    explicit Block11(const DataPointer& start);
    ~Block11() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    RawData header;
    Subblocks<Block11Record> block11Records;
};

// Vehicle-unit block 0x13: the same with a 30-byte header.
class Block13 : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(Block13)
public:
    explicit Block13(const DataPointer& start);
    ~Block13() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    RawData header;
    Subblocks<Block11Record> block11Records;
};
