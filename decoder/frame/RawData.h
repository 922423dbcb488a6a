#pragma once

#include "frame/Block.h"

// Raw bytes shown in hexadecimal.
class RawData : public DataType, public DataPointer {
    Q_DECLARE_TR_FUNCTIONS(Block)
public:
    // A negative length is taken as none.
    RawData(const DataPointer& start, int length);
    explicit RawData(const QByteArray& bytes);
    ~RawData() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    QByteArray toByteArray() const;

    int length = 0;
};
