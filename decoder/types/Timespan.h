/*
 * Declares a span of two times stored one after the other, eight bytes.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

#include "types/TimeReal.h"

class Timespan {
    Q_DECLARE_TR_FUNCTIONS(Timespan)
public:
    explicit Timespan(const DataPointer& start);
    QString toString() const;

    TimeReal begin;
    TimeReal end;
};
