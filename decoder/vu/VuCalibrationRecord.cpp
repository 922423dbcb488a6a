/*
 * Decodes a fixed 167-byte calibration record and prints it in stored order. Nested structures
 * parse themselves from an offset into the same data, simple fields are read straight into numbers
 * or text, and the purpose code and the units are put into words at printing time.
 */
#include "vu/VuCalibrationRecord.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// Each offset is the previous one plus that field's width, for example 1 + 36 = 37, 37 + 36 = 73
// and 73 + 18 = 91. A changed width moves the later offsets and the total in size().
VuCalibrationRecord::VuCalibrationRecord(const DataPointer& start)
    : DataType(start),
      calibrationPurpose(readBigEndianInt1(start)),
      workshopName(codepageString(start + 1, 36)),
      workshopAddress(codepageString(start + 37, 36)),
      workshopCardNumber(start + 73),
      workshopCardExpiryDate(start + 91),
      vehicleIdentificationNumber(fixedString(start + 95, 17)),
      vehicleRegistrationIdentification(start + 112),
      wVehicleCharacteristicConstant(readBigEndianInt2(start + 127)),
      kConstantOfRecordingEquipment(readBigEndianInt2(start + 129)),
      lTyreCircumference(readBigEndianInt2(start + 131)),
      tyreSize(fixedString(start + 133, 15)),
      authorisedSpeed(readBigEndianInt1(start + 148)),
      oldOdometerValue(readBigEndianInt3(start + 149)),
      newOdometerValue(readBigEndianInt3(start + 152)),
      oldTimeValue(start + 155),
      newTimeValue(start + 159),
      nextCalibrationDate(start + 163) {}

// The last field starts at 163 and takes 4 bytes.
int VuCalibrationRecord::size() const { return 167; }

QString VuCalibrationRecord::className() const { return "VuCalibrationRecord"; }

QString VuCalibrationRecord::title() const { return tr("VuCalibrationRecord"); }

void VuCalibrationRecord::printOn(Reporter& report) const {
    // The value came from one byte, so narrowing it back to quint8 loses nothing.
    report.tagValuePair(tr("calibrationPurpose"), formatStrings::calibrationPurpose(quint8(calibrationPurpose)));
    report.tagValuePair(tr("workshopName"), workshopName);
    report.tagValuePair(tr("workshopAddress"), workshopAddress);
    report.writeBlock(workshopCardNumber, tr("workshopCardNumber"));
    report.tagValuePair(tr("workshopCardExpiryDate"), workshopCardExpiryDate.toString());
    report.tagValuePair(tr("vehicleIdentificationNumber"), vehicleIdentificationNumber);
    report.writeBlock(vehicleRegistrationIdentification, tr("vehicleRegistrationIdentification"));
    report.tagValuePair(tr("wVehicleCharacteristicConstant"), QString("%1 Impulses/km").arg(wVehicleCharacteristicConstant));
    report.tagValuePair(tr("kConstantOfRecordingEquipment"), QString("%1 Impulses/km").arg(kConstantOfRecordingEquipment));
    // The stored unit is an eighth of a millimetre and is shown undivided: 24800 stands for 3100
    // mm.
    report.tagValuePair(tr("lTyreCircumference"), QString("%1 /8 mm").arg(lTyreCircumference));
    report.tagValuePair(tr("tyreSize"), tyreSize);
    report.tagValuePair(tr("authorisedSpeed"), QString("%1 km/h").arg(authorisedSpeed));
    report.tagValuePair(tr("oldOdometerValue"), QString("%1 km").arg(oldOdometerValue));
    report.tagValuePair(tr("newOdometerValue"), QString("%1 km").arg(newOdometerValue));
    report.tagValuePair(tr("oldTimeValue"), oldTimeValue.toString());
    report.tagValuePair(tr("newTimeValue"), newTimeValue.toString());
    report.tagValuePair(tr("nextCalibrationDate"), nextCalibrationDate.toString());
}
