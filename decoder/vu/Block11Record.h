/*
 * Declares the record type that Block11 and Block13 both hold in their arrays.
 */
#pragma once

#include "frame/Block.h"
#include "frame/RawData.h"
#include "types/FullCardNumber.h"
#include "types/Timespan.h"

// A 58-byte record of the further vehicle-unit blocks 0x11 and 0x13.
class Block11Record final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(Block11Record)
public:
    explicit Block11Record(const DataPointer& start);
    // The declared destructor suppresses implicit moves, so moving a record falls back to these
    // copies.
    Block11Record(const Block11Record&) = default;
    Block11Record& operator=(const Block11Record&) = default;
    ~Block11Record() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    FullCardNumber cardNumber;
    Timespan time;
    // Two-byte number, printed as seconds.
    int sometimesDuration;
    RawData payloadData;
};
