#pragma once
// Download rules: every day, every week on one weekday or every month on one
// day, at a time of day, with the download-type text a download would fetch.
#include <string>

#include "platform/CTime.h"
#include "model/ModelTypes.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CPlanning
{
    ZOLVEX_DECLARE_ALLOC
public:
    CPlanning();
    CPlanning(int id, int hour, int minute, int second);
    CPlanning(const CPlanning& other);
    CPlanning& operator=(const CPlanning& other);
    virtual ~CPlanning();

    virtual Planning_Type GetPlanningType() const = 0;
    // The first moment at or after from that the rule falls on.
    virtual CTime GetNextTime(CTime from) const = 0;
    virtual std::string GenerateTrigger() const = 0;
    virtual std::string GenerateTextualDescription() const = 0;

    int GetID() const { return mID; }
    void SetID(int id) { mID = id; }
    void SetStartTime(int hour, int minute, int second);
    void GetStartTime(int& hour, int& minute, int& second) const;
    int GetStartHour() const { return mStartHour; }
    int GetStartMinute() const { return mStartMinute; }
    int GetStartSecond() const { return mStartSecond; }
    std::string GetDownloadType() const { return mDownloadType; }
    void SetDownloadType(std::string downloadType) { mDownloadType = std::move(downloadType); }

    std::string GenerateTextualDownloadTypeDescription() const;

protected:
    // The given local date at the rule's time of day; days past the end of
    // the month roll over into the next one.
    CTime AtStartTime(int year, int month, int day) const;

private:
    int mID;
    int mStartHour;
    int mStartMinute;
    int mStartSecond;
    std::string mDownloadType;
};

class CPlanningDay : public CPlanning
{
    ZOLVEX_DECLARE_ALLOC
public:
    CPlanningDay() = default;
    CPlanningDay(int id, int hour, int minute, int second);

    Planning_Type GetPlanningType() const override { return PLANNING_DAY; }
    CTime GetNextTime(CTime from) const override;
    std::string GenerateTrigger() const override;
    std::string GenerateTextualDescription() const override;
};

class CPlanningWeek : public CPlanning
{
    ZOLVEX_DECLARE_ALLOC
public:
    CPlanningWeek() = default;
    // dayOfWeek: 1 Sunday to 7 Saturday.
    CPlanningWeek(int id, int dayOfWeek, int hour, int minute, int second);

    Planning_Type GetPlanningType() const override { return PLANNING_WEEK; }
    CTime GetNextTime(CTime from) const override;
    std::string GenerateTrigger() const override;
    std::string GenerateTextualDescription() const override;
    int GetDay() const { return mDayOfWeek; }

private:
    int mDayOfWeek = 1;
};

class CPlanningMonth : public CPlanning
{
    ZOLVEX_DECLARE_ALLOC
public:
    CPlanningMonth() = default;
    CPlanningMonth(int id, int dayOfMonth, int hour, int minute, int second);

    Planning_Type GetPlanningType() const override { return PLANNING_MONTH; }
    CTime GetNextTime(CTime from) const override;
    std::string GenerateTrigger() const override;
    std::string GenerateTextualDescription() const override;
    int GetDay() const { return mDayOfMonth; }

    // The day the rule falls on in that month: short months and February
    // take their last day, out-of-range days are clamped.
    static int DayInMonth(int day, int year, int month);

private:
    int mDayOfMonth = 1;
};

// A new rule of the same kind with the same values; null for an unknown kind.
CPlanning* CopyPlanning(const CPlanning& rule);
