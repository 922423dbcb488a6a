/*
 * Decodes built events-and-faults blocks of a vehicle unit and compares their sizes, offsets and
 * printed lines. Such a block holds four lists, each behind its own count, with three over-speed
 * fields between the second list and the third. Where a field lies therefore depends on the lists
 * before it, and one wrongly measured record moves everything after it. CardSlots is also tested
 * without a block around it, and a RecordingReporter keeps what printOn writes as lines to
 * compare.
 */
#include <gtest/gtest.h>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "vu/VuEventsFaults.h"

using namespace fixture;

namespace {

// Eighteen 0xFF bytes, the length of one full card number, mean a slot without a card. Eighteen
// spaces read the same way, as the last slot of one case below shows.
const QByteArray none(18, '\xFF');

QByteArray slotCard(const QString& number) { return fullCardNumber(0x01, 0x0D, number); }

// The occupants are four card numbers in the order driver begin, co-driver begin, driver end,
// co-driver end, so the two numbers of one slot are not neighbours.
QStringList slotLines(const QByteArray& occupants) {
    const CardSlots cardSlots{DataPointer(occupants)};
    RecordingReporter report;
    cardSlots.printOn(report);
    return report.lines;
}

}  // namespace

TEST(VuEventsFaults, EmptyBlockShowsTheOverspeedFieldsBetweenTheLists) {
    const QByteArray bytes = vuEventsFaults({}, {}, utc(2024, 4, 1, 8, 0, 0), 0, 3, {}, {});
    const VuEventsFaults block{DataPointer(bytes)};
    // With empty lists there remain 2 bytes of head, 4 counts, 9 bytes of over-speed fields and
    // 128 of signature: 143.
    EXPECT_EQ(block.size(), 143);
    EXPECT_EQ(block.size(), bytes.size());
    EXPECT_EQ(block.title(), "Events and faults");
    RecordingReporter report;
    block.printOn(report);
    // A time of 0 prints as undefined, while the count of 3 next to it is still shown.
    EXPECT_EQ(report.lines, QStringList({"array vuFaultRecords 0", "end 0", "array vuEventRecords 0", "end 0",
                                         "lastOverspeedControlTime: Mon Apr 1 08:00:00 2024 GMT",
                                         "firstOverspeedSince: undefined", "numberOfOverspeedSince: 3",
                                         "array vuOverspeedingEventRecords 0", "end 0", "array vuTimeAdjustmentRecords 0",
                                         "end 0"}));
}

TEST(VuEventsFaults, ListsAndFieldsFollowTheListSizes) {
    const QByteArray occupants = cardSlots(slotCard("D1"), none, slotCard("D1"), none);
    const QByteArray bytes = vuEventsFaults({vuFault(0x35, 0x00, utc(2024, 5, 6, 9, 0, 0), utc(2024, 5, 6, 9, 5, 0), occupants)},
                                            {vuEvent(0x05, 0x03, utc(2024, 5, 6, 11, 0, 0), 0, occupants, 2)},
                                            utc(2024, 4, 1), utc(2024, 4, 2), 7, {}, {});
    // The fault starts at 3, after the head and its count, and takes 82 bytes: 3 + 82 = 85.
    EXPECT_EQ(quint8(bytes[85]), 1);   // event count
    // The event takes 83 bytes from 86 on, one more than a fault because of its number of similar
    // events. Two times of 4 bytes follow: 86 + 83 + 8 = 177.
    EXPECT_EQ(quint8(bytes[177]), 7);  // number of over-speeds
    const VuEventsFaults block{DataPointer(bytes)};
    EXPECT_EQ(block.size(), 308);
    ASSERT_EQ(block.vuEventRecords.numberOfBlocks(), 1);
    EXPECT_EQ(block.vuEventRecords[0].start.offset, 86);
    EXPECT_EQ(block.vuEventRecords[0].similarEventsNumber, 2);
    EXPECT_EQ(block.lastOverspeedControlTime.toString(), "Mon Apr 1 2024");
    EXPECT_EQ(block.firstOverspeedSince.toString(), "Tue Apr 2 2024");
    EXPECT_EQ(block.numberOfOverspeedSince, 7);

    RecordingReporter report;
    block.printOn(report);
    // Both records have an event type. The one expected here is the fault's, 0x35 or 53, as its
    // list is printed first.
    EXPECT_EQ(report.value("eventType"), "53 - Recording equipment faults: Sensor fault");
    EXPECT_EQ(report.value("eventRecordPurpose"), "one of the 10 most recent (or last) events or faults");
    EXPECT_EQ(report.value("eventTime"), "On Mon May 6 2024, from 09:00:00 to 09:05:00 (0:05:00)");
    EXPECT_EQ(report.value("similarEventsNumber"), "2");
}

TEST(VuEventsFaults, CardSlotsShowEachSlotOnceOrByItsChange) {
    // A slot with the same card at begin and end gives one line without a suffix. Otherwise each
    // moment that has a card gives a line ending in Begin or End, and an empty one gives none.
    struct Case {
        const char* what;
        QByteArray occupants;
        QStringList lines;
    } cases[] = {
        {"same card throughout, co-driver slot empty", cardSlots(slotCard("D1"), none, slotCard("D1"), none),
         {"cardNumberDriverSlot: D1 (Germany, Driver Card)"}},
        {"withdrawn before the end", cardSlots(slotCard("D1"), none, none, none),
         {"cardNumberDriverSlotBegin: D1 (Germany, Driver Card)"}},
        {"inserted during the event", cardSlots(none, none, slotCard("D1"), none),
         {"cardNumberDriverSlotEnd: D1 (Germany, Driver Card)"}},
        {"both occupants change", cardSlots(slotCard("D1"), slotCard("D2"), slotCard("D3"), QByteArray(18, ' ')),
         {"cardNumberDriverSlotBegin: D1 (Germany, Driver Card)", "cardNumberDriverSlotEnd: D3 (Germany, Driver Card)",
          "cardNumberCoDriverSlotBegin: D2 (Germany, Driver Card)"}},
        {"no cards", cardSlots(none, none, none, none), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(slotLines(c.occupants), c.lines) << c.what;
}

TEST(VuEventsFaults, OverspeedingAndTimeAdjustments) {
    const QByteArray bytes = vuEventsFaults(
        {}, {}, 0, 0, 0, {vuOverspeeding(0x07, 0x01, utc(2024, 5, 6, 9, 10, 0), 0, 0x5A, 0x55, slotCard("D1"), 1)},
        {QByteArray(98, ' '), vuTimeAdjustment(utc(2024, 3, 1, 12, 0, 0), utc(2024, 3, 1, 12, 1, 0), "Werkstatt", "Weg 1",
                                               slotCard("W1"))});
    const VuEventsFaults block{DataPointer(bytes)};
    // An over-speeding record takes 31 bytes and a time adjustment 98, the blank one included.
    EXPECT_EQ(block.size(), 143 + 31 + 2 * 98);
    // The blank adjustment is dropped but still moves the next record on.
    ASSERT_EQ(block.vuTimeAdjustmentRecords.numberOfBlocks(), 1);
    // The 15 covers the head, the four counts and the over-speed fields, all of which lie before
    // this record.
    EXPECT_EQ(block.vuTimeAdjustmentRecords[0].start.offset, 15 + 31 + 98);
    RecordingReporter report;
    block.printOn(report);
    EXPECT_EQ(report.value("eventType"), "7 - General events: Over speeding");
    // Speeds are stored in whole km/h: 0x5A is 90 and 0x55 is 85.
    EXPECT_EQ(report.value("maxSpeedValue"), "90 km/h");
    EXPECT_EQ(report.value("averageSpeedValue"), "85 km/h");
    EXPECT_EQ(report.value("workshopName"), "Werkstatt");
    EXPECT_EQ(report.value("newTimeValue"), "Fri Mar 1 12:01:00 2024 GMT");
}
