/*
 * Holds an eight-byte serial number record whose fields are decoded once, on construction, and
 * only read by the text methods shown with it.
 */
#pragma once

#include "types/BcdMonthYear.h"

class ExtendedSerialNumber : public DataType {
    Q_DECLARE_TR_FUNCTIONS(ExtendedSerialNumber)
public:
    explicit ExtendedSerialNumber(const DataPointer& start);
    ~ExtendedSerialNumber() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    /* Unsigned, so all four-byte values fit, up to 4294967295. */
    quint32 serialNumber;
    BcdMonthYear date;
    int equipmentType;
    int manufacturerCode;
};
