#pragma once

#include "frame/RawData.h"

// Month, then the last two digits of the year, both in BCD.
class BcdMonthYear : public DataType {
    Q_DECLARE_TR_FUNCTIONS(BcdMonthYear)
public:
    explicit BcdMonthYear(const DataPointer& start);
    ~BcdMonthYear() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    RawData encodedDate;
};
