#pragma once

#include "frame/RawData.h"

// Year (four BCD digits), month and day in BCD.
class BcdDate : public DataType {
    Q_DECLARE_TR_FUNCTIONS(BcdDate)
public:
    explicit BcdDate(const DataPointer& start);
    ~BcdDate() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    RawData encodedDate;
};
