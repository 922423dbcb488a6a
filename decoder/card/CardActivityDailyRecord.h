/*
 * Declares a day of driver card activity in two layers: a base with the fixed header fields and a
 * final class that adds the changes. The base's length field decides how many bytes the changes
 * take and what size the whole record reports.
 */
#pragma once

#include "frame/Block.h"
#include "frame/Subblocks.h"
#include "types/ActivityChangeInfo.h"
#include "types/TimeReal.h"

// The 12-byte header of one day in a driver card's activity buffer.
class RawCardActivityDailyRecord : public DataType {
    // The derived class's name is the translation context, so both classes share one set of
    // translated texts.
    Q_DECLARE_TR_FUNCTIONS(CardActivityDailyRecord)
public:
    explicit RawCardActivityDailyRecord(const DataPointer& start);
    RawCardActivityDailyRecord(const RawCardActivityDailyRecord&) = default;
    RawCardActivityDailyRecord& operator=(const RawCardActivityDailyRecord&) = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    int activityRecordPreviousLength;
    int activityRecordLength;
    TimeReal activityRecordDate;
    QByteArray activityPresenceCounter;
    int activityDayDistance;

protected:
    // Protected, so outside code cannot delete a bare header object or hold one as a local
    // variable.
    ~RawCardActivityDailyRecord() = default;
};

// One day of a driver card: its header and its activity changes.
class CardActivityDailyRecord final : public RawCardActivityDailyRecord {
public:
    explicit CardActivityDailyRecord(const DataPointer& start);
    CardActivityDailyRecord(const CardActivityDailyRecord&) = default;
    CardActivityDailyRecord& operator=(const CardActivityDailyRecord&) = default;
    ~CardActivityDailyRecord() = default;

    int size() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    Subblocks<ActivityChangeInfo> activityChangeInfos;
};
