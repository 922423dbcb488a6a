/*
 * Reads the whole body of a card block as a list of specific condition records and reports them as
 * one array in a single call.
 */
#include "card/SpecificConditions.h"

#include "frame/Reporter.h"

SpecificConditions::SpecificConditions(const DataPointer& start)
    : CardBlock(start), specificConditionRecords(Subblocks<SpecificConditionRecord>::fromLength(start + 5, length)) {}

QString SpecificConditions::className() const { return "SpecificConditions"; }

QString SpecificConditions::title() const { return tr("Specific Conditions"); }

void SpecificConditions::printOn(Reporter& report) const {
    report.writeArray(specificConditionRecords, tr("specificConditionRecords"), true);
}
