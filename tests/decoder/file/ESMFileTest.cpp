/*
 * Builds small card and vehicle unit files in memory and pins how ESMFile cuts them into blocks,
 * which class a block gets and which title is suggested. The bytes come from the fixture builders
 * and the ESMFile constructor does the parsing, so a test builds a file and then inspects its
 * block list. The tests share the holder record from identificationData(), whose 143 bytes explain
 * the block sizes expected below. Titles are read from suggestTitle() and, in one test, also from
 * a reporter that the file was streamed into.
 */
#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "card/Identification.h"
#include "file/ESMFile.h"
#include "frame/CardBlock.h"
#include "vu/VuUnknownBlock.h"

using namespace fixture;

namespace {

QByteArray identificationData() {
    return identification(0x0D, "DF00000012345600", "KBA", utc(2020, 3, 1), utc(2020, 3, 1), utc(2025, 3, 1),
                          name("Mustermann", "Erika"), QByteArray("\x19\x75\x03\x21", 4), "de");
}

}  // namespace

TEST(ESMFile, EmptyOrUnreadableFile) {
    const ESMFile empty{QByteArray()};
    EXPECT_TRUE(empty.blocks.isEmpty());
    EXPECT_EQ(empty.suggestTitle(), "Esm data");
    EXPECT_TRUE(ESMFile(QString("/nonexistent/file.ddd")).blocks.isEmpty());
}

TEST(ESMFile, SignedBlockRule) {
    const QByteArray id = identificationData();
    const ESMFile signedFile{cardBlock(0x0520, id, true)};
    ASSERT_EQ(signedFile.blocks.size(), 1);
    // The data block is a 5-byte header and 143 bytes of payload, 148 in all. The signature adds
    // its own 5-byte header and 128 bytes, so 148 + 133 = 281.
    EXPECT_EQ(signedFile.blocks[0]->size(), 281);
    EXPECT_TRUE(signedFile.blocks[0]->hasSignature);
    // Signatures are kept but never checked.
    EXPECT_EQ(signedFile.blocks[0]->signedData().toByteArray(), id);
    // Both headers are left out: signedData() gives the bare payload and signature() the bare 128
    // bytes.
    EXPECT_EQ(signedFile.blocks[0]->signature().toByteArray(), QByteArray(128, 0x5A));
    EXPECT_EQ(signedFile.blocks[0]->signatureValidity(), "no crypto support compiled in");

    const ESMFile unsignedFile{cardBlock(0x0520, id)};
    ASSERT_EQ(unsignedFile.blocks.size(), 1);
    EXPECT_EQ(unsignedFile.blocks[0]->size(), 148);

    // A signature of another file identifier is a block of its own.
    const QByteArray foreign = ByteBuilder().raw(cardBlock(0x0520, id)).u16(0x0521).u8(1).u16(128).fill(128, 0x5A);
    // The identifier 0x0521 does not match the 0x0520 in front of it, so the first block ends at
    // 148 bytes and the next 133 are decoded under their own identifier.
    const ESMFile two{foreign};
    ASSERT_EQ(two.blocks.size(), 2);
    EXPECT_EQ(two.blocks[0]->size(), 148);
    EXPECT_EQ(two.blocks[1]->className(), "CardDrivingLicenseInformation");

    // The right header with fewer than 133 bytes left is no signature.
    QByteArray shortSignature = cardBlock(0x0520, id, true);
    // One byte less leaves 132 bytes after the data block, header included. The data block must
    // then end at 148 as if unsigned; how the leftover bytes are read is left open here.
    shortSignature.chop(1);
    const ESMFile truncated{shortSignature};
    EXPECT_FALSE(truncated.blocks[0]->hasSignature);
    EXPECT_EQ(truncated.blocks[0]->size(), 148);
}

TEST(ESMFile, UnknownBlocksAndTails) {
    // The tail 05 20 00 looks like the start of a 0x0520 block but is shorter than the 5-byte
    // header, so it adds no block.
    const ESMFile unknown{ByteBuilder().raw(cardBlock(0x0601, QByteArray(3, 'x'))).u8(0x05).u8(0x20).u8(0x00)};
    ASSERT_EQ(unknown.blocks.size(), 1);
    EXPECT_EQ(unknown.blocks[0]->className(), "CardBlock");
    EXPECT_EQ(unknown.blocks[0]->title(), "Unknown block type 0x00000601");
    RecordingReporter report;
    report << unknown;
    EXPECT_EQ(report.lines, QStringList({"  [Unknown block type 0x00000601] ", "  length: 8"}));

    // A card relayed through the vehicle unit: the two-byte head, then its files.
    const QByteArray relayed = ByteBuilder().u8(0x76).u8(0x06).raw(cardBlock(0x0520, identificationData()));
    const ESMFile vu{relayed};
    ASSERT_EQ(vu.blocks.size(), 2);
    EXPECT_EQ(vu.blocks[0]->size(), 2);
    EXPECT_FALSE(vu.blocks[0]->hasSignature);
    EXPECT_EQ(vu.blocks[0]->className(), "VuCardDownload");
    EXPECT_EQ(vu.blocks[0]->title(), "Card downloaded through the vehicle unit");
    // Both bytes of this block are its head, so nothing remains to count as signed data.
    EXPECT_EQ(vu.blocks[0]->signedData().length, 0);
    // After the head the card's files are decoded by the card rules, so the holder's name is also
    // found for the title.
    EXPECT_TRUE(qSharedPointerDynamicCast<Identification>(vu.blocks[1]));
    EXPECT_EQ(vu.suggestTitle(), "Mustermann, Erika");

    // Two bytes, the 0x76 marker and a TREP, are enough for a block even with nothing behind them.
    // The marker alone, tested next, is not.
    const ESMFile lone{ByteBuilder().raw(cardBlock(0x0601, "ab")).u8(0x76).u8(0x1A)};
    ASSERT_EQ(lone.blocks.size(), 2);
    EXPECT_EQ(lone.blocks[1]->size(), 2);
    EXPECT_EQ(lone.blocks[1]->title(), "Unknown Vu block, TREP 1a");
    const ESMFile loneMarker{ByteBuilder().raw(cardBlock(0x0601, "ab")).u8(0x76)};
    EXPECT_EQ(loneMarker.blocks.size(), 1);
}

TEST(ESMFile, BlockRunningPastTheEndIsTheLast) {
    QByteArray bytes = cardBlock(0x0520, identificationData());
    // Byte 4 is the low byte of the big-endian length, so 143 (0x8F) turns into 255 while 143
    // bytes follow. The block is kept and its fields are still decoded.
    bytes[4] = char(0xFF);  // length 255 > what is there
    const ESMFile file{bytes};
    ASSERT_EQ(file.blocks.size(), 1);
    const auto id = qSharedPointerDynamicCast<Identification>(file.blocks[0]);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->cardHolderName.surname, "Mustermann");
}

TEST(ESMFile, TitleFromTheCardHolder) {
    // The holder block comes second, so the title search has to go on past a block that has no
    // name to offer.
    const ESMFile file{ByteBuilder().raw(cardBlock(0x0501, QByteArray(10, '\0'))).raw(cardBlock(0x0520, identificationData()))};
    EXPECT_EQ(file.suggestTitle(), "Mustermann, Erika");
    RecordingReporter report;
    report << file;
    EXPECT_EQ(report.title, "Mustermann, Erika");
    EXPECT_TRUE(findFirstBlock<Identification>(file.blocks));
    EXPECT_FALSE(findFirstBlock<VuUnknownBlock>(file.blocks));
}

TEST(ESMFile, TitleDatesFromTheDriverActivity) {
    const QByteArray day1 = dailyRecord(0, utc(2024, 5, 6), 0x0001, 120, {activityWord(0, 0, 0, 3, 600)});
    // The first argument is the size of the record before: 0 for day1, and 14 here because day1
    // has 12 fixed bytes and one 2-byte word.
    const QByteArray day2 = dailyRecord(14, utc(2024, 5, 7), 0x0002, 80, {activityWord(0, 0, 0, 0, 0)});
    const QByteArray holder = cardBlock(0x0520, identificationData());
    const ESMFile two{ByteBuilder().raw(holder).raw(cardBlock(0x0504, cyclicActivity(200, 0, {day1, day2})))};
    EXPECT_EQ(two.suggestTitle(), "Mustermann, Erika Mon May 6 2024 to Tue May 7 2024");
    const ESMFile one{ByteBuilder().raw(holder).raw(cardBlock(0x0504, cyclicActivity(200, 0, {day1})))};
    // A single day adds no dates to the title; the range shows up with two.
    EXPECT_EQ(one.suggestTitle(), "Mustermann, Erika");
}

TEST(ESMFile, TitleFromTheVehicleUnitOverview) {
    const ESMFile vu{vuOverview(VuOverviewData())};
    EXPECT_EQ(vu.suggestTitle(), "B-ZX 1234 Thu May 9 2024");
    // A card holder's name wins over the registration; the download date stays.
    const ESMFile both{vuOverview(VuOverviewData()) + cardBlock(0x0520, identificationData())};
    EXPECT_EQ(both.suggestTitle(), "Mustermann, Erika Thu May 9 2024");
}
