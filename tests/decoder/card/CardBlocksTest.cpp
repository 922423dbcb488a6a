/*
 * Decodes single card blocks built from bytes and checks the exact lines they report, their sizes
 * and the texts of their records. Most tests wrap data with cardBlock, put the decoder class on a
 * DataPointer and let linesOf print it into a RecordingReporter, which indents by two spaces per
 * nesting level. Expected lines therefore fix the names, spelling, order and nesting of the output
 * at once. The certificate test and the last one also use ESMFile, which splits a file into its
 * blocks.
 */
#include <gtest/gtest.h>

#include "DriverCardFixture.h"
#include "RecordingReporter.h"
#include "card/CardCertificate.h"
#include "card/CardControlActivityDataRecord.h"
#include "card/CardCurrentUse.h"
#include "card/CardDrivingLicenseInformation.h"
#include "card/CardEventData.h"
#include "card/CardIccIdentification.h"
#include "card/CardPlaceDailyWorkPeriod.h"
#include "card/CardVehiclesUsed.h"
#include "card/DriverCardApplicationIdentification.h"
#include "card/Identification.h"
#include "card/LastCardDownload.h"
#include "card/SpecificConditions.h"
#include "certificates/KeyIdentifier.h"
#include "file/ESMFile.h"

using namespace fixture;

namespace {

// Prints a block of class T by calling printOn directly, so the block itself gets no heading line;
// only items nested in it appear with a bracketed tag.
template <class T>
QStringList linesOf(const QByteArray& bytes) {
    RecordingReporter report;
    T(DataPointer(bytes)).printOn(report);
    return report.lines;
}

// Shared by the tests below and printed as "B-ZX 1234 (Germany)", because nation 0x0D is Germany.
const QByteArray registration = vehicleRegistration(0x0D, "B-ZX 1234");

}  // namespace

TEST(CardBlocks, IccChipAndApplication) {
    // The two date bytes 05 07 hold month and year as decimal digits, month first, so they print
    // as 2007-05. The clock stop byte 0x3C prints as the decimal number 60.
    const QByteArray icc = cardBlock(0x0002, iccIdentification(0x3C, extendedSerialNumber(1234, 0x05, 0x07, 1, 0xA2)));
    EXPECT_EQ(linesOf<CardIccIdentification>(icc),
              QStringList({"clockStop: 60", "  [cardExtendedSerialNumber] 1234 (2007-05) Driver Card, Stoneridge Electronics AB",
                           "  serialNumber: 1234", "    [date] 2007-05", "    encodedDate: 05 07 ",
                           "  equipmentType: Driver Card", "  manufacturerCode: Stoneridge Electronics AB",
                           "cardApprovalNumber: 11 11 11 11 11 11 11 11 ", "cardPersonaliserID: 22 ",
                           "embedderIcAssemblerId: 33 33 33 33 33 ", "icIdentifier: 01 02 "}));
    EXPECT_EQ(CardIccIdentification(DataPointer(icc)).title(), "Card ICC identification");

    // Varies the card type and structure version and keeps the sizes fixed: 0x2A30 is 10800 bytes
    // of activity data and 0x0054 is 84 vehicle records. The 12 events and 24 faults expected
    // below are no arguments here; they come from the helper.
    const auto application = [](int type, int version) {
        return linesOf<DriverCardApplicationIdentification>(
            cardBlock(0x0501, applicationIdentification(type, version, 0x2A30, 0x0054, 112)));
    };
    EXPECT_EQ(application(0x01, 0x0000),
              QStringList({"typeOfTachographCardId: Driver Card", "cardStructureVersion: All 2 Byte are zeroed.",
                           "noOfEventsPerType: 12", "noOfFaultsPerType: 24", "activityStructureLength: 10800 Bytes",
                           "noOfCardVehicleRecords: 84", "noOfCardPlaceRecords: 112"}));
    // Type 9 has no name and is reported as RFU with its number. A version that is not zero prints
    // as its two bytes instead of the zero notice.
    EXPECT_EQ(application(0x09, 0x0100).mid(0, 2), QStringList({"typeOfTachographCardId: RFU: 9", "cardStructureVersion: 01 00 "}));
}

TEST(CardBlocks, IdentificationAndLicence) {
    // The issue time 0 and the expiry time 0xFFFFFFFF both stand for "not set" and print as
    // undefined. The birth date holds two decimal digits per byte, so 19 75 03 21 becomes
    // 1975-03-21. A language of two spaces is trimmed to an empty text, but its line is still
    // written.
    const QByteArray id = cardBlock(0x0520, identification(0x0D, "DF00000012345600", "KBA Flensburg", 0,
                                                           utc(2020, 3, 1), 0xFFFFFFFF, name("Mustermann", "Erika"),
                                                           QByteArray("\x19\x75\x03\x21", 4), "  "));
    EXPECT_EQ(linesOf<Identification>(id),
              QStringList({"cardIssuingMemberState: Germany", "cardNumber: DF00000012345600",
                           "cardIssuingAuthorityName: KBA Flensburg", "cardIssueDate: undefined",
                           "cardValidityBegin: Sun Mar 1 2020", "cardExpiryDate: undefined",
                           "  [cardHolderName] Mustermann, Erika", "  surname: Mustermann", "  firstNames: Erika",
                           "  [cardHolderBirthDate] 1975-03-21", "  encodedDate: 19 75 03 21 ",
                           "cardHolderPreferredLanguage: "}));
    // Signed or not, the same lines.
    EXPECT_EQ(linesOf<Identification>(cardBlock(0x0520, id.mid(5), true)), linesOf<Identification>(id));

    EXPECT_EQ(linesOf<CardDrivingLicenseInformation>(cardBlock(0x0521, drivingLicense("Stadt Hamburg", 0x0D, "HH1"))),
              QStringList({"drivingLicenseIssuingAuthorithy: Stadt Hamburg", "drivingLicenseIssuingNation: Germany",
                           "drivingLicenseNumber: HH1"}));
}

TEST(CardBlocks, UseDownloadAndShortLengths) {
    EXPECT_EQ(linesOf<CardCurrentUse>(cardBlock(0x0507, currentUse(utc(2024, 5, 8, 6, 30), registration))),
              QStringList({"sessionOpenTime: Wed May 8 06:30:00 2024 GMT",
                           "  [sessionOpenVehicle] B-ZX 1234 (Germany)", "  vehicleRegistrationNation: Germany",
                           "  vehicleRegistrationNumber: B-ZX 1234"}));
    // A length of 0 still reads the four bytes after the header.
    const QByteArray zeroLength = ByteBuilder().u16(0x050E).u8(0).u16(0).u32(utc(2024, 5, 8));
    EXPECT_EQ(linesOf<LastCardDownload>(zeroLength), QStringList({"lastCardDownload: Wed May 8 2024"}));
    // The size follows the stored length and not the bytes read: 5 header bytes plus 0.
    EXPECT_EQ(LastCardDownload(DataPointer(zeroLength)).size(), 5);
}

TEST(CardBlocks, EventsKeepStoredOrderAndDropFiller) {
    ByteBuilder data;
    data.raw(eventRecord(0x05, utc(2024, 5, 6, 10), utc(2024, 5, 6, 12, 30, 15), registration));
    data.fill(24, 0x00).fill(24, 0xFF);
    // Only the last byte differs from the others, yet that is enough to make the slot a record and
    // not filler. Its first byte, 0x20, gives the event type 32 expected below.
    data.raw(ByteBuilder().fill(23, 0x20).u8(0x01));
    data.raw(eventRecord(0x21, utc(2024, 5, 7, 8), 0, registration));
    data.fill(24, 0x00);
    // Six slots of 24 bytes, of which the second, third and sixth are filler, so three records
    // remain, in the order 5, 32, 33.
    const QStringList lines = linesOf<CardEventData>(cardBlock(0x0502, data));
    EXPECT_EQ(lines.first(), "array cardEventRecords 3");
    EXPECT_EQ(lines.filter("eventType:"),
              QStringList({"    eventType: 5 - General events: Card insertion while driving",
                           "    eventType: 32 - Sensor related security breach attempt events: No further details",
                           "    eventType: 33 - Sensor related security breach attempt events: Authentication failure"}));
    // The end time of this record is 0, so the range stays open instead of ending in 1970.
    EXPECT_EQ(lines.filter("eventTime:").last(), "    eventTime: From Tue May 7 08:00:00 2024 GMT on, end undefined");
    // 144 bytes are six empty slots. The start and end lines of the array are written even when no
    // record is left.
    EXPECT_EQ(linesOf<CardEventData>(cardBlock(0x0502, QByteArray(144, '\0'))),
              QStringList({"array cardEventRecords 0", "end 0"}));
}

TEST(CardBlocks, ControlActivityIsPrintedEvenWhenEmpty) {
    const QByteArray control = cardBlock(0x0508, controlActivity(0x80, utc(2024, 5, 8, 9), fullCardNumber(3, 0x0D, "C1"),
                                                                 registration, utc(2024, 4, 8), utc(2024, 5, 8)));
    const QStringList lines = linesOf<CardControlActivityDataRecord>(control);
    EXPECT_EQ(lines.first(), "controlType: 128");
    // April has 30 days, so the span from 8 April to 8 May is exactly 30 days.
    EXPECT_EQ(lines.last(), "controlDownloadPeriod: From Mon Apr 8 2024 to Wed May 8 2024 (30 days 0:00:00)");
    // This block holds one fixed record and no array, so zeros are not dropped as filler: 46 zero
    // bytes still print each field, with undefined times.
    const QStringList empty = linesOf<CardControlActivityDataRecord>(cardBlock(0x0508, QByteArray(46, '\0')));
    EXPECT_EQ(empty.first(), "controlType: 0");
    EXPECT_EQ(empty[1], "controlTime: undefined");
    EXPECT_EQ(empty.last(), "controlDownloadPeriod: undefined");
}

TEST(CardBlocks, VehiclesPlacesAndConditions) {
    ByteBuilder vehicles;
    // 0x0053 is 83, far beyond the two records that follow. The position is kept as stored and
    // does not limit which records are read.
    vehicles.u16(0x0053);
    vehicles.raw(vehicleRecord(123456, 123956, utc(2024, 5, 6, 6), utc(2024, 5, 6, 17), registration, 0x0123));
    // End odometer and end time are 0. The distance is the plain signed difference, 0 - 123456, so
    // the text starts with -123456 km.
    vehicles.raw(vehicleRecord(123456, 0, utc(2024, 5, 7, 6), 0, registration, 0x0000));
    const CardVehiclesUsed used(DataPointer(cardBlock(0x0505, vehicles)));
    ASSERT_EQ(used.cardVehicleRecords.numberOfBlocks(), 2);
    EXPECT_EQ(used.vehiclePointerNewestRecord, 83);
    EXPECT_EQ(used.cardVehicleRecords[0].toString(),
              "500 km on B-ZX 1234 (Germany) (On Mon May 6 2024, from 06:00:00 to 17:00:00 (11:00:00))");
    EXPECT_TRUE(used.cardVehicleRecords[1].toString().startsWith("-123456 km on"));
    RecordingReporter report;
    used.cardVehicleRecords[0].printOn(report);
    EXPECT_EQ(report.value("vehicleOdometerBegin"), "123456 km");
    EXPECT_EQ(report.value("vehicleOdometerEnd"), "123956 km");
    // The counter holds decimal digits in its half bytes: 0x0123 prints as 123, without the
    // leading zero and not as 291.
    EXPECT_EQ(report.value("vuDataBlockCounter"), "123");
    EXPECT_EQ(used.cardVehicleRecords[1].vuDataBlockCounter, 0);

    ByteBuilder places;
    places.u8(1);
    // Entry type 0x06 has no name, so its number is shown as not specified. Nation 0x00 prints as
    // "No information available" with no region behind it.
    places.raw(placeRecord(utc(2024, 5, 6, 6), 0x06, 0x00, 0x00, 1000));
    // Nation 0x0F with region 0x05 prints as "Spain, Cataluña", the region after the country.
    places.raw(placeRecord(utc(2024, 5, 6, 17), 0x01, 0x0F, 0x05, 1200));
    const CardPlaceDailyWorkPeriod placeBlock(DataPointer(cardBlock(0x0506, places)));
    ASSERT_EQ(placeBlock.placeRecords.numberOfBlocks(), 2);
    EXPECT_EQ(placeBlock.placeRecords[0].toString(), "No information available - Mon May 6 06:00:00 2024 GMT - 1000 km");
    EXPECT_EQ(placeBlock.placeRecords[1].toString(),
              QString::fromUtf8("Spain, Cataluña - Mon May 6 17:00:00 2024 GMT - 1200 km"));
    RecordingReporter placeLines;
    placeBlock.placeRecords[0].printOn(placeLines);
    EXPECT_EQ(placeLines.value("entryTypeDailyWorkPeriod"), "(not specified: 6)");
    // The data ends after the position byte, so there is no room for a record. The position 7 is
    // still reported and the array is empty.
    EXPECT_EQ(linesOf<CardPlaceDailyWorkPeriod>(cardBlock(0x0506, ByteBuilder().u8(7))),
              QStringList({"placePointerNewestRecord: 7", "array placeRecords 0", "end 0"}));

    ByteBuilder conditions;
    // 56 slots of 5 bytes make 280 bytes. Records sit only at slots 3, 10 and 40, so filler has to
    // be skipped before, between and after them.
    for (int i = 0; i < 56; ++i) {
        if (i == 3 || i == 10 || i == 40)
            conditions.raw(specificConditionRecord(utc(2024, 5, 6, 20), i == 10 ? 0x04 : 0x03));
        else
            conditions.fill(5, 0x00);
    }
    const QStringList conditionLines = linesOf<SpecificConditions>(cardBlock(0x0522, conditions));
    EXPECT_EQ(conditionLines.first(), "array specificConditionRecords 3");
    // The second record found is the one from slot 10, whose type 0x04 has no name and prints as
    // RFU.
    EXPECT_EQ(conditionLines.filter("specificConditionType").mid(0, 2),
              QStringList({"    specificConditionType: Ferry/Train crossing", "    specificConditionType: RFU"}));
    EXPECT_EQ(linesOf<SpecificConditions>(cardBlock(0x0522, QByteArray(280, '\0'))).first(),
              "array specificConditionRecords 0");
}

TEST(CardBlocks, Certificates) {
    const QByteArray block = cardBlock(0xC100, certificate(0x00, certificateAuthority(0x0B, "D", 1, 0xFFFF, 1)), true);
    const ESMFile file{block};
    ASSERT_EQ(file.blocks.size(), 1);
    // A header of 5 bytes and 194 bytes of certificate, then the signature with its own 5-byte
    // header and 128 bytes, which makes 133. Both count as one block of the file.
    EXPECT_EQ(file.blocks[0]->size(), 5 + 194 + 133);
    EXPECT_EQ(file.blocks[0]->title(), "Card Certificate");
    // The certificate's 194 bytes are 128 of sign, 58 of cndash and 8 of authority reference. A
    // field of nothing but zeros shrinks to a notice, while others print byte by byte. The
    // signature behind the certificate adds no lines here.
    const QStringList lines = linesOf<CardCertificate>(block);
    EXPECT_EQ(lines, QStringList({"  [certificate] ", "  sign: All 128 Byte are zeroed.",
                                  "  cndash: " + QString("c5 ").repeated(58), "    [certificateAuthorityReference] ",
                                  "    nationNumeric: Cyprus", "    nationAlpha: D", "    keySerialNumber: 1",
                                  "    additionalInfo: ff ff ", "    caIdentifer: 1"}));

    const QByteArray authority = certificateAuthority(0x0B, "D", 1, 0xFFFF, 1);
    EXPECT_EQ(linesOf<KeyIdentifier>(authority).size(), 5);
    QByteArray request = authority;
    // The last of the eight bytes decides how the rest is read. With 0xFF there, the same bytes
    // become a request: 0b 44 20 20 is the serial number, 01 ff the month and year, ff the type
    // and the last ff the manufacturer. The year byte is no valid decimal pair and shows as 20ff.
    request[7] = char(0xFF);
    EXPECT_EQ(linesOf<KeyIdentifier>(request),
              QStringList({"certificateRequestSerialNumber: 0b 44 20 20 ", "  [date] 20ff-01", "  encodedDate: 01 ff ",
                           "type: 255", "manufacturerCode: Unknown Manufacturer 255 or equipment not type approved"}));
}

TEST(CardBlocks, DriverCardFileSplitsIntoItsBlocks) {
    const ESMFile file{driverCardFile()};
    QStringList classes;
    int total = 0;
    for (const auto& block : file.blocks) {
        classes << block->className();
        total += block->size();
    }
    // Signatures do not appear as entries of their own; each belongs to the block before it.
    EXPECT_EQ(classes, QStringList({"CardIccIdentification", "CardChipIdentification",
                                    "DriverCardApplicationIdentification", "Identification",
                                    "CardDrivingLicenseInformation", "CardEventData", "CardFaultData",
                                    "CardVehiclesUsed", "CardPlaceDailyWorkPeriod", "CardCurrentUse",
                                    "CardControlActivityDataRecord", "LastCardDownload", "SpecificConditions",
                                    "CardCertificate", "MemberStateCertificate"}));
    // The sizes add up to the whole file, so no byte is left out or counted twice, signatures
    // included.
    EXPECT_EQ(total, int(file.data.size()));
}
