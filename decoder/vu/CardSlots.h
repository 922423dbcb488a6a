#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"

// The cards in the driver and co-driver slots when an event or fault began and ended.
class RawCardSlots : public DataType {
    Q_DECLARE_TR_FUNCTIONS(CardSlots)
public:
    explicit RawCardSlots(const DataPointer& start);
    RawCardSlots(const RawCardSlots&) = default;
    RawCardSlots& operator=(const RawCardSlots&) = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    FullCardNumber cardNumberDriverSlotBegin;
    FullCardNumber cardNumberCoDriverSlotBegin;
    FullCardNumber cardNumberDriverSlotEnd;
    FullCardNumber cardNumberCoDriverSlotEnd;

protected:
    ~RawCardSlots() = default;
};

// A slot whose card stayed the same is shown once; empty slots not at all.
class CardSlots final : public RawCardSlots {
public:
    explicit CardSlots(const DataPointer& start) : RawCardSlots(start) {}
    CardSlots(const CardSlots&) = default;
    CardSlots& operator=(const CardSlots&) = default;
    ~CardSlots() = default;

    void printOn(Reporter& report) const override;
};
