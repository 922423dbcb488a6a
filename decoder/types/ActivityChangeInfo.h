#pragma once

#include "frame/Block.h"
#include "frame/Subblocks.h"

// Minutes as hours and minutes, "h:mm"; hours do not wrap at 24.
QString timeText(int minutes);

// One two-byte activity change word: slot, driving status, card status,
// activity and the minute of the UTC day at which it began.
class ActivityChangeInfo final : public DataType {
    Q_DECLARE_TR_FUNCTIONS(activityChangeInfo)
public:
    explicit ActivityChangeInfo(const DataPointer& start);
    ActivityChangeInfo(const ActivityChangeInfo&) = default;
    ActivityChangeInfo& operator=(const ActivityChangeInfo&) = default;
    ~ActivityChangeInfo() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;
    // Every word counts, even 0x0000 and 0xFFFF.
    bool isDefaultValue() const override;

    void setDuration(int minutes, bool fromVu);
    double heightFactor() const;
    QString activityName() const;
    QString colour() const;
    QString timeRange() const;
    QString slotStatus() const;

    int slot = 0;
    int drivingStatus = 0;
    int cardStatus = 0;
    int activity = 0;
    int minute = 0;
    int duration = 0;
    int displayType = 0;
    bool fromVu = false;

private:
    // A word's texts appear in its graph bar, its list heading and its lines.
    mutable QString cachedTimeRange;
    mutable QString cachedSlotStatus;
};

// Each word lasts until the next word of the list, or until the end of the
// day when it is the last one or the next one starts a new run at minute 0.
void assignDurations(Subblocks<ActivityChangeInfo>& list, bool fromVu);
