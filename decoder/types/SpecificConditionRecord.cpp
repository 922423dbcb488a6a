/*
 * Decodes a five-byte record, a time in bytes 0 to 3 and a condition code in byte 4, and prints
 * both. The code is stored as a number and turned into text by formatStrings on printing.
 */
#include "types/SpecificConditionRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

SpecificConditionRecord::SpecificConditionRecord(const DataPointer& start)
    : DataType(start), entryTime(start), specificConditionType(readBigEndianInt1(start + 4)) {}

int SpecificConditionRecord::size() const { return 5; }

QString SpecificConditionRecord::className() const { return "SpecificConditionRecord"; }

void SpecificConditionRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("entryTime"), entryTime.toString());
    report.tagValuePair(tr("specificConditionType"), formatStrings::specificConditionType(specificConditionType));
}
