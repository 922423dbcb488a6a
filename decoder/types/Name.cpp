/*
 * Decodes a 72-byte name as two 36-byte fields, surname first, each read by codepageString. The
 * comma in toString stays even when one part is empty.
 */
#include "types/Name.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

Name::Name(const DataPointer& start)
    : DataType(start), surname(codepageString(start, 36)), firstNames(codepageString(start + 36, 36)) {}

int Name::size() const { return 72; }

QString Name::className() const { return "Name"; }

QString Name::toString() const { return surname + ", " + firstNames; }

void Name::printOn(Reporter& report) const {
    report.tagValuePair(tr("surname"), surname);
    report.tagValuePair(tr("firstNames"), firstNames);
}
