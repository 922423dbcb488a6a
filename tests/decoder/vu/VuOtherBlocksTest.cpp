/*
 * Checks the blocks 0x11 and 0x13 and a block with an unknown TREP, none of which carries a
 * signature here. Their length comes from a record count or, for the unknown one, is just the
 * head, so the tests join several in one file and look at where the next one starts.
 */
#include <gtest/gtest.h>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "vu/Block11.h"

using namespace fixture;

namespace {

QByteArray record(int duration) {
    return block11Record(fullCardNumber(0x01, 0x0D, "D1"), utc(2024, 5, 6, 6, 0, 0), utc(2024, 5, 6, 7, 0, 0), duration, 0x0A);
}

}  // namespace

TEST(VuOtherBlocks, SizesWithoutSignature) {
    const ESMFile file{block11({}) + block11({record(1), record(2)}) + block13({record(3)}) + vuBlock(0x07, QByteArray(), false)};
    // A block starts where the one before it ends, so four blocks mean that the first three were
    // measured correctly.
    ASSERT_EQ(file.blocks.size(), 4);
    EXPECT_EQ(file.blocks[0]->size(), 19);
    // 19 bytes come before the records, the head, the header and the count, and a record takes 58:
    // 19 + 2 * 58 = 135.
    EXPECT_EQ(file.blocks[1]->size(), 135);
    EXPECT_EQ(file.blocks[1]->start.offset, 19);
    EXPECT_EQ(file.blocks[2]->size(), 92);
    EXPECT_EQ(file.blocks[2]->className(), "Block13");
    EXPECT_EQ(file.blocks[2]->title(), "Unknown Block with TREP 0x13");
    EXPECT_EQ(file.blocks[3]->size(), 2);  // a lone 0x76 0x07 at the end
    EXPECT_EQ(file.blocks[3]->title(), "Unknown Vu block, TREP 07");
    const auto second = qSharedPointerDynamicCast<Block13>(file.blocks[2]);
    ASSERT_TRUE(second);
    // Offsets count from the start of the file, not of the block. The 34 are the bytes of a
    // Block13 before its first record.
    EXPECT_EQ(second->block11Records[0].start.offset, 19 + 135 + 34);
}

TEST(VuOtherBlocks, SixteenBitCount) {
    // 300 does not fit in one byte: a reader of only the low byte would find 44 records.
    std::vector<QByteArray> records(300, record(7));
    const QByteArray bytes = block11(records);
    const Block11 block{DataPointer(bytes)};
    EXPECT_EQ(block.block11Records.numberOfBlocks(), 300);
    EXPECT_EQ(block.size(), 19 + 17400);
}

TEST(VuOtherBlocks, ReportsHeaderAndRecords) {
    const Block11 empty{DataPointer(block11({}))};
    RecordingReporter none;
    empty.printOn(none);
    EXPECT_EQ(none.lines, QStringList({"header: a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 a5 ", "array block11Records 0",
                                       "end 0"}));

    const Block13 block{DataPointer(block13({record(0x012C), QByteArray(58, '\0')}))};
    // The record of zeros is left out of the list, but its 58 bytes still belong to the size.
    EXPECT_EQ(block.block11Records.numberOfBlocks(), 1);
    EXPECT_EQ(block.size(), 34 + 2 * 58);
    RecordingReporter report;
    block.printOn(report);
    EXPECT_EQ(report.value("sometimesDuration"), "300 s");
    EXPECT_EQ(report.value("time"), "On Mon May 6 2024, from 06:00:00 to 07:00:00 (1:00:00)");
    EXPECT_TRUE(report.value("payloadData").startsWith("0a 0a "));
    EXPECT_TRUE(report.lines.contains("array block11Records 1"));
}
