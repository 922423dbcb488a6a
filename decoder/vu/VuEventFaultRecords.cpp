/*
 * Decodes and prints the fault, event, over-speeding and clock adjustment records. Faults and
 * events share a base that reads their first 82 bytes and writes the common lines. Over-speeding
 * records have another layout after the time, so they share only the printed head. Shared printing
 * code receives the translation context from its caller, so tags are translated under the name of
 * the concrete record.
 */
#include "vu/VuEventFaultRecords.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

namespace {

// Type, purpose and time, the first lines of every event and fault record.
void writeEventHead(Reporter& report, const char* context, int type, int purpose, const Timespan& time) {
    // Both codes were read from single bytes, so narrowing them to quint8 loses nothing.
    report.tagValuePair(QCoreApplication::translate(context, "eventType"), formatStrings::eventFaultType(quint8(type)));
    report.tagValuePair(QCoreApplication::translate(context, "eventRecordPurpose"),
                        formatStrings::eventFaultRecordPurpose(quint8(purpose)));
    report.tagValuePair(QCoreApplication::translate(context, "eventTime"), time.toString());
}

}  // namespace

// Two one-byte codes and an 8-byte time span put the card slots at offset 10.
VuFaultEventFields::VuFaultEventFields(const DataPointer& start)
    : DataType(start),
      eventType(readBigEndianInt1(start)),
      eventRecordPurpose(readBigEndianInt1(start + 1)),
      eventTime(start + 2),
      cardSlots(start + 10) {}

// The shared fields fill the whole record: the slots take bytes 10 to 81.
int VuFaultRecord::size() const { return 82; }

QString VuFaultRecord::className() const { return "VuFaultRecord"; }

void VuFaultRecord::printOn(Reporter& report) const { writeFields(report, "VuFaultRecord"); }

// The base declares no translation functions of its own, so it calls translate with the context it
// is given.
void VuFaultEventFields::writeFields(Reporter& report, const char* context) const {
    writeEventHead(report, context, eventType, eventRecordPurpose, eventTime);
    report.writeBlock(cardSlots, QCoreApplication::translate(context, "cardSlots"));
}

// The one extra byte sits directly behind the 82 shared ones, which makes 83.
VuEventRecord::VuEventRecord(const DataPointer& start)
    : VuFaultEventFields(start), similarEventsNumber(readBigEndianInt1(start + 82)) {}

int VuEventRecord::size() const { return 83; }

QString VuEventRecord::className() const { return "VuEventRecord"; }

void VuEventRecord::printOn(Reporter& report) const {
    writeFields(report, "VuEventRecord");
    report.tagValuePair(tr("similarEventsNumber"), similarEventsNumber);
}

// Type, purpose and time take 10 bytes, the two speeds one each and the card number 18, so the
// count is at 10 + 2 + 18 = 30.
VuOverspeedingEventRecord::VuOverspeedingEventRecord(const DataPointer& start)
    : DataType(start),
      eventType(readBigEndianInt1(start)),
      eventRecordPurpose(readBigEndianInt1(start + 1)),
      eventTime(start + 2),
      maxSpeedValue(readBigEndianInt1(start + 10)),
      averageSpeedValue(readBigEndianInt1(start + 11)),
      cardNumberDriverSlotBegin(start + 12),
      similarEventsNumber(readBigEndianInt1(start + 30)) {}

int VuOverspeedingEventRecord::size() const { return 31; }

QString VuOverspeedingEventRecord::className() const { return "VuOverspeedingEventRecord"; }

void VuOverspeedingEventRecord::printOn(Reporter& report) const {
    writeEventHead(report, "VuOverspeedingEventRecord", eventType, eventRecordPurpose, eventTime);
    report.tagValuePair(tr("maxSpeedValue"), QString("%1 km/h").arg(maxSpeedValue));
    report.tagValuePair(tr("averageSpeedValue"), QString("%1 km/h").arg(averageSpeedValue));
    report.writeBlock(cardNumberDriverSlotBegin, tr("cardNumberDriverSlotBegin"));
    report.tagValuePair(tr("similarEventsNumber"), similarEventsNumber);
}

// Two 4-byte times, two 36-byte texts and an 18-byte card number: 8 + 72 + 18 = 98.
VuTimeAdjustmentRecord::VuTimeAdjustmentRecord(const DataPointer& start)
    : DataType(start),
      oldTimeValue(start),
      newTimeValue(start + 4),
      workshopName(fixedString(start + 8, 36)),
      workshopAddress(fixedString(start + 44, 36)),
      workshopCardNumber(start + 80) {}

int VuTimeAdjustmentRecord::size() const { return 98; }

QString VuTimeAdjustmentRecord::className() const { return "VuTimeAdjustmentRecord"; }

void VuTimeAdjustmentRecord::printOn(Reporter& report) const {
    report.tagValuePair(tr("oldTimeValue"), oldTimeValue.toString());
    report.tagValuePair(tr("newTimeValue"), newTimeValue.toString());
    report.tagValuePair(tr("workshopName"), workshopName);
    report.tagValuePair(tr("workshopAddress"), workshopAddress);
    report.writeBlock(workshopCardNumber, tr("workshopCardNumber"));
}
