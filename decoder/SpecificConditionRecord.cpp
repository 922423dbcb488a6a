/*
 * Decodes and prints a fixed five-byte record: a time at offset 0 and a one-byte condition type
 * behind it, turned into words only when printed.
 */
#include "SpecificConditionRecord.h"

#include "FieldReaders.h"
#include "Reporter.h"
#include "formatStrings.h"

SpecificConditionRecord::SpecificConditionRecord(const DataPointer& start)
    : DataType(start), entryTime(start), specificConditionType(readBigEndianInt1(start + 4)) {}

// Four bytes of time plus one of type.
int SpecificConditionRecord::size() const { return 5; }

QString SpecificConditionRecord::className() const { return "SpecificConditionRecord"; }

void SpecificConditionRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("entryTime"), entryTime.toString());
    report.tagValuePair(tr("specificConditionType"), formatStrings::specificConditionType(specificConditionType));
}
