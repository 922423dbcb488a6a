/*
 * Reads one day of vehicle-unit activity and prints it raw or prepared. After the first array
 * there are no fixed offsets: each further count and array is found from the end of the array
 * before it. VuActivities assigns durations to the activity words once they are read, and its
 * output adds a driver line and, where the report allows it, a graph per slot.
 */
#include "vu/VuActivities.h"

#include "frame/FieldReaders.h"
#include "frame/FollowingField.h"
#include "frame/Reporter.h"
#include "report/SvgDayGraph.h"
#include "types/DateTexts.h"

// Initializers run in the order the class declares its members, and each array's position depends
// on the one before, so the declarations must keep the stored order. The first count is at 9 and
// its records at 11. The place count is one byte wide, the other three are two.
RawVuActivities::RawVuActivities(const DataPointer& start)
    : VuBlock(start),
      timeReal(start + 2),
      odometerValueMidnight(readBigEndianInt3(start + 6)),
      vuCardIWRecords(Subblocks<VuCardIWRecord>::fromCount(start + 11, readBigEndianInt2(start + 9))),
      activityChangeInfos(Subblocks<ActivityChangeInfo>::fromCount(followingField(vuCardIWRecords) + 2,
                                                                   readBigEndianInt2(followingField(vuCardIWRecords)))),
      vuPlaceDailyWorkPeriodRecords(Subblocks<VuPlaceDailyWorkPeriodRecord>::fromCount(
          followingField(activityChangeInfos) + 1, readBigEndianInt1(followingField(activityChangeInfos)))),
      specificConditionRecords(Subblocks<SpecificConditionRecord>::fromCount(
          followingField(vuPlaceDailyWorkPeriodRecords) + 2, readBigEndianInt2(followingField(vuPlaceDailyWorkPeriodRecords)))) {}

// Head 2, time 4, odometer 3 and counts 2 + 2 + 1 + 2 make 16 of the 144 fixed bytes; the other
// 128 lie outside the fields read here.
int RawVuActivities::size() const {
    return 144 + vuCardIWRecords.size() + activityChangeInfos.size() + vuPlaceDailyWorkPeriodRecords.size() +
           specificConditionRecords.size();
}

QString RawVuActivities::className() const { return "RawVuActivities"; }

QString RawVuActivities::title() const { return tr("Activities on %1").arg(timeReal.toString()); }

void RawVuActivities::printOn(Reporter& report) const {
    report.tagValuePair(tr("timeReal"), timeReal.toString());
    report.tagValuePair(tr("odometerValueMidnight"), QString("%1 km").arg(odometerValueMidnight));
    report.writeArray(vuCardIWRecords, tr("vuCardIWRecords"), true);
    report.writeArray(activityChangeInfos, tr("activityChangeInfos"), true);
    report.writeArray(vuPlaceDailyWorkPeriodRecords, tr("vuPlaceDailyWorkPeriodRecords"), true);
    report.writeArray(specificConditionRecords, tr("specificConditionRecords"), true);
}

// Has to follow the base constructor, which fills the array, and precede printing, which passes
// word.duration to the graph.
VuActivities::VuActivities(const DataPointer& start) : RawVuActivities(start) {
    assignDurations(activityChangeInfos, true);
}

// Shows the date alone even if the stored time is not midnight.
QString VuActivities::title() const { return tr("Activities on %1").arg(textDate(timeReal.dateTime.date())); }

QString VuActivities::drivers() const {
    const QDate day = timeReal.dateTime.date();
    QString line;
    for (const VuCardIWRecord& card : vuCardIWRecords.records) {
        if (!line.isEmpty()) line += ", ";
        // Bare times are shown only if both ends fall on the block's day; otherwise both get their
        // full text. An unset withdrawal of 0xFFFFFFFF counts as a date in 2106, so on an ordinary
        // day it takes the second path and reads "undefined".
        const bool sameDay = card.cardInsertionTime.dateTime.date() == day && card.cardWithdrawalTime.dateTime.date() == day;
        const QString in = sameDay ? textTime(card.cardInsertionTime.dateTime.time()) : card.cardInsertionTime.toString();
        const QString out = sameDay ? textTime(card.cardWithdrawalTime.dateTime.time()) : card.cardWithdrawalTime.toString();
        line += tr("%1 (%2 to %3)").arg(card.cardHolderName.toString(), in, out);
    }
    return line;
}

void VuActivities::printOn(Reporter& report) const {
    report.tagValuePair(tr("timeReal"), timeReal.toString());
    report.tagValuePair(tr("odometerValueMidnight"), QString("%1 km").arg(odometerValueMidnight));
    const QString line = drivers();
    if (!line.isEmpty()) report.tagValuePair(tr("Drivers"), line);
    report.writeArray(vuCardIWRecords, tr("vuCardIWRecords"), false);
    if (report.allowSvg()) {
        for (int slot = 0; slot < 2; ++slot) {
            SvgDayActivity graph;
            int words = 0;
            for (const ActivityChangeInfo& word : activityChangeInfos.records) {
                if (word.slot != slot) continue;
                graph.add(word.minute, word.duration, float(word.heightFactor()), word.colour(), word.toString());
                ++words;
            }
            // A slot with fewer than two words has no change to draw and gets no graph.
            if (words > 1) report.tagRawValuePair(slot == 0 ? tr("Activities Driver") : tr("Activities Codriver"), graph.render());
        }
    }
    report.writeArray(activityChangeInfos, tr("activityChangeInfos"), false);
    report.writeArray(vuPlaceDailyWorkPeriodRecords, tr("vuPlaceDailyWorkPeriodRecords"), false);
    report.writeArray(specificConditionRecords, tr("specificConditionRecords"), false);
}
