/*
 * Pairs a fixed layout with a wrapper that picks between layouts at run time, so a holder can
 * embed a KeyIdentifier by value without knowing which one the file contains.
 */
#pragma once

#include <QSharedPointer>

#include "frame/RawData.h"
#include "types/BcdMonthYear.h"

// A certificate request identifier.
class RawKeyIdentifier : public DataType {
    Q_DECLARE_TR_FUNCTIONS(KeyIdentifier)
public:
    explicit RawKeyIdentifier(const DataPointer& start);
    ~RawKeyIdentifier() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    RawData certificateRequestSerialNumber;
    BcdMonthYear date;
    int type;
    int manufacturerCode;
};

// Either an authority reference (byte 7 is 1) or a request identifier.
class KeyIdentifier : public DataType {
    Q_DECLARE_TR_FUNCTIONS(KeyIdentifier)
public:
    explicit KeyIdentifier(const DataPointer& start);
    ~KeyIdentifier() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    // Must come from makeBlockPointer, because DataType has no virtual destructor to reach the
    // concrete class. Copies of a KeyIdentifier share this item.
    QSharedPointer<DataType> identifier;
};
