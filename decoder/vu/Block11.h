#pragma once

#include "frame/RawData.h"
#include "frame/Subblocks.h"
#include "frame/VuBlock.h"
#include "vu/Block11Record.h"

// What vehicle-unit blocks 0x11 and 0x13 share: a raw header after 0x76 and
// TREP, a 16-bit count and that many records; no signature is counted.
class VuHeaderedRecordsBlock : public VuBlock {
public:
    int size() const override;

    RawData header;
    Subblocks<Block11Record> block11Records;

protected:
    VuHeaderedRecordsBlock(const DataPointer& start, int headerLength);
    ~VuHeaderedRecordsBlock() = default;
    // Its lines, with the tags translated in the block's own context.
    void writeFields(Reporter& report, const char* context) const;
};

// Vehicle-unit block 0x11, with a 15-byte header.
class Block11 : public VuHeaderedRecordsBlock {
    Q_DECLARE_TR_FUNCTIONS(Block11)
public:
    explicit Block11(const DataPointer& start) : VuHeaderedRecordsBlock(start, 15) {}
    ~Block11() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;
};

// Vehicle-unit block 0x13, with a 30-byte header.
class Block13 : public VuHeaderedRecordsBlock {
    Q_DECLARE_TR_FUNCTIONS(Block13)
public:
    explicit Block13(const DataPointer& start) : VuHeaderedRecordsBlock(start, 30) {}
    ~Block13() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;
};
