/*
 * Assembles the bytes of a vehicle unit's activity day, parses them and checks sizes, records and
 * printed report. The block holds four lists, each located by the counts of those before it, so
 * one wrong count or record size shifts the rest; tests therefore compare sizes and parse a second
 * block behind the first. Printing adds a line of drivers and one graph per slot where there is
 * enough to draw. Parsing card records also fills the process-wide holder-name map, so the tests
 * use different card numbers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "types/FullCardNumber.h"
#include "vu/VuActivities.h"

using namespace fixture;

namespace {

// Midnight UTC; the tests add seconds to it to place records within the day.
const quint32 day = utc(2024, 5, 6);

// A German driver card, so that the tests vary nothing but the number.
QByteArray card(const QString& number) { return fullCardNumber(0x01, 0x0D, number); }

std::unique_ptr<RecordingReporter> reportOf(const VuActivities& block) {
    auto report = std::make_unique<RecordingReporter>();
    block.printOn(*report);
    return report;
}

}  // namespace

TEST(VuActivities, EmptyDayIs144BytesWithFourEmptyLists) {
    const VuActivities block{DataPointer(vuActivities(day, 123456, {}, {}, {}, {}))};
    EXPECT_EQ(block.size(), 144);
    EXPECT_EQ(block.className(), "RawVuActivities");
    EXPECT_EQ(block.title(), "Activities on Mon May 6 2024");
    EXPECT_EQ(reportOf(block)->lines,
              QStringList({"timeReal: Mon May 6 2024", "odometerValueMidnight: 123456 km",
                           "array vuCardIWRecords 0 hidden", "end 0", "array activityChangeInfos 0 hidden", "end 0",
                           "array vuPlaceDailyWorkPeriodRecords 0 hidden", "end 0",
                           "array specificConditionRecords 0 hidden", "end 0"}));
}

TEST(VuActivities, ListsFollowEachOtherByTheirCounts) {
    std::vector<QByteArray> places;
    // Each record carries its index as odometer value, so reading 254 from the last one below
    // proves that 255 steps of 28 bytes landed correctly.
    for (int i = 0; i < 255; ++i) places.push_back(vuPlace(card("P1"), placeRecord(day + 60 * i, 0, 0x0D, 0, i)));
    // The second card record is all zeros, and the third activity word starts again at minute 0.
    const QByteArray bytes =
        vuActivities(day, 1, {cardIWRecord(name("A", "B"), card("X1"), day, 0, day + 60), QByteArray(129, '\0')},
                     {activityWord(0, 0, 0, 3, 0), activityWord(0, 0, 0, 0, 500), activityWord(0, 0, 0, 0, 0)}, places,
                     {specificConditionRecord(day + 100, 0x01), specificConditionRecord(day + 200, 0x02)});
    // The file goes on with another block right after this one.
    const ESMFile file{bytes + vuActivities(day + 86400, 2, {}, {}, {}, {})};
    // The second block is found only if the first reports its exact size.
    ASSERT_EQ(file.blocks.size(), 2);
    const auto block = qSharedPointerDynamicCast<VuActivities>(file.blocks[0]);
    ASSERT_TRUE(block);
    // 144+258+6+7140+10 = 7558 bytes. The zero card record counts here although it is missing from
    // the list, as the later lists still begin behind it.
    EXPECT_EQ(block->size(), 144 + 2 * 129 + 3 * 2 + 255 * 28 + 2 * 5);
    EXPECT_EQ(block->size(), bytes.size());
    EXPECT_EQ(block->vuCardIWRecords.numberOfBlocks(), 1);  // the zero record is dropped
    EXPECT_EQ(block->activityChangeInfos.numberOfBlocks(), 3);
    EXPECT_EQ(block->vuPlaceDailyWorkPeriodRecords.numberOfBlocks(), 255);
    EXPECT_EQ(block->vuPlaceDailyWorkPeriodRecords[254].placeRecord.vehicleOdometerValue, 254);
    ASSERT_EQ(block->specificConditionRecords.numberOfBlocks(), 2);
    EXPECT_EQ(block->specificConditionRecords[1].specificConditionType, 0x02);
    // Vehicle-unit words get their durations and never the card-only "unknown".
    EXPECT_EQ(block->activityChangeInfos[0].duration, 500);
    EXPECT_TRUE(block->activityChangeInfos[0].fromVu);
    // The following word is at minute 0, so this one lasts until midnight: 1440-500.
    EXPECT_EQ(block->activityChangeInfos[1].duration, 940);
    EXPECT_EQ(qSharedPointerDynamicCast<VuActivities>(file.blocks[1])->odometerValueMidnight, 2);
}

TEST(VuActivities, ImpossibleCountStopsTheListAndEndsTheFile) {
    QByteArray bytes = vuActivities(day, 1, {cardIWRecord(name("A", "B"), card("X2"), day, 0, day + 60)}, {}, {}, {});
    // Bytes 9 and 10 hold the number of card records.
    bytes[9] = char(0xFF), bytes[10] = char(0xFF);  // 65535 card records in a block of a few hundred bytes
    const ESMFile file{bytes + QByteArray(50, 'z')};
    ASSERT_EQ(file.blocks.size(), 1);
    const auto block = qSharedPointerDynamicCast<VuActivities>(file.blocks[0]);
    ASSERT_TRUE(block);
    // The file has 144+129+50 = 323 bytes, room for two full records of 129 and part of a third.
    EXPECT_LE(block->vuCardIWRecords.numberOfBlocks(), 3);
    // The block claims at least everything up to the end, which is why the trailing bytes don't
    // start a second block.
    EXPECT_GE(block->size(), bytes.size() + 50);
    // Nothing is compared here; printing the cut-off block merely has to finish.
    reportOf(*block);
}

TEST(VuActivities, DriversLineShowsHoldersWithTheirCardTimes) {
    const QByteArray bytes = vuActivities(
        day, 1,
        {cardIWRecord(name("Mustermann", "Erika"), card("D1"), utc(2024, 5, 6, 6, 12, 0), 0, utc(2024, 5, 6, 17, 45, 30)),
         cardIWRecord(name("Beispiel", "Max"), card("D2"), utc(2024, 5, 5, 20, 0, 0), 1, 0)},
        {}, {}, {});
    const VuActivities block{DataPointer(bytes)};
    // Times on the block's own day are shortened to the clock, another day is written in full, and
    // a withdrawal time of 0 reads as undefined.
    EXPECT_EQ(reportOf(block)->value("Drivers"),
              "Mustermann, Erika (06:12:00 to 17:45:30), "
              "Beispiel, Max (Sun May 5 20:00:00 2024 GMT to undefined)");
    // Each card record taught the holder-name map its holder.
    const QByteArray number = card("D2");
    EXPECT_EQ(FullCardNumber(DataPointer(number)).toString(), "D2 (Germany, Driver Card), card holder: Beispiel, Max");
}

TEST(VuActivities, OneGraphPerSlotWithMoreThanOneWord) {
    struct Case {
        // A slot needs at least two words for its graph. The first case has two for the driver and
        // one for the co-driver, the second the reverse.
        std::vector<int> words;
        bool driver, coDriver;
    } cases[] = {
        {{activityWord(0, 0, 0, 0, 0), activityWord(0, 0, 0, 3, 480), activityWord(1, 0, 0, 1, 0)}, true, false},
        {{activityWord(0, 0, 0, 0, 0), activityWord(1, 0, 0, 1, 0), activityWord(1, 0, 0, 2, 600)}, false, true},
        {{activityWord(0, 0, 0, 0, 0)}, false, false},
    };
    for (const Case& c : cases) {
        const VuActivities block{DataPointer(vuActivities(day, 1, {}, c.words, {}, {}))};
        const auto report = reportOf(block);
        // A missing line is recognised by a null string.
        EXPECT_EQ(!report->value("Activities Driver").isNull(), c.driver);
        EXPECT_EQ(!report->value("Activities Codriver").isNull(), c.coDriver);
    }
    // The co-driver's run after the driver's gets its own durations.
    const VuActivities crew{DataPointer(vuActivities(
        day, 1, {}, {activityWord(0, 1, 0, 3, 0), activityWord(0, 1, 0, 0, 300), activityWord(1, 1, 0, 1, 0), activityWord(1, 1, 0, 3, 300)},
        {}, {}))};
    // Both slots use minutes 0 and 300. The co-driver's first bar ends at 300 and the second fills
    // 1440-300 = 1140, untouched by the driver's words.
    const QString coDriver = reportOf(crew)->value("Activities Codriver");
    EXPECT_TRUE(coDriver.contains("<rect x='0' fill='black' width='300' height='12'>")) << coDriver.toStdString();
    EXPECT_TRUE(coDriver.contains("<rect x='300' fill='green' width='1140' height='80'>"));
    EXPECT_TRUE(coDriver.contains("Card inserted, co-driver slot, crew"));
}

TEST(VuActivities, RecordsPrintTheirFields) {
    const QByteArray bytes =
        vuActivities(day, 1, {cardIWRecord(name("Mustermann", "Erika"), card("D3"), utc(2024, 5, 6, 6, 0, 0), 1, 0, 1000, 1200)},
                     {}, {vuPlace(card("D3"), placeRecord(utc(2024, 5, 6, 6, 0, 0), 0, 0x0F, 0x05, 99))}, {});
    const VuActivities block{DataPointer(bytes)};
    // The pointer is kept in a variable of its own because report only refers to the object;
    // without it the reporter would be destroyed at the end of the statement.
    const auto printed = reportOf(block);
    const RecordingReporter& report = *printed;
    EXPECT_EQ(report.value("cardExpiryDate"), "2027-12-31");
    EXPECT_EQ(report.value("vehicleOdometerValueAtInsertion"), "1000 km");
    EXPECT_EQ(report.value("cardSlotNumber"), "1");
    // The record was built with withdrawal time 0.
    EXPECT_EQ(report.value("cardWithdrawalTime"), "undefined");
    EXPECT_EQ(report.value("manualInputFlag"), "0");
    EXPECT_TRUE(report.lines.contains("      [cardHolderName] Mustermann, Erika"));
    EXPECT_TRUE(report.lines.contains("      [previousVehicleRegistration] 1-ABC-123 (Belgium)"));
    EXPECT_TRUE(report.lines.contains("      [placeRecord] Spain, Cataluña - Mon May 6 06:00:00 2024 GMT - 99 km"));
}
