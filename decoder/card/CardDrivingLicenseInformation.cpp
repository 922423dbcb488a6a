/*
 * Decodes the issuing authority, nation and number of a driving licence from fixed offsets in a
 * card block. The nation stays a number in the object and is turned into text only when printed.
 */
#include "card/CardDrivingLicenseInformation.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// The authority name takes 36 bytes from offset 5 and is read as a code page string, the nation is
// the byte at 41, and the number is a plain fixed string of 16 bytes from 42.
CardDrivingLicenseInformation::CardDrivingLicenseInformation(const DataPointer& start)
    : CardBlock(start),
      drivingLicenseIssuingAuthorithy(codepageString(start + 5, 36)),
      drivingLicenseIssuingNation(readBigEndianInt1(start + 41)),
      drivingLicenseNumber(fixedString(start + 42, 16)) {}

QString CardDrivingLicenseInformation::className() const { return "CardDrivingLicenseInformation"; }

QString CardDrivingLicenseInformation::title() const { return tr("Driving License Info"); }

void CardDrivingLicenseInformation::printOn(Reporter& report) const {
    report.tagValuePair(tr("drivingLicenseIssuingAuthorithy"), drivingLicenseIssuingAuthorithy);
    report.tagValuePair(tr("drivingLicenseIssuingNation"), formatStrings::nationNumeric(drivingLicenseIssuingNation));
    report.tagValuePair(tr("drivingLicenseNumber"), drivingLicenseNumber);
}
