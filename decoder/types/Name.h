/*
 * Holds a person's name as two texts decoded on construction, so the source bytes need no second
 * decoding when printed.
 */
#pragma once

#include "frame/Block.h"

class Name : public DataType {
    Q_DECLARE_TR_FUNCTIONS(Name)
public:
    explicit Name(const DataPointer& start);
    ~Name() = default;

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    QString surname;
    QString firstNames;
};
