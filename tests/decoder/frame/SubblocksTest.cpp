/*
 * Checks how Subblocks turns a run of records of one type into a list, with the run given as a
 * byte length or as a record count. Filler records are left out of the list but still count in
 * size(), so that whatever follows the run is found at the right offset. The run also ends where
 * the data ends and at a record that has no bytes.
 */
#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "RecordingReporter.h"
#include "card/CardEventRecord.h"
#include "frame/Subblocks.h"

namespace {

// Makes count records of 24 bytes with a real one at index realAt. The others are filler, 0x00 at
// even and 0xFF at odd indexes, so both kinds get tested.
QByteArray events(int realAt, int count) {
    ByteBuilder b;
    for (int i = 0; i < count; ++i) {
        if (i == realAt)
            b.raw(fixture::eventRecord(0x05, fixture::utc(2024, 1, 1, 8), 0, fixture::vehicleRegistration(1, "W-1")));
        else
            b.fill(24, i % 2 ? 0xFF : 0x00);
    }
    return b;
}

// A record whose size comes from its first byte, to show the guard against empty records.
class Sized : public DataType {
public:
    explicit Sized(const DataPointer& start) : DataType(start) {}
    ~Sized() = default;
    int size() const override { return start[0]; }
    QString className() const override { return "Sized"; }
    void printOn(Reporter&) const override {}
    bool isDefaultValue() const override { return false; }
};

}  // namespace

TEST(Subblocks, LengthDrivenDropsFillerButCountsIt) {
    const QByteArray bytes = events(1, 3);
    const auto list = Subblocks<CardEventRecord>::fromLength(DataPointer(bytes), 72);
    EXPECT_EQ(list.numberOfBlocks(), 1);
    EXPECT_EQ(list.size(), 72);
    // The surviving record keeps its place in the data: index 1 times 24 bytes, although it is
    // entry 0 of the list.
    EXPECT_EQ(list[0].start.offset, 24);
    EXPECT_EQ(list.className(), "Subblocks");

    // The first record ends at 24, still short of 30, so a second one is read whole and the run
    // covers 48 bytes. That second record is filler and is not listed.
    const auto overrun = Subblocks<CardEventRecord>::fromLength(DataPointer(events(0, 3)), 30);
    EXPECT_EQ(overrun.numberOfBlocks(), 1);
    EXPECT_EQ(overrun.size(), 48);

    EXPECT_EQ(Subblocks<CardEventRecord>::fromLength(DataPointer(bytes), 0).size(), 0);
    EXPECT_EQ(Subblocks<CardEventRecord>::fromLength(DataPointer(bytes), -24).size(), 0);
}

TEST(Subblocks, CountDriven) {
    const QByteArray bytes = events(2, 4);
    const auto all = Subblocks<CardEventRecord>::fromCount(DataPointer(bytes), 4);
    EXPECT_EQ(all.numberOfBlocks(), 1);
    EXPECT_EQ(all.size(), 96);
    const auto none = Subblocks<CardEventRecord>::fromCount(DataPointer(bytes) + 8, 0);
    EXPECT_EQ(none.numberOfBlocks(), 0);
    EXPECT_EQ(none.size(), 0);
    // The real record sits at index 2, so the first two are both filler: an empty list that still
    // spans 48 bytes.
    const auto filler = Subblocks<CardEventRecord>::fromCount(DataPointer(bytes), 2);
    EXPECT_EQ(filler.numberOfBlocks(), 0);
    EXPECT_EQ(filler.size(), 48);
    RecordingReporter report;
    report.writeArray(filler, "cardEventRecords", true);
    EXPECT_EQ(report.lines, QStringList({"array cardEventRecords 0", "end 0"}));
}

TEST(Subblocks, RunsStopAtTheEndOfTheData) {
    const QByteArray bytes = events(0, 2);
    // A count or length from a hostile file cannot make the list read on past the data.
    const auto counted = Subblocks<CardEventRecord>::fromCount(DataPointer(bytes), 1000000);
    EXPECT_EQ(counted.numberOfBlocks(), 1);
    EXPECT_EQ(counted.size(), 48);
    // From offset 12 records start at 12 and 36. The second runs to 60, past the 48 bytes of data,
    // yet counts in full; the next would start outside, so the run ends at 2 * 24 = 48.
    const auto measured = Subblocks<CardEventRecord>::fromLength(DataPointer(bytes) + 12, 65535);
    EXPECT_EQ(measured.size(), 48);
    // A record without bytes ends the run instead of looping for ever.
    const QByteArray sized = ByteBuilder().u8(2).u8(9).u8(0).u8(5);
    // The first record takes 2 bytes and so skips the 9. The next one starts on the 0, has no size
    // and ends the run before the 5 is reached.
    EXPECT_EQ(Subblocks<Sized>::fromLength(DataPointer(sized), 100).size(), 2);
    EXPECT_EQ(Subblocks<Sized>::fromCount(DataPointer(sized), 100).numberOfBlocks(), 1);
}
