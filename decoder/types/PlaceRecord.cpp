/*
 * Decodes a ten-byte place record: time of entry, entry type, country, region and odometer
 * reading. toString gives a one-line summary, while printOn lists the fields one by one, with
 * codes turned into names by formatStrings.
 */
#include "types/PlaceRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// The time takes bytes 0 to 3, the three codes one byte each, and the odometer the last three, 7
// to 9. These offsets and size must change together.
PlaceRecord::PlaceRecord(const DataPointer& start)
    : DataType(start),
      entryTime(start),
      entryTypeDailyWorkPeriod(readBigEndianInt1(start + 4)),
      dailyWorkPeriodCountry(readBigEndianInt1(start + 5)),
      dailyWorkPeriodRegion(readBigEndianInt1(start + 6)),
      vehicleOdometerValue(readBigEndianInt3(start + 7)) {}

int PlaceRecord::size() const { return 10; }

QString PlaceRecord::className() const { return "PlaceRecord"; }

QString PlaceRecord::toString() const {
    // Region 0 is left out of the summary along with its comma, though printOn still lists it.
    const QString region =
        dailyWorkPeriodRegion == 0 ? QString() : ", " + formatStrings::regionNumeric(dailyWorkPeriodRegion);
    return QString("%1%2 - %3 - %4 km")
        .arg(formatStrings::nationNumeric(dailyWorkPeriodCountry), region, entryTime.toString(),
             QString::number(vehicleOdometerValue));
}

void PlaceRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("entryTime"), entryTime.toString());
    report.tagValuePair(tr("entryTypeDailyWorkPeriod"), formatStrings::entryTypeDailyWorkPeriod(entryTypeDailyWorkPeriod));
    report.tagValuePair(tr("dailyWorkPeriodCountry"), formatStrings::nationNumeric(dailyWorkPeriodCountry));
    report.tagValuePair(tr("dailyWorkPeriodRegion"), formatStrings::regionNumeric(dailyWorkPeriodRegion));
    report.tagValuePair(tr("vehicleOdometerValue"), QString("%1 km").arg(vehicleOdometerValue));
}
