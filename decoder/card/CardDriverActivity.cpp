/*
 * Turns a card's cyclic store of daily records into a straight run of days and an HTML timesheet.
 * The raw class reads two record pointers and the buffer; unwrapCyclicData() copies the bytes from
 * the oldest record to the end of the newest, joining two pieces when the run passes the buffer's
 * end. The derived class parses daily records from that copy, so the copy has to be made first.
 * Its printOn() lists the days and adds timesheet(), which sums minutes by display type per day
 * and per month.
 */
#include "card/CardDriverActivity.h"

#include <QLocale>

#include "frame/FieldReaders.h"
#include "report/HtmlReporter.h"

// The two pointers take 4 bytes of the body, so the cyclic buffer is the remaining length - 4
// bytes from offset 9.
RawCardDriverActivity::RawCardDriverActivity(const DataPointer& start)
    : CardBlock(start),
      oldestRecord(readBigEndianInt2(start + 5)),
      newestRecord(readBigEndianInt2(start + 7)),
      cyclicData(start + 9, length - 4) {}

QString RawCardDriverActivity::className() const { return "RawCardDriverActivity"; }

QString RawCardDriverActivity::title() const { return tr("Driver Activity Data"); }

void RawCardDriverActivity::printOn(Reporter& report) const {
    report.tagValuePair(tr("oldestRecord"), oldestRecord);
    report.tagValuePair(tr("newestRecord"), newestRecord);
    report.tagValuePair(tr("cyclicData"), cyclicData.toString());
}

// With n = 100, oldest = 80, newest = 10 and a newest record of 20 bytes, the distance is 30 and
// the count 50. That runs past the end, so the result is the last 20 bytes followed by the first
// 30. An empty buffer returns early, since n is a divisor below.
QByteArray RawCardDriverActivity::unwrapCyclicData() const {
    const QByteArray buffer = cyclicData.toByteArray();
    const int n = int(buffer.size());
    if (n == 0) return QByteArray();
    // Pointers from the file may lie outside the buffer: positions wrap.
    const int oldest = oldestRecord % n;
    const int newest = newestRecord % n;
    // The record's length is big-endian at its bytes 2 and 3, and each index wraps because the
    // record itself may straddle the buffer's end. The quint8 casts keep bytes above 127 from
    // counting as negative: 0x01 0x90 gives 400.
    int newestLength = quint8(buffer[(newest + 2) % n]) * 256 + quint8(buffer[(newest + 3) % n]);
    // A shorter stored length, such as 0, would cut the newest record off the copy.
    if (newestLength < 12) newestLength = 12;
    // Adding n before the modulo keeps the distance from going negative; equal pointers give 0, so
    // just the newest record is taken. The cap at n stops an oversized length from copying bytes
    // twice.
    const int count = int(qMin(qint64((newest - oldest + n) % n) + newestLength, qint64(n)));
    if (oldest + count <= n) return buffer.mid(oldest, count);
    return buffer.mid(oldest) + buffer.left(count - (n - oldest));
}

// Bases and members are initialised in declaration order: the raw fields first, then the unwrapped
// copy that needs them, then the records that are read from the copy. Reordering the members in
// the class would break this.
CardDriverActivity::CardDriverActivity(const DataPointer& start)
    : RawCardDriverActivity(start),
      unwrappedData(unwrapCyclicData()),
      cardActivityDailyRecords(
          Subblocks<CardActivityDailyRecord>::fromLength(DataPointer(unwrappedData), int(unwrappedData.size()))) {}

// Replaces the raw dump of the cyclic buffer with the parsed days. timesheet() returns finished
// HTML, which is why it goes through the raw variant of the tag call.
void CardDriverActivity::printOn(Reporter& report) const {
    report.tagValuePair(tr("oldestRecord"), oldestRecord);
    report.tagValuePair(tr("newestRecord"), newestRecord);
    report.writeArray(cardActivityDailyRecords, tr("cardActivityDailyRecords"), true);
    if (cardActivityDailyRecords.numberOfBlocks() > 0) report.tagRawValuePair(tr("Timesheet"), timesheet());
}

namespace {

// Minutes per display type: rest, availability, work, driving, unknown, short break.
struct Totals {
    int minutes[6] = {};

    void add(const Totals& other) {
        for (int i = 0; i < 6; ++i) minutes[i] += other.minutes[i];
    }
    // Fills the columns in the order of tableHead, not of the array: driving, work, rest,
    // availability. Short breaks count as rest, so 480 minutes of rest and 45 of short break show
    // as 525; unknown time (index 4) is not shown. The argument cell is the tag name, td or th.
    QString cells(const char* cell) const {
        return QString("<%5>%1</%5><%5>%2</%5><%5>%3</%5><%5>%4</%5>")
            .arg(timeText(minutes[3]), timeText(minutes[2]), timeText(minutes[0] + minutes[5]), timeText(minutes[1]),
                 QLatin1String(cell));
    }
};

// Leaves the table open; timesheet() closes it after the summary row of the month.
const char tableHead[] =
    "<table><tr><th></th><th>Driving</th><th>Working</th><th>Rest</th><th>Available</th></tr>";

QString summaryRow(const Totals& totals) { return "<tr><th>Summary</th>" + totals.cells("th") + "</tr>"; }

// A free function has no tr(), so the translation context is named explicitly. The month name
// comes from the C locale and is therefore English whatever the user's locale.
QString monthHeading(int month) {
    return HtmlReporter::escape(QCoreApplication::translate("CardDriverActivity", "Timesheet for %1")
                                    .arg(QLocale::c().monthName(month, QLocale::LongFormat)));
}

}  // namespace

// Walks the days once and starts a new table whenever the month differs from that of the day
// before, so it depends on the records being in day order. For 30 January, 31 January and 1
// February it writes two rows and a summary, then a second table with one row and its own summary.
QString CardDriverActivity::timesheet() const {
    const QVector<CardActivityDailyRecord>& days = cardActivityDailyRecords.records;
    if (days.isEmpty()) return QString();
    int month = days.first().activityRecordDate.dateTime.date().month();
    Totals monthTotals;
    QString text = "<ul><li>" + monthHeading(month) + ":" + tableHead;
    for (const CardActivityDailyRecord& day : days) {
        const int dayMonth = day.activityRecordDate.dateTime.date().month();
        // Close the old month before this day is counted, so that its minutes go into the new
        // month's totals.
        if (dayMonth != month) {
            text += summaryRow(monthTotals);
            monthTotals = Totals();
            month = dayMonth;
            text += "</table></li><li>" + monthHeading(month) + ":" + tableHead;
        }
        Totals dayTotals;
        for (const ActivityChangeInfo& word : day.activityChangeInfos.records) {
            // The display type is used as an array index, so values outside 0 to 5 are dropped.
            if (word.displayType >= 0 && word.displayType < 6) dayTotals.minutes[word.displayType] += word.duration;
        }
        text += "<tr><td>" + HtmlReporter::escape(day.activityRecordDate.toString()) + "</td>" + dayTotals.cells("td") +
                "</tr>";
        monthTotals.add(dayTotals);
    }
    // The last month has no later day to trigger its summary, so it is closed here.
    text += summaryRow(monthTotals) + "</table></li></ul>";
    return text;
}
