#pragma once
// What one remote download asks the vehicle unit for, read from the
// download-type text: seven "|"-separated fields (overview, activities,
// events and faults, detailed speed, technical data, driver slot, co-driver
// slot). Activities are 0 none, 1 today, 2-5 the last 1, 2, 3 weeks or month,
// or a period "YYYYmmddHHMMSS_YYYYmmddHHMMSS" of local times.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CRemoteDownloadDataConfiguration
{
    ZOLVEX_DECLARE_ALLOC
public:
    using Time = std::int64_t;
    using Period = std::pair<Time, Time>;

    CRemoteDownloadDataConfiguration();
    explicit CRemoteDownloadDataConfiguration(std::string downloadType);
    ~CRemoteDownloadDataConfiguration();

    void SetOverview(bool value);
    void SetEvents(bool value);
    void SetSpeed(bool value);
    void SetTechnical(bool value);
    // Slot 1 is the driver slot, 2 the co-driver slot; others are ignored.
    void SetCardSlot(int slot, bool value);
    void AddDay(std::int32_t day);
    void AddPeriod(std::int32_t from, std::int32_t to);

    bool GetOverview() const;
    bool GetEvents() const;
    bool GetSpeed() const;
    bool GetTechnical() const;
    bool GetDriverSlot() const;
    bool GetCoDriverSlot() const;
    bool HasDays() const;
    bool HasPeriods() const;
    std::vector<Time>& GetDays();
    std::vector<Period>& GetPeriods();
    // Callers make sure a period exists first.
    void GetFirstPeriod(Time& from, Time& to) const;

    // Cursor of the day-by-day walk through a period.
    void SetCurrentDay(int index, Time day);
    void GetCurrentDay(int& index, Time& day) const;

    // The request payload in a new[] buffer that the caller frees with
    // delete[]; null and 0 when nothing is asked.
    void Serialize(unsigned char*& out, int& length) const;

private:
    void Parse(const std::string& downloadType);

    bool mOverview;
    std::vector<Time> mDays;
    std::vector<Period> mPeriods;
    bool mEvents;
    bool mSpeed;
    bool mTechnical;
    bool mDriverSlot;
    bool mCoDriverSlot;
    int mCurrentDayIndex;
    Time mCurrentDay;
};
