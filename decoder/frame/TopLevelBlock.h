#pragma once

#include "frame/Block.h"
#include "frame/RawData.h"

// A block at the top level of a download file, card or vehicle unit.
class TopLevelBlock : public Block {
    Q_DECLARE_TR_FUNCTIONS(TopLevelBlock)
public:
    explicit TopLevelBlock(const DataPointer& start) : Block(start) {}

    QString title() const override;
    void printOn(Reporter& report) const override;
    // No signature is ever verified.
    virtual void checkSignature(const QByteArray& key) const;
    virtual QString signatureValidity() const;
    virtual RawData signedData() const = 0;
    virtual RawData signature() const;

    // Whether the block's bytes include its 128-byte signature.
    bool hasSignature = false;

protected:
    ~TopLevelBlock() = default;
};

// Writes the block's lines and its signature state (nothing calls it).
Reporter& operator<<(Reporter& report, const TopLevelBlock& block);
