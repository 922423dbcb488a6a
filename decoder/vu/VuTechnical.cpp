/*
 * Decodes the technical data block, with fixed fields for the vehicle unit and its sensor followed
 * by one counted list of calibrations, and prints them in stored order. Only that list varies in
 * length, so the other fields can be read at constant offsets.
 */
#include "vu/VuTechnical.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The widths run 36, 36, 16, 8, 4, 4, 4, 8, 8, 8 and 4 from offset 2, which places the calibration
// count at 138 and the first calibration at 139.
VuTechnical::VuTechnical(const DataPointer& start)
    : VuBlock(start),
      vuManufacturerName(codepageString(start + 2, 36)),
      vuManufacturerAddress(codepageString(start + 38, 36)),
      vuPartNumber(fixedString(start + 74, 16)),
      vuSerialNumber(start + 90),
      vuSoftwareVersion(fixedString(start + 98, 4)),
      vuSoftInstallationDate(start + 102),
      vuManufacturingDate(start + 106),
      vuApprovalNumber(fixedString(start + 110, 8)),
      sensorSerialNumber(start + 118),
      sensorApprovalNumber(fixedString(start + 126, 8)),
      sensorPairingDateFirst(start + 134),
      vuCalibrationRecords(Subblocks<VuCalibrationRecord>::fromCount(start + 139, readBigEndianInt1(start + 138))) {}

// 139 bytes before the calibrations and 128 after them make 267.
int VuTechnical::size() const { return 267 + vuCalibrationRecords.size(); }

QString VuTechnical::className() const { return "VuTechnical"; }

QString VuTechnical::title() const { return tr("Technical Data"); }

void VuTechnical::printOn(Reporter& report) const {
    report.tagValuePair(tr("vuManufacturerName"), vuManufacturerName);
    report.tagValuePair(tr("vuManufacturerAddress"), vuManufacturerAddress);
    report.tagValuePair(tr("vuPartNumber"), vuPartNumber);
    report.writeBlock(vuSerialNumber, tr("vuSerialNumber"));
    report.tagValuePair(tr("vuSoftwareVersion"), vuSoftwareVersion);
    report.tagValuePair(tr("vuSoftInstallationDate"), vuSoftInstallationDate.toString());
    report.tagValuePair(tr("vuManufacturingDate"), vuManufacturingDate.toString());
    report.tagValuePair(tr("vuApprovalNumber"), vuApprovalNumber);
    report.writeBlock(sensorSerialNumber, tr("sensorSerialNumber"));
    report.tagValuePair(tr("sensorApprovalNumber"), sensorApprovalNumber);
    report.tagValuePair(tr("sensorPairingDateFirst"), sensorPairingDateFirst.toString());
    report.writeArray(vuCalibrationRecords, tr("vuCalibrationRecords"), true);
}
