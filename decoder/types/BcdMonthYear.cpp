/*
 * Shows a two-byte BCD month and year; the month is stored first but printed last, so 03 24
 * becomes "2024-03". The century is always 20.
 */
#include "types/BcdMonthYear.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

BcdMonthYear::BcdMonthYear(const DataPointer& start) : DataType(start), encodedDate(start, 2) {}

int BcdMonthYear::size() const { return 2; }

QString BcdMonthYear::className() const { return "BcdMonthYear"; }

QString BcdMonthYear::toString() const { return "20" + hexByte(start[1]) + "-" + hexByte(start[0]); }

void BcdMonthYear::printOn(Reporter& report) const { report.tagValuePair(tr("encodedDate"), encodedDate.toString()); }
