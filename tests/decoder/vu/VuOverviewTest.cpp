/*
 * Builds vehicle unit overviews and checks their size, the part the signature covers, the printed
 * values and the title a file takes from them. The company locks and the control activities are
 * two counted lists in a row at the end of the signed part. A record more in either moves the
 * signature, and a lock also moves the count of the controls. The last test puts two overviews in
 * one file to see which of them names it.
 */
#include <gtest/gtest.h>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "vu/VuOverview.h"

using namespace fixture;

TEST(VuOverview, SizeSignedDataAndEmptyLists) {
    const QByteArray bytes = vuOverview(VuOverviewData());
    const VuOverview overview{DataPointer(bytes)};
    EXPECT_EQ(overview.size(), 623);
    EXPECT_EQ(overview.size(), bytes.size());
    // The signed part does not begin at the start of the block but at 390, and it ends where the
    // signature begins: 390 + 105 = 495 = 623 - 128.
    EXPECT_EQ(overview.signedData().start.offset, 390);
    EXPECT_EQ(overview.signedData().length, 105);
    EXPECT_EQ(overview.signature().start.offset, 623 - 128);
    EXPECT_EQ(overview.title(), "Overview");
    // The reported class name differs from the C++ type, which matters to code that compares
    // names.
    EXPECT_EQ(overview.className(), "RawVuOverview");
    RecordingReporter report;
    overview.printOn(report);
    EXPECT_TRUE(report.lines.contains("array vuCompanyLocksRecords 0"));
    EXPECT_TRUE(report.lines.contains("array vuControlActivityRecords 0"));
}

TEST(VuOverview, ListsAreFoundByTheirCounts) {
    VuOverviewData data;
    const QByteArray card = fullCardNumber(0x03, 0x0D, "CTRL1");
    // An end of 0xFFFFFFFF means that the lock is still in force, and prints as an undefined end.
    data.locks = {companyLock(utc(2024, 1, 2, 8, 0, 0), 0xFFFFFFFF, "Firma", "Strasse 1", fullCardNumber(4, 0x0D, "C1"))};
    data.controls = {vuControl(0xC0, utc(2024, 3, 5, 10, 0, 0), card, utc(2024, 2, 5), utc(2024, 3, 5)),
                     vuControl(0x20, utc(2024, 4, 5, 11, 0, 0), card, 0, 0)};
    const QByteArray bytes = vuOverview(data);
    const VuOverview overview{DataPointer(bytes)};
    // One lock of 98 bytes and two controls of 31 add 160 to the empty 623.
    EXPECT_EQ(overview.size(), 783);
    EXPECT_EQ(quint8(bytes[592]), 2);  // the control count right after the one lock
    ASSERT_EQ(overview.vuControlActivityRecords.numberOfBlocks(), 2);
    EXPECT_EQ(overview.vuControlActivityRecords[0].start.offset, 593);
    // The signed part grows with the lists, 105 + 160 = 265, and pushes the signature to 390 + 265
    // = 655.
    EXPECT_EQ(overview.signedData().length, 265);
    EXPECT_EQ(overview.signature().start.offset, 655);

    RecordingReporter report;
    overview.printOn(report);
    EXPECT_EQ(report.value("vehicleIdentificationNumber"), "WDB9634031L123456");
    EXPECT_EQ(report.value("currentDateTime"), "Thu May 9 14:30:00 2024 GMT");
    EXPECT_EQ(report.value("CardSlotsStatus"), "33");
    EXPECT_EQ(report.value("companyOrWorkshopName"), "Spedition Beispiel GmbH");
    EXPECT_EQ(report.value("lockTime"), "From Tue Jan 2 08:00:00 2024 GMT on, end undefined");
    EXPECT_EQ(report.value("companyName"), "Firma");
    // The control type is a set of bits: 0xC0 has the two highest set, and each adds its own words
    // and a comma.
    EXPECT_EQ(report.value("controlType"), "card downloaded, VU downloaded, ");
    // 2024 is a leap year, so 5 February to 5 March is 29 days.
    EXPECT_EQ(report.value("downloadPeriod"), "From Mon Feb 5 2024 to Tue Mar 5 2024 (29 days 0:00:00)");
    EXPECT_TRUE(report.lines.contains("  [vehicleRegistrationIdentification] B-ZX 1234 (Germany)"));
    EXPECT_TRUE(report.lines.contains("array vuCompanyLocksRecords 1"));
    EXPECT_TRUE(report.lines.contains("array vuControlActivityRecords 2"));
}

TEST(VuOverview, FillerLocksStillCountAndSlotStatusZero) {
    VuOverviewData data;
    data.slotsStatus = 0;
    data.locks = {QByteArray(98, '\xFF'), QByteArray(98, '\xFF')};
    const VuOverview overview{DataPointer(vuOverview(data))};
    // Locks of nothing but 0xFF are dropped from the list, yet their 2 * 98 bytes must be stepped
    // over, or the control count would be read from inside a lock.
    EXPECT_EQ(overview.size(), 623 + 196);
    EXPECT_EQ(overview.vuCompanyLocksRecords.numberOfBlocks(), 0);
    RecordingReporter report;
    overview.printOn(report);
    EXPECT_EQ(report.value("CardSlotsStatus"), "0");
    EXPECT_TRUE(report.lines.contains("array vuCompanyLocksRecords 0"));
}

TEST(VuOverview, BothOverviewsAreDecodedAndTheFirstTitlesTheReport) {
    VuOverviewData second;
    second.registration = vehicleRegistration(0x0D, "HH-AB 99");
    second.current = utc(2024, 6, 1, 9, 0, 0);
    // The second overview differs in plate and time, so a title taken from it would show.
    const ESMFile file{vuOverview(VuOverviewData()) + vuOverview(second)};
    ASSERT_EQ(file.blocks.size(), 2);
    EXPECT_EQ(file.blocks[1]->className(), "RawVuOverview");
    EXPECT_EQ(qSharedPointerDynamicCast<VuOverview>(file.blocks[1])->currentDateTime.toString(), "Sat Jun 1 09:00:00 2024 GMT");
    EXPECT_EQ(file.suggestTitle(), "B-ZX 1234 Thu May 9 2024");
}
