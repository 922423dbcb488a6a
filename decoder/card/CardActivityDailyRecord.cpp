/*
 * Decodes one day of a driver card's activity data. The raw base class reads the fixed header; the
 * derived class uses the length found there to cut out the activity changes, gives them durations,
 * and prints them as a list and, where the report allows it, as a graph.
 */
#include "card/CardActivityDailyRecord.h"

#include <QDebug>

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "report/SvgDayGraph.h"

namespace {

// 12 header bytes and one word per minute of the day.
const int maximumRecordLength = 12 + 1440 * 2;

}  // namespace

RawCardActivityDailyRecord::RawCardActivityDailyRecord(const DataPointer& start)
    : DataType(start),
      activityRecordPreviousLength(readBigEndianInt2(start)),
      activityRecordLength(readBigEndianInt2(start + 2)),
      activityRecordDate(start + 4),
      activityPresenceCounter(start.bytes(8, 2)),
      activityDayDistance(readBigEndianInt2(start + 10)) {}

int RawCardActivityDailyRecord::size() const { return 12; }

QString RawCardActivityDailyRecord::className() const { return "RawCardActivityDailyRecord"; }

QString RawCardActivityDailyRecord::title() const {
    return tr("Activities on %1").arg(activityRecordDate.toString());
}

void RawCardActivityDailyRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("activityRecordPreviousLength"), QString("%1 Bytes").arg(activityRecordPreviousLength));
    report.tagValuePair(tr("activityRecordLength"), QString("%1 Bytes").arg(activityRecordLength));
    report.tagValuePair(tr("activityRecordDate"), activityRecordDate.toString());
    // QByteArray holds char, which may be signed; the cast keeps bytes from 0x80 up from turning
    // negative.
    report.tagValuePair(tr("activityPresenceCounter"),
                        hexByte(quint8(activityPresenceCounter[0])) + hexByte(quint8(activityPresenceCounter[1])));
    report.tagValuePair(tr("activityDayDistance"), QString("%1 km").arg(activityDayDistance));
}

// The stored length counts the header too: 20 leaves 8 bytes, which is four two-byte words.
CardActivityDailyRecord::CardActivityDailyRecord(const DataPointer& start)
    : RawCardActivityDailyRecord(start),
      activityChangeInfos(Subblocks<ActivityChangeInfo>::fromLength(start + 12, activityRecordLength - 12)) {
    // Must come before printing, since the graph draws each word with its duration.
    assignDurations(activityChangeInfos, false);
}

int CardActivityDailyRecord::size() const {
    // A length below the header's still gives 12, so a caller stepping by size() moves forward
    // even on a stored 0.
    if (activityRecordLength < 12) {
        qDebug() << "Size to small in CardActivityDailyRecord";
        return 12;
    }
    // The limit is 2892 bytes; a longer record is only logged and its length returned unchanged.
    if (activityRecordLength > maximumRecordLength)
        qDebug() << "Size of CardActivityDailyRecord excessive:" << activityRecordLength;
    return activityRecordLength;
}

QString CardActivityDailyRecord::title() const { return RawCardActivityDailyRecord::title(); }

void CardActivityDailyRecord::printOn(Reporter& report) const {
    RawCardActivityDailyRecord::printOn(report);
    if (report.allowSvg()) {
        SvgDayActivity graph;
        for (const ActivityChangeInfo& word : activityChangeInfos.records)
            graph.add(word.minute, word.duration, float(word.heightFactor()), word.colour(), word.toString());
        report.tagRawValuePair(tr("Visualization"), graph.render());
    }
    report.writeArray(activityChangeInfos, tr("activityChangeInfos"), false);
}
