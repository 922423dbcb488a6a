#pragma once

#include "frame/Block.h"
#include "types/FullCardNumber.h"
#include "types/Timespan.h"
#include "vu/CardSlots.h"

// What fault and event records share: type, purpose, time and the cards in
// the slots at the begin and the end.
class VuFaultEventFields : public DataType {
public:
    explicit VuFaultEventFields(const DataPointer& start);
    VuFaultEventFields(const VuFaultEventFields&) = default;
    VuFaultEventFields& operator=(const VuFaultEventFields&) = default;

    int eventType;
    int eventRecordPurpose;
    Timespan eventTime;
    CardSlots cardSlots;

protected:
    ~VuFaultEventFields() = default;
    // Its lines, with the tags translated in the record's own context.
    void writeFields(Reporter& report, const char* context) const;
};

// A fault recorded by a vehicle unit, 82 bytes.
class VuFaultRecord final : public VuFaultEventFields {
    Q_DECLARE_TR_FUNCTIONS(VuFaultRecord)
public:
    explicit VuFaultRecord(const DataPointer& start) : VuFaultEventFields(start) {}
    VuFaultRecord(const VuFaultRecord&) = default;
    VuFaultRecord& operator=(const VuFaultRecord&) = default;
    ~VuFaultRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;
};

// An event recorded by a vehicle unit: the same fields and the number of
// similar events, 83 bytes.
class VuEventRecord final : public VuFaultEventFields {
    Q_DECLARE_TR_FUNCTIONS(VuEventRecord)
public:
    explicit VuEventRecord(const DataPointer& start);
    VuEventRecord(const VuEventRecord&) = default;
    VuEventRecord& operator=(const VuEventRecord&) = default;
    ~VuEventRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    int similarEventsNumber;
};

// An over-speeding event, 31 bytes.
class VuOverspeedingEventRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuOverspeedingEventRecord)
public:
    explicit VuOverspeedingEventRecord(const DataPointer& start);
    VuOverspeedingEventRecord(const VuOverspeedingEventRecord&) = default;
    VuOverspeedingEventRecord& operator=(const VuOverspeedingEventRecord&) = default;
    ~VuOverspeedingEventRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    int eventType;
    int eventRecordPurpose;
    Timespan eventTime;
    int maxSpeedValue;
    int averageSpeedValue;
    FullCardNumber cardNumberDriverSlotBegin;
    int similarEventsNumber;
};

// An adjustment of the vehicle unit's clock by a workshop, 98 bytes.
class VuTimeAdjustmentRecord final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(VuTimeAdjustmentRecord)
public:
    explicit VuTimeAdjustmentRecord(const DataPointer& start);
    VuTimeAdjustmentRecord(const VuTimeAdjustmentRecord&) = default;
    VuTimeAdjustmentRecord& operator=(const VuTimeAdjustmentRecord&) = default;
    ~VuTimeAdjustmentRecord() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    TimeReal oldTimeValue;
    TimeReal newTimeValue;
    QString workshopName;
    QString workshopAddress;
    FullCardNumber workshopCardNumber;
};
