/*
 * Feeds hand-made bytes to the small value types and checks the text they give, with emphasis on
 * undefined, reversed and out-of-range values. Most tests construct a value from a DataPointer,
 * then compare toString() or the lines that printOn() sends to a recording reporter. Two pieces of
 * process-wide state are involved: Qt's default locale and the map from card numbers to holder
 * names. Tests that change them depend on the order of their steps.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "ByteBuilder.h"
#include "RecordingReporter.h"
#include "frame/RawData.h"
#include "types/BcdDate.h"
#include "types/BcdMonthYear.h"
#include "types/DateTexts.h"
#include "types/ExtendedSerialNumber.h"
#include "types/FullCardNumber.h"
#include "types/Name.h"
#include "types/TimeReal.h"
#include "types/Timespan.h"
#include "types/VehicleRegistration.h"

using fixture::utc;

namespace {

QByteArray u32(quint32 v) { return ByteBuilder().u32(v); }
QByteArray span(quint32 begin, quint32 end) { return ByteBuilder().u32(begin).u32(end); }
QString realTimeText(quint32 v) { return TimeReal(DataPointer(u32(v))).toString(); }
QString spanText(quint32 begin, quint32 end) { return Timespan(DataPointer(span(begin, end))).toString(); }

}  // namespace

TEST(ValueTypes, DateTextsIgnoreTheProcessLocale) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(86401, Qt::UTC);
    // Under a German default, texts built with that locale would have German day and month names;
    // the expected ones stay English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(textDateTime(t), "Fri Jan 2 00:00:01 1970 GMT");
    EXPECT_EQ(textDate(t.date()), "Fri Jan 2 1970");
    EXPECT_EQ(textTime(t.time()), "00:00:01");
    // The default applies to the whole process, so it is set back before later tests run.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(textDateTime(t), t.toString(Qt::TextDate));
}

TEST(ValueTypes, TimeReal) {
    // Both 0 and 0xFFFFFFFF stand for no time. A value exactly at midnight, like 86400, is shown
    // as a date without clock time.
    EXPECT_EQ(realTimeText(0), "undefined");
    EXPECT_EQ(realTimeText(0xFFFFFFFF), "undefined");
    EXPECT_EQ(realTimeText(86400), "Fri Jan 2 1970");
    EXPECT_EQ(realTimeText(86401), "Fri Jan 2 00:00:01 1970 GMT");
    EXPECT_FALSE(TimeReal(DataPointer(u32(0xFFFFFFFF))).defined);
    // Far beyond 2038: the value is unsigned.
    EXPECT_EQ(TimeReal(DataPointer(u32(0xFFFFFFFE))).dateTime.date().year(), 2106);
}

TEST(ValueTypes, Timespan) {
    const quint32 ten = utc(2024, 5, 6, 10, 0, 0);
    // Either marker works at either end; with both ends undefined, a single word replaces the
    // sentence.
    EXPECT_EQ(spanText(0, 0xFFFFFFFF), "undefined");
    EXPECT_EQ(spanText(ten, 0), "From Mon May 6 10:00:00 2024 GMT on, end undefined");
    EXPECT_EQ(spanText(0, ten), "From undefined time until Mon May 6 10:00:00 2024 GMT");
    EXPECT_EQ(spanText(ten, ten), "Mon May 6 10:00:00 2024 GMT");
    // When both ends fall on one day the date is written once, followed by the clock times and the
    // difference.
    EXPECT_EQ(spanText(ten, utc(2024, 5, 6, 12, 30, 15)), "On Mon May 6 2024, from 10:00:00 to 12:30:15 (2:30:15)");
    // Exactly 86400 seconds still reads 24:00:00. The day count appears only beyond that: 90061 =
    // 86400+3661 becomes 1 day and 1:01:01.
    EXPECT_EQ(spanText(ten, ten + 86400), "From Mon May 6 10:00:00 2024 GMT to Tue May 7 10:00:00 2024 GMT (24:00:00)");
    EXPECT_EQ(spanText(ten, ten + 90061),
              "From Mon May 6 10:00:00 2024 GMT to Tue May 7 11:01:01 2024 GMT (1 days 1:01:01)");
    // An end before the begin: one sign and the absolute duration.
    EXPECT_EQ(spanText(ten, ten - 3725), "On Mon May 6 2024, from 10:00:00 to 08:57:55 (-1:02:05)");
    // The sign stands before the day count only, so the hours are those of the absolute value.
    EXPECT_EQ(spanText(ten, ten - 90061),
              "From Mon May 6 10:00:00 2024 GMT to Sun May 5 08:58:59 2024 GMT (-1 days 1:01:01)");
}

TEST(ValueTypes, BcdTypes) {
    // Each half byte is one decimal digit, so 0x19 0x75 reads as the year 1975.
    const BcdDate date(DataPointer(QByteArray("\x19\x75\x03\x21", 4)));
    EXPECT_EQ(date.toString(), "1975-03-21");
    RecordingReporter report;
    date.printOn(report);
    EXPECT_EQ(report.value("encodedDate"), "19 75 03 21 ");
    // Half bytes above 9 are not rejected but printed as lower-case hex digits.
    EXPECT_EQ(BcdDate(DataPointer(QByteArray("\x20\x1A\x13\xFF", 4))).toString(), "201a-13-ff");
    // The month is stored first, then a two-digit year that is printed with 20 in front.
    EXPECT_EQ(BcdMonthYear(DataPointer(QByteArray("\x05\x07", 2))).toString(), "2007-05");
}

TEST(ValueTypes, ExtendedSerialNumber) {
    // The serial number is chosen above the signed 32-bit range; it must print as 4294967294, not
    // -2.
    const ExtendedSerialNumber serial(DataPointer(fixture::extendedSerialNumber(0xFFFFFFFE, 0x05, 0x07, 0x06, 0xA2)));
    EXPECT_EQ(serial.toString(), "4294967294 (2007-05) Vehicle Unit, Stoneridge Electronics AB");
    RecordingReporter report;
    report.writeBlock(serial, "serial");
    EXPECT_EQ(report.lines, QStringList({"  [serial] " + serial.toString(), "  serialNumber: 4294967294",
                                         "    [date] 2007-05", "    encodedDate: 05 07 ",
                                         "  equipmentType: Vehicle Unit",
                                         "  manufacturerCode: Stoneridge Electronics AB"}));
}

TEST(ValueTypes, CardNumbersAndHolders) {
    const QByteArray bytes = fixture::fullCardNumber(0x01, 0x0D, "DF0000001234560A");
    // This has to come before the registration below, since the same bytes then give a longer
    // text.
    EXPECT_EQ(FullCardNumber(DataPointer(bytes)).toString(), "DF0000001234560A (Germany, Driver Card)");
    registerHolderName("DF0000001234560A", "Mustermann, Erika");
    EXPECT_EQ(FullCardNumber(DataPointer(bytes)).toString(),
              "DF0000001234560A (Germany, Driver Card), card holder: Mustermann, Erika");
    // An empty number never shows a holder, even if one was stored for it.
    registerHolderName("", "Filler, Record");
    EXPECT_FALSE(holderNameMap().contains(""));
    // registerHolderName refuses the empty number, so the entry is put into the map directly to
    // check that toString() ignores it too. It is removed again below because the map outlives the
    // test.
    holderNameMap().insert("", "Filler, Record");
    EXPECT_EQ(FullCardNumber(DataPointer(fixture::fullCardNumber(0, 0, ""))).toString(), "");
    holderNameMap().remove("");
    RecordingReporter report;
    FullCardNumber(DataPointer(bytes)).printOn(report);
    EXPECT_EQ(report.lines, QStringList({"cardType: Driver Card", "cardIssuingMemberState: Germany",
                                         "cardNumber: DF0000001234560A"}));
    EXPECT_EQ(FullCardNumber(DataPointer(bytes)).className(), "RawFullCardNumber");
}

TEST(ValueTypes, NameAndRegistration) {
    // The separator stays even when the first name is empty.
    EXPECT_EQ(Name(DataPointer(fixture::name("Mustermann", ""))).toString(), "Mustermann, ");
    EXPECT_EQ(Name(DataPointer(fixture::name("Mustermann", "Erika Maria"))).toString(), "Mustermann, Erika Maria");
    const VehicleRegistration reg(DataPointer(fixture::vehicleRegistration(0x06, "1-ABC-123")));
    EXPECT_EQ(reg.toString(), "1-ABC-123 (Belgium)");
    EXPECT_EQ(reg.size(), 15);
}

TEST(ValueTypes, RawData) {
    // Data made up of zero bytes is summed up by its length; empty data counts as such and reports
    // 0.
    EXPECT_EQ(RawData(QByteArray(3, '\0')).toString(), "All 3 Byte are zeroed.");
    EXPECT_EQ(RawData(QByteArray()).toString(), "All 0 Byte are zeroed.");
    EXPECT_EQ(RawData(QByteArray("\x0A", 1)).toString(), "0a ");
    // The explicit length keeps the zero byte, which would otherwise end the literal.
    EXPECT_EQ(RawData(QByteArray("\x01\x00", 2)).toString(), "01 00 ");
    // Past the end of the data the bytes read as zero; a negative length is none.
    const QByteArray two("\xAB\xCD", 2);
    // Starting at offset 1, only 0xCD is left, and the two missing bytes are filled with zero.
    EXPECT_EQ(RawData(DataPointer(two, 1), 3).toString(), "cd 00 00 ");
    EXPECT_EQ(RawData(DataPointer(two, 0), -5).size(), 0);
    RecordingReporter report;
    RawData(two).printOn(report);
    EXPECT_EQ(report.lines, QStringList({"Raw data(hex encoded): ab cd "}));
}
