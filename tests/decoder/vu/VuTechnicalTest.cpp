/*
 * Checks the technical data block of a vehicle unit: its size with and without calibrations, where
 * the calibration records and the signature lie, and how the values are printed. The calibrations
 * are the one part of varying length in these tests, so the offsets follow from their number. The
 * helper builds records that differ only in purpose, tyre and old odometer value.
 */
#include <gtest/gtest.h>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "vu/VuTechnical.h"

using namespace fixture;

namespace {

QByteArray calibration(int purpose, int tyre, int oldOdometer) {
    // Neighbouring values differ slightly, such as 8000 and 8001 or the two times one second
    // apart, so that fields read in the wrong order show up in the report.
    return vuCalibration(purpose, "Werkstatt Nord", fullCardNumber(0x02, 0x0D, "W1"), "WDB9634031L123456",
                         vehicleRegistration(0x0D, "B-ZX 1234"), 8000, 8001, tyre, "315/80 R22.5", 90, oldOdometer, 12,
                         utc(2019, 4, 2, 9, 0, 0), utc(2019, 4, 2, 9, 0, 1), utc(2021, 4, 2));
}

}  // namespace

TEST(VuTechnical, SizeAndCalibrationOffsets) {
    const VuTechnical none{DataPointer(vuTechnical({}))};
    EXPECT_EQ(none.size(), 267);
    RecordingReporter empty;
    none.printOn(empty);
    EXPECT_TRUE(empty.lines.contains("array vuCalibrationRecords 0"));

    const QByteArray bytes = vuTechnical({calibration(0x02, 25600, 0), calibration(0x04, 25610, 0xFFFFFF)});
    // Another block follows, so a wrong size of the technical block would change what is found
    // after it.
    const ESMFile file{bytes + vuBlock(0x07, QByteArray())};
    ASSERT_EQ(file.blocks.size(), 2);
    const auto block = qSharedPointerDynamicCast<VuTechnical>(file.blocks[0]);
    ASSERT_TRUE(block);
    // A calibration takes 167 bytes: 267 + 2 * 167 = 601.
    EXPECT_EQ(block->size(), 601);
    ASSERT_EQ(block->vuCalibrationRecords.numberOfBlocks(), 2);
    // The first record starts at 267 - 128 = 139, where the signature of an empty block would be,
    // and the second 167 bytes later.
    EXPECT_EQ(block->vuCalibrationRecords[1].start.offset, 306);
    EXPECT_EQ(block->signature().start.offset, 473);
    EXPECT_EQ(block->title(), "Technical Data");
}

TEST(VuTechnical, ReportsUnitSensorAndCalibrations) {
    const VuTechnical block{DataPointer(vuTechnical({calibration(0x02, 25600, 0xFFFFFF)}))};
    RecordingReporter report;
    block.printOn(report);
    EXPECT_EQ(report.value("vuManufacturerName"), "Tacho Werke AG");
    EXPECT_EQ(report.value("vuPartNumber"), "1381.1234567890");
    EXPECT_EQ(report.value("vuSoftwareVersion"), "0203");
    EXPECT_EQ(report.value("vuManufacturingDate"), "Fri Feb 15 2019");
    EXPECT_EQ(report.value("sensorApprovalNumber"), "e1-85");
    EXPECT_TRUE(report.lines.contains("  [vuSerialNumber] 1193046 (2019-03) Vehicle Unit, "
                                      "Continental Automotive GmbH (formerly Siemens AG - Siemens VDO Automotive)"));
    // A calibration is headed by its own title, unlike the other vehicle-unit records.
    EXPECT_TRUE(report.lines.contains("    [VuCalibrationRecord] "));
    EXPECT_EQ(report.value("calibrationPurpose"), "first installation: first calibration of the VU after its activation");
    // The tyre value is printed as stored, in eighths of a millimetre, and not divided: 25600
    // stands for 3200 mm.
    EXPECT_EQ(report.value("lTyreCircumference"), "25600 /8 mm");
    // An old odometer value of 0xFFFFFF gets no special text; it is printed as the number it is.
    EXPECT_EQ(report.value("oldOdometerValue"), "16777215 km");
    EXPECT_EQ(report.value("wVehicleCharacteristicConstant"), "8000 Impulses/km");
    EXPECT_EQ(report.value("kConstantOfRecordingEquipment"), "8001 Impulses/km");
    EXPECT_EQ(report.value("authorisedSpeed"), "90 km/h");
    EXPECT_EQ(report.value("tyreSize"), "315/80 R22.5");
    EXPECT_EQ(report.value("workshopCardExpiryDate"), "Wed Jun 30 2027");
}
