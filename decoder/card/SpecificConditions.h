/*
 * Declares a card block made up only of specific condition records; the length of the body sets
 * how far the list reaches.
 */
#pragma once

#include "frame/CardBlock.h"
#include "frame/Subblocks.h"
#include "types/SpecificConditionRecord.h"

class SpecificConditions : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(SpecificConditions)
public:
    explicit SpecificConditions(const DataPointer& start);
    ~SpecificConditions() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    Subblocks<SpecificConditionRecord> specificConditionRecords;
};
