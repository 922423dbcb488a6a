#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include "frame/DataPointer.h"

// Seconds since 1970 in UTC; 0 and 0xFFFFFFFF mean "not set".
class TimeReal {
    Q_DECLARE_TR_FUNCTIONS(TimeReal)
public:
    explicit TimeReal(const DataPointer& start);
    QString toString() const;

    QDateTime dateTime;
    bool defined = false;
};
