/*
 * Checks how a driver card's daily records are taken out of a cyclic buffer, split into days and
 * summed into monthly timesheets. Tests build days with simpleDay or dailyRecord, lay them into a
 * buffer with cyclicActivity or by hand, and hand the result to decode, which wraps it as block
 * 0x0504. The data starts with the offsets of the oldest and the newest record, and the unwrapped
 * bytes run from the first to the end of the second. Other tests feed offsets, lengths and zeros
 * that do not fit, to show that reading stays inside the buffer.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "card/CardDriverActivity.h"
#include "file/ESMFile.h"

using namespace fixture;

namespace {

// A record with a rest from midnight, driving and a rest to the end of the day.
QByteArray simpleDay(quint32 date, int driveFrom, int driveTo) {
    // Three words after a 12-byte header make a record of 18 bytes. Activity 0 is rest and 3 is
    // driving, and each word holds the minute at which its activity starts.
    return dailyRecord(0, date, 0x0001, 100,
                       {activityWord(0, 0, 0, 0, 0), activityWord(0, 0, 0, 3, driveFrom), activityWord(0, 0, 0, 0, driveTo)});
}

CardDriverActivity decode(const QByteArray& data) {
    // Being static, the bytes outlive the call, as the returned block needs. The next call
    // replaces them, so the tests work on one decoded block at a time.
    static QByteArray keep;  // the block's cursor shares these bytes
    keep = cardBlock(0x0504, data);
    return CardDriverActivity(DataPointer(keep));
}

QStringList dates(const CardDriverActivity& block) {
    QStringList out;
    for (const auto& day : block.cardActivityDailyRecords.records) out << day.activityRecordDate.toString();
    return out;
}

}  // namespace

TEST(CardDriverActivity, UnwrapsTheCyclicBufferInDayOrder) {
    const QByteArray d1 = simpleDay(utc(2024, 5, 6), 360, 600);
    const QByteArray d2 = simpleDay(utc(2024, 5, 7), 420, 660);
    const QByteArray d3 = simpleDay(utc(2024, 5, 8), 480, 720);
    // Three records of 18 bytes take 54 bytes, so the smallest buffer below is filled exactly and
    // the newest record ends on its last byte.
    struct Case {
        const char* what;
        int bufferSize;
        int first;
    } cases[] = {
        {"unwrapped", 200, 10},
        {"newest record wraps round the end", 60, 10},  // d3 starts at 46 and ends at position 9
        {"newest before oldest", 60, 40},               // d1 wraps, d2 and d3 follow at the start
        {"newest ends on the last byte", 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardDriverActivity block = decode(cyclicActivity(c.bufferSize, c.first, {d1, d2, d3}));
        // Neither the start position nor the wrap may leave a trace: each layout has to give the
        // same bytes.
        EXPECT_EQ(block.unwrappedData, d1 + d2 + d3);
        EXPECT_EQ(dates(block), QStringList({"Mon May 6 2024", "Tue May 7 2024", "Wed May 8 2024"}));
        ASSERT_EQ(block.cardActivityDailyRecords.numberOfBlocks(), 3);
        EXPECT_EQ(block.cardActivityDailyRecords[2].activityChangeInfos[1].minute, 480);
        // The last word starts at minute 720 and lasts until midnight: 1440 - 720 = 720 minutes.
        EXPECT_EQ(block.cardActivityDailyRecords[2].activityChangeInfos[2].duration, 720);
    }
}

TEST(CardDriverActivity, OldestEqualToNewestReadsTheNewestRecordAlone) {
    const QByteArray day = simpleDay(utc(2024, 5, 6), 360, 600);
    const CardDriverActivity block = decode(cyclicActivity(100, 30, {day}));
    EXPECT_EQ(block.oldestRecord, 30);
    EXPECT_EQ(block.newestRecord, 30);
    // Equal offsets mean one record, neither an empty buffer nor a full turn round it.
    EXPECT_EQ(block.unwrappedData, day);
    RecordingReporter report;
    report << block;
    EXPECT_EQ(report.value("Timesheet").count("<tr><td>"), 1);
    EXPECT_EQ(report.value("Timesheet").count("<tr><th>Summary</th>"), 1);
}

TEST(CardDriverActivity, HostilePointersAndEmptyBuffersStayInside) {
    // Pointers beyond the buffer wrap; a buffer of 0 bytes (or a length below 4) has no days.
    const QByteArray day = simpleDay(utc(2024, 5, 6), 360, 600);
    QByteArray data = cyclicActivity(100, 0, {day});
    // The offsets become 65535 for the oldest and 65534 for the newest record, in a buffer of 100
    // bytes. Only the upper limit of the result is checked, not its content.
    data[0] = char(0xFF), data[1] = char(0xFF), data[2] = char(0xFF), data[3] = char(0xFE);
    EXPECT_LE(decode(data).unwrappedData.size(), 100);
    EXPECT_EQ(decode(ByteBuilder().u16(0).u16(0)).cardActivityDailyRecords.numberOfBlocks(), 0);
    // Two bytes hold the first offset but not the second, so nothing can be unwrapped.
    EXPECT_EQ(decode(ByteBuilder().u16(7)).unwrappedData.size(), 0);
    // A newest record longer than the buffer takes the buffer once, never more.
    EXPECT_EQ(decode(ByteBuilder().u16(0).u16(0).u16(0).u16(5000).fill(40, 1)).unwrappedData.size(), 44);
}

TEST(CardDriverActivity, OddRecordLengthReadsAWordIntoTheNextRecord) {
    // The cut leaves 14 bytes, header and first word, and the byte appended below brings the
    // record to the 15 it claims. Byte 3 is the low half of the length.
    QByteArray first = simpleDay(utc(2024, 5, 6), 360, 600).left(12 + 2);  // one word
    first[3] = char(15);                                                     // claims 15 bytes
    first.append(char(0x18));                                                // half of a second word
    const QByteArray second = simpleDay(utc(2024, 5, 7), 420, 660);
    QByteArray buffer = first + second;
    // The newest record starts at 15, directly behind the 15 claimed bytes.
    const QByteArray data = ByteBuilder().u16(0).u16(15).raw(buffer);
    const CardDriverActivity block = decode(data);
    ASSERT_EQ(block.cardActivityDailyRecords.numberOfBlocks(), 2);
    const auto& words = block.cardActivityDailyRecords[0].activityChangeInfos;
    ASSERT_EQ(words.numberOfBlocks(), 2);
    EXPECT_EQ(words[1].start.offset, 14);  // the second word takes the next record's first byte
    // Reading across the border does not move the next record. It starts where the claimed length
    // puts it, so byte 15 is used by both.
    EXPECT_EQ(block.cardActivityDailyRecords[1].start.offset, 15);
    EXPECT_EQ(block.cardActivityDailyRecords[1].activityRecordDate.toString(), "Tue May 7 2024");
}

namespace {

// The Qt message handler is a plain function pointer that can carry no state, so the texts are
// collected in this list.
QStringList debugLines;
void keepDebug(QtMsgType, const QMessageLogContext&, const QString& text) { debugLines << text; }

}  // namespace

TEST(CardDriverActivity, ZeroStretchesAreDroppedAndTooShortRecordsTakeTwelveBytes) {
    const QByteArray day = simpleDay(utc(2024, 5, 6), 360, 600);
    // The oldest offset points at 36 zero bytes and the newest at the real day behind them. A zero
    // length is below the 12-byte header, so each step takes 12 bytes: 36 / 12 = 3 steps, and at
    // least three messages.
    const QByteArray data = ByteBuilder().u16(0).u16(36).fill(36, 0).raw(day);
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
    const CardDriverActivity block = decode(data);
    // Restored before the assertions, since a failed ASSERT returns at once and would leave the
    // handler in place.
    qInstallMessageHandler(previous);
    EXPECT_GE(debugLines.count("Size to small in CardActivityDailyRecord"), 3);
    ASSERT_EQ(block.cardActivityDailyRecords.numberOfBlocks(), 1);
    // Dropped stretches still count in the size of the array: 36 + 18 = 54 bytes.
    EXPECT_EQ(block.cardActivityDailyRecords.size(), 36 + day.size());
    EXPECT_EQ(block.cardActivityDailyRecords[0].activityRecordDate.toString(), "Mon May 6 2024");
}

TEST(CardDriverActivity, RecordRunningPastTheDataKeepsOnlyWordsInside) {
    QByteArray day = simpleDay(utc(2024, 5, 6), 360, 600);
    day[3] = char(200);  // claims far more words than the buffer holds
    const CardDriverActivity block = decode(ByteBuilder().u16(0).u16(0).raw(day));
    ASSERT_EQ(block.cardActivityDailyRecords.numberOfBlocks(), 1);
    // 200 bytes would hold (200 - 12) / 2 = 94 words, but the data ends after three.
    EXPECT_EQ(block.cardActivityDailyRecords[0].activityChangeInfos.numberOfBlocks(), 3);
}

TEST(CardDriverActivity, TimesheetSplitsByMonthNumber) {
    const QByteArray data = cyclicActivity(400, 0,
                                           {simpleDay(utc(2026, 3, 30), 360, 600), simpleDay(utc(2026, 3, 31), 360, 480),
                                            simpleDay(utc(2026, 4, 1), 0, 60)});
    const QString sheet = decode(data).timesheet();
    const QString head = "<table><tr><th></th><th>Driving</th><th>Working</th><th>Rest</th><th>Available</th></tr>";
    // Driving from minute 360 to 600 is 240 minutes, or 4:00, and the other 1200 are 20:00 of
    // rest. March sums to 20:00 + 22:00 = 42:00. On 1 April the first rest counts 24:00 and the
    // one from minute 60 on 23:00, which gives 47:00.
    EXPECT_EQ(sheet, "<ul><li>Timesheet for March:" + head +
                         "<tr><td>Mon Mar 30 2026</td><td>4:00</td><td>0:00</td><td>20:00</td><td>0:00</td></tr>"
                         "<tr><td>Tue Mar 31 2026</td><td>2:00</td><td>0:00</td><td>22:00</td><td>0:00</td></tr>"
                         "<tr><th>Summary</th><th>6:00</th><th>0:00</th><th>42:00</th><th>0:00</th></tr>"
                         "</table></li><li>Timesheet for April:" +
                         head +
                         // the word at minute 0 starts a new run, so the rest before it lasts the whole day
                         "<tr><td>Wed Apr 1 2026</td><td>1:00</td><td>0:00</td><td>47:00</td><td>0:00</td></tr>"
                         "<tr><th>Summary</th><th>1:00</th><th>0:00</th><th>47:00</th><th>0:00</th></tr>"
                         "</table></li></ul>");
    // Only the month number counts: January after January stays in one table.
    const QString years =
        decode(cyclicActivity(200, 0, {simpleDay(utc(2025, 1, 10), 60, 120), simpleDay(utc(2026, 1, 10), 60, 120)}))
            .timesheet();
    EXPECT_EQ(years.count("<table>"), 1);
    EXPECT_EQ(years.count("<tr><td>"), 2);
}

TEST(CardDriverActivity, UnknownAndShortBreakTimeInTheTimesheet) {
    // Work to 08:00, a short break, then the card is out with nothing entered.
    const QByteArray day = dailyRecord(0, utc(2024, 5, 6), 0x0123, 50,
                                       {activityWord(0, 0, 0, 2, 0), activityWord(0, 0, 0, 0, 480),
                                        activityWord(0, 0, 0, 1, 490), activityWord(0, 0, 1, 0, 600)});
    // Work until minute 480 is 8:00 and the break until 490 is 0:10 of rest. Activity 1 until 600
    // is 110 minutes, or 1:50 available. The last 840 minutes have the absent bit set and enter no
    // column, so the row sums to 10:00 and not to 24:00.
    const QString sheet = decode(cyclicActivity(100, 0, {day})).timesheet();
    EXPECT_TRUE(sheet.contains("<tr><td>Mon May 6 2024</td><td>0:00</td><td>8:00</td><td>0:10</td><td>1:50</td></tr>"))
        << sheet.toStdString();
}

TEST(CardDriverActivity, ReportsDaysWithGraphsAndHiddenWordLists) {
    const QByteArray day = dailyRecord(0, utc(2024, 5, 6), 0x0123, 321,
                                       {activityWord(0, 0, 0, 0, 0), activityWord(0, 0, 0, 3, 420)});
    RecordingReporter report;
    report << decode(cyclicActivity(100, 0, {day}));
    EXPECT_EQ(report.value("oldestRecord"), "0");
    // The 12-byte header and two words of 2 bytes.
    EXPECT_EQ(report.value("activityRecordLength"), "16 Bytes");
    // All four digits are kept here, the leading zero included.
    EXPECT_EQ(report.value("activityPresenceCounter"), "0123");
    EXPECT_EQ(report.value("activityDayDistance"), "321 km");
    EXPECT_TRUE(report.value("Visualization").startsWith("raw \n<svg"));
    // One minute is one unit wide: driving starts at 420 and fills the remaining 1440 - 420 =
    // 1020.
    EXPECT_TRUE(report.value("Visualization").contains("<rect x='420' fill='green' width='1020' height='80'>"));
    EXPECT_TRUE(report.lines.contains("    [Activities on Mon May 6 2024] "));
    EXPECT_TRUE(report.lines.contains("array cardActivityDailyRecords 1"));
    EXPECT_TRUE(report.lines.contains("    array activityChangeInfos 2 hidden"));
    EXPECT_TRUE(report.value("Timesheet").startsWith("raw <ul><li>Timesheet for May:"));

    RecordingReporter empty;
    empty << decode(ByteBuilder().u16(0).u16(0).fill(24, 0));
    EXPECT_TRUE(empty.lines.contains("array cardActivityDailyRecords 0"));
    // A null string shows that no Timesheet line was written at all: the 24 zero bytes give no day
    // to sum up.
    EXPECT_TRUE(empty.value("Timesheet").isNull());
}

TEST(CardDriverActivity, TimesheetIgnoresTheProcessLocale) {
    const QLocale previous;
    // The default locale is process-wide, so German is set for this one call and the former locale
    // is back before the checks. Month and day names have to stay English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString sheet = decode(cyclicActivity(100, 0, {simpleDay(utc(2026, 3, 30), 360, 600)})).timesheet();
    QLocale::setDefault(previous);
    EXPECT_TRUE(sheet.startsWith("<ul><li>Timesheet for March:")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("<tr><td>Mon Mar 30 2026</td><td>4:00</td>")) << sheet.toStdString();
}
