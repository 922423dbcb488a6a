#pragma once

#include "card/CardActivityDailyRecord.h"
#include "frame/CardBlock.h"
#include "frame/RawData.h"
#include "frame/Subblocks.h"

// A driver card's activity file (0x0504) as stored: two pointers into a
// cyclic buffer of daily records.
class RawCardDriverActivity : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardDriverActivity)
public:
    explicit RawCardDriverActivity(const DataPointer& start);

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    // The daily records from the oldest to the end of the newest, in day order.
    QByteArray unwrapCyclicData() const;

    int oldestRecord;
    int newestRecord;
    RawData cyclicData;

protected:
    ~RawCardDriverActivity() = default;
};

// The driver's days, each with its graph and changes, and a monthly timesheet.
class CardDriverActivity : public RawCardDriverActivity {
public:
    explicit CardDriverActivity(const DataPointer& start);
    ~CardDriverActivity() = default;

    void printOn(Reporter& report) const override;
    // Driving, work, rest and availability per day, summed per month.
    QString timesheet() const;

    QByteArray unwrappedData;
    Subblocks<CardActivityDailyRecord> cardActivityDailyRecords;
};
