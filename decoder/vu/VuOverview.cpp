/*
 * Decodes the overview block: a fixed part with two certificates, vehicle and download data, then
 * two counted lists. The second list is found through the end of the first. The derived class
 * picks out the bytes that the signature covers, using the same offsets and the total size.
 */
#include "vu/VuOverview.h"

#include "frame/FieldReaders.h"
#include "frame/FollowingField.h"
#include "frame/Reporter.h"

// After 2 leading bytes come two certificates of 194 bytes each, so the vehicle data starts at 2 +
// 194 + 194 = 390. The lock count is at 493; with one lock of 98 bytes the control count is at 494
// + 98 = 592.
RawVuOverview::RawVuOverview(const DataPointer& start)
    : VuBlock(start),
      memberStateCertificate(start + 2),
      vuCertificate(start + 196),
      vehicleIdentificationNumber(fixedString(start + 390, 17)),
      vehicleRegistrationIdentification(start + 407),
      currentDateTime(start + 422),
      vuDownloadablePeriod(start + 426),
      cardSlotsStatus(readBigEndianInt1(start + 434)),
      downloadingTime(start + 435),
      cardNumber(start + 439),
      companyOrWorkshopName(codepageString(start + 457, 36)),
      vuCompanyLocksRecords(Subblocks<VuCompanyLocksRecord>::fromCount(start + 494, readBigEndianInt1(start + 493))),
      vuControlActivityRecords(Subblocks<VuControlActivityRecord>::fromCount(
          followingField(vuCompanyLocksRecords) + 1, readBigEndianInt1(followingField(vuCompanyLocksRecords)))) {}

// 494 bytes up to the first list, one byte for the second count and 128 after the lists make 623.
int RawVuOverview::size() const { return 623 + vuCompanyLocksRecords.size() + vuControlActivityRecords.size(); }

QString RawVuOverview::className() const { return "RawVuOverview"; }

QString RawVuOverview::title() const { return tr("Overview"); }

void RawVuOverview::printOn(Reporter& report) const {
    report.writeBlock(memberStateCertificate, tr("memberStateCertificate"));
    report.writeBlock(vuCertificate, tr("vuCertificate"));
    report.tagValuePair(tr("vehicleIdentificationNumber"), vehicleIdentificationNumber);
    report.writeBlock(vehicleRegistrationIdentification, tr("vehicleRegistrationIdentification"));
    report.tagValuePair(tr("currentDateTime"), currentDateTime.toString());
    report.tagValuePair(tr("vuDownloadablePeriod"), vuDownloadablePeriod.toString());
    report.tagValuePair(tr("CardSlotsStatus"), cardSlotsStatus);
    report.tagValuePair(tr("downloadingTime"), downloadingTime.toString());
    report.writeBlock(cardNumber, tr("cardNumber"));
    report.tagValuePair(tr("companyOrWorkshopName"), companyOrWorkshopName);
    report.writeArray(vuCompanyLocksRecords, tr("vuCompanyLocksRecords"), true);
    report.writeArray(vuControlActivityRecords, tr("vuControlActivityRecords"), true);
}

// Leaves out the 390 bytes before the vehicle identification and the last 128 bytes, together 518.
// With both lists empty that is 623 - 518 = 105 bytes, including the two counts.
RawData VuOverview::signedData() const { return RawData(start + 390, size() - 518); }
