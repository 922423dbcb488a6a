/*
 * Builds activity words bit by bit, decodes them and checks the numbers and texts derived from
 * them. Decoding a word alone fills its bit fields; assignDurations then walks the list, since a
 * duration depends on the following word, and settles the display type from duration, card state
 * and origin. Name, colour and bar height follow from that display type. The origin flag, card or
 * vehicle unit, changes how an absent card is shown, so several tests run the same word both ways.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RecordingReporter.h"
#include "types/ActivityChangeInfo.h"

namespace {

// Words as the file stores them: big-endian, 2 bytes each.
QByteArray words(const std::vector<int>& values) {
    QByteArray bytes;
    for (int v : values) {
        bytes.append(char(v >> 8));
        bytes.append(char(v & 0xFF));
    }
    return bytes;
}

// s c p aa ttttttttttt
int word(int slot, int crew, int absent, int activity, int minute) {
    // Nothing is masked, so an activity above 3 or a minute above 2047 would spill into the
    // neighbouring field. Activity 3 at minute 858 gives 3*2048+858 = 7002, which is 0x1B5A.
    return slot << 15 | crew << 14 | absent << 13 | activity << 11 | minute;
}

// The list length is passed in bytes, two for each word. assignDurations has to run before a test
// reads durations, short breaks or the unknown type, because a freshly decoded word doesn't have
// them yet.
Subblocks<ActivityChangeInfo> changesOf(const std::vector<int>& values, bool fromVu) {
    const QByteArray bytes = words(values);
    auto list = Subblocks<ActivityChangeInfo>::fromLength(DataPointer(bytes), int(bytes.size()));
    assignDurations(list, fromVu);
    return list;
}

}  // namespace

TEST(ActivityChangeInfo, DecodesEveryBitField) {
    struct Case {
        int value, slot, crew, absent, activity, minute;
    } cases[] = {
        {0x0000, 0, 0, 0, 0, 0},
        {0xFFFF, 1, 1, 1, 3, 2047},
        {0x1B5A, 0, 0, 0, 3, 858},
        {word(1, 0, 1, 2, 5), 1, 0, 1, 2, 5},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = words({c.value});
        // Braces are needed here: with round brackets the line would declare a function taking a
        // DataPointer named bytes.
        const ActivityChangeInfo info{DataPointer(bytes)};
        SCOPED_TRACE(c.value);
        EXPECT_EQ(info.slot, c.slot);
        EXPECT_EQ(info.drivingStatus, c.crew);
        EXPECT_EQ(info.cardStatus, c.absent);
        EXPECT_EQ(info.activity, c.activity);
        EXPECT_EQ(info.minute, c.minute);
        // Before assignDurations runs, the display type is simply the activity and the duration is
        // zero.
        EXPECT_EQ(info.displayType, c.activity);
        EXPECT_EQ(info.duration, 0);
    }
}

TEST(ActivityChangeInfo, FillerWordsStayInTheList) {
    // Both filler patterns count as ordinary words, so two words remain and the size is 2*2 = 4
    // bytes.
    const auto list = changesOf({0x0000, 0xFFFF}, false);
    ASSERT_EQ(list.numberOfBlocks(), 2);
    EXPECT_EQ(list.size(), 4);
}

TEST(ActivityChangeInfo, ExampleDayDurationsAndShortBreak) {
    const auto list = changesOf({word(0, 0, 0, 0, 0), word(0, 0, 0, 3, 420), word(0, 0, 0, 0, 600), word(0, 0, 0, 2, 610)}, false);
    ASSERT_EQ(list.numberOfBlocks(), 4);
    // Each duration is the next start minus the own start: 420-0, 600-420, 610-600. The last word
    // has no successor and runs to the end of the day, 1440-610 = 830.
    const int durations[] = {420, 180, 10, 830};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].duration, durations[i]) << i;
    EXPECT_EQ(list[0].displayType, 0);
    // The activity is still rest (0), but ten minutes is under the 15-minute limit, so it is
    // displayed as type 5.
    EXPECT_EQ(list[2].displayType, 5);
    EXPECT_EQ(list[2].colour(), "orange");
    EXPECT_DOUBLE_EQ(list[2].heightFactor(), double(0.4f));
    EXPECT_EQ(list[3].timeRange(), "from 10:10 to 24:00 (13:50 h)");
    EXPECT_EQ(list[1].title(), "driving for 3:00 h");
    EXPECT_EQ(list[1].toString(), "driving, from 7:00 to 10:00 (3:00 h): Card inserted, driver slot, single");
}

TEST(ActivityChangeInfo, WordAtMinuteZeroStartsANewRun) {
    // Driver slot 0..., then the co-driver run from midnight again.
    const auto list = changesOf({word(0, 0, 0, 3, 300), word(1, 0, 0, 1, 0), word(1, 0, 0, 2, 600)}, true);
    // The next word is at minute 0, so the first one runs to midnight instead of getting 0-300 =
    // -300. The second run counts afresh: 600-0 and 1440-600.
    EXPECT_EQ(list[0].duration, 1440 - 300);
    EXPECT_EQ(list[1].duration, 600);
    EXPECT_EQ(list[2].duration, 840);
}

TEST(ActivityChangeInfo, ShortBreakThresholdAndUnknownCardTime) {
    struct Case {
        int first;
        int nextMinute;
        bool fromVu;
        int displayType;
    } cases[] = {
        {word(0, 0, 0, 0, 100), 114, false, 5},  // 14 minutes of rest
        {word(0, 0, 0, 0, 100), 115, false, 0},  // 15 minutes stay a rest
        {word(0, 0, 0, 0, 100), 90, false, 5},   // negative duration
        {word(0, 0, 0, 2, 100), 105, false, 2},  // short work stays work
        {word(0, 0, 1, 0, 100), 105, false, 4},  // card absent wins over short break
        {word(0, 0, 1, 3, 100), 400, false, 4},
        {word(0, 1, 1, 3, 100), 400, false, 3},  // manually entered afterwards
        {word(0, 0, 1, 0, 100), 105, true, 5},   // never "unknown" from a vehicle unit
        {word(0, 0, 1, 3, 100), 400, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << std::dec << " next " << c.nextMinute << " vu " << c.fromVu);
        // The second word only ends the first one's duration; its own display type isn't checked.
        const auto list = changesOf({c.first, word(0, 0, 0, 3, c.nextMinute)}, c.fromVu);
        EXPECT_EQ(list[0].displayType, c.displayType);
        EXPECT_EQ(list[0].fromVu, c.fromVu);
    }
}

TEST(ActivityChangeInfo, DisplayTypesGiveNameColourAndHeight) {
    struct Case {
        int displayType;
        const char* name;
        const char* colour;
        float factor;
    } cases[] = {
        {0, "break/rest", "red", 0.3f},   {1, "availability", "black", 0.15f}, {2, "work", "yellow", 0.7f},
        {3, "driving", "green", 1.0f},    {4, "unknown", "purple", 0.2f},     {5, "short break", "orange", 0.4f},
        {6, "unknown activity", "blue", 0.5f}, {-1, "unknown activity", "blue", 0.5f},
    };
    const QByteArray bytes = words({0});
    // The word stays at activity 0 while displayType is overwritten, which shows that name, colour
    // and height depend on displayType alone. Values outside 0 to 5, such as 6 and -1, share one
    // fallback.
    ActivityChangeInfo info{DataPointer(bytes)};
    for (const Case& c : cases) {
        info.displayType = c.displayType;
        EXPECT_EQ(info.activityName(), c.name);
        EXPECT_EQ(info.colour(), c.colour);
        EXPECT_EQ(info.heightFactor(), double(c.factor));
    }
}

TEST(ActivityChangeInfo, SlotStatusDependsOnOrigin) {
    // With the card absent, the crew bit of a card word tells whether the following activity is
    // unknown (0) or manually entered (1). In a vehicle-unit word the same bit still means single
    // or crew.
    const int absentCoDriver = word(1, 0, 1, 0, 0);
    EXPECT_EQ(changesOf({absentCoDriver}, false)[0].slotStatus(),
              "Card not inserted or withdrawn, co-driver slot, following activity unknown");
    EXPECT_EQ(changesOf({absentCoDriver}, true)[0].slotStatus(), "Card not inserted or withdrawn, co-driver slot, single");
    EXPECT_EQ(changesOf({word(1, 1, 1, 0, 0)}, false)[0].slotStatus(),
              "Card not inserted or withdrawn, co-driver slot, following activity manually entered");
    EXPECT_EQ(changesOf({word(0, 1, 0, 0, 0)}, false)[0].slotStatus(), "Card inserted, driver slot, crew");
}

TEST(ActivityChangeInfo, PrintsItsFourLines) {
    // The only word runs to midnight: 1440-75 = 1365 minutes, or 22:45.
    const auto list = changesOf({word(1, 1, 0, 2, 75)}, true);
    RecordingReporter report;
    report << list[0];
    EXPECT_EQ(report.lines, QStringList({"activity: work", "time: from 1:15 to 24:00 (22:45 h)",
                                         "slot status: Card inserted, co-driver slot, crew",
                                         "Raw data: s=1, c=1, p=0, a=2, t=75"}));
}

TEST(ActivityChangeInfo, TimeText) {
    // Hours don't wrap at 24, so 2000 becomes 33:20. For negative input, quotient and remainder
    // both keep the sign: -75 splits into -1 and -15.
    const std::pair<int, const char*> cases[] = {{0, "0:00"},   {5, "0:05"},     {59, "0:59"},    {60, "1:00"},
                                                 {75, "1:15"},  {1440, "24:00"}, {2000, "33:20"},
                                                 {-5, "0:-5"},  {-75, "-1:-15"}, {-60, "-1:00"}};
    for (const auto& [minutes, text] : cases) EXPECT_EQ(timeText(minutes), text) << minutes;
}
