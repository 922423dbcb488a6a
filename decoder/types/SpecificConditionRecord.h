/*
 * Declares a record pairing a time with a condition type kept as a number; VuActivities reads a
 * counted array of them per day.
 */
#pragma once

#include "frame/Block.h"
#include "types/TimeReal.h"

class SpecificConditionRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(SpecificConditionRecord)
public:
    explicit SpecificConditionRecord(const DataPointer& start);
    ~SpecificConditionRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    TimeReal entryTime;
    int specificConditionType;
};
