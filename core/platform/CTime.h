#pragma once
// Points in time as seconds since 1970 and spans between them; calendar
// fields are local time with daylight saving left to the C library.
#include <cstdint>
#include <string>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CTimeSpan
{
public:
    CTimeSpan() = default;
    explicit CTimeSpan(std::int64_t seconds) : mSeconds(seconds) {}
    CTimeSpan(std::int64_t days, int hours, int minutes, int seconds)
        : mSeconds(((days * 24 + hours) * 60 + minutes) * 60 + seconds)
    {
    }

    std::int64_t GetTimeSpan() const { return mSeconds; }
    std::int64_t GetDays() const { return mSeconds / 86400; }
    std::int64_t GetTotalHours() const { return mSeconds / 3600; }
    std::int64_t GetTotalMinutes() const { return mSeconds / 60; }
    std::int64_t GetTotalSeconds() const { return mSeconds; }
    int GetHours() const { return static_cast<int>(GetTotalHours() - GetDays() * 24); }
    int GetMinutes() const { return static_cast<int>(GetTotalMinutes() - GetTotalHours() * 60); }
    int GetSeconds() const { return static_cast<int>(mSeconds - GetTotalMinutes() * 60); }

    CTimeSpan operator+(CTimeSpan other) const { return CTimeSpan(mSeconds + other.mSeconds); }
    CTimeSpan operator-(CTimeSpan other) const { return CTimeSpan(mSeconds - other.mSeconds); }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    std::int64_t mSeconds = 0;
};

class ZOLVEX_API CTime
{
public:
    CTime() = default;
    explicit CTime(std::int64_t secondsSince1970) : mTime(secondsSince1970) {}
    // Local calendar time; dst -1 lets the C library decide.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

    // The current time, from the process-wide clock (the system clock unless
    // a test has put one of its own in its place).
    static CTime GetCurrentTime();

    std::int64_t GetTime() const { return mTime; }
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // 1 for Sunday to 7 for Saturday.
    int GetDayOfWeek() const;
    // strftime over the local time; the C locale's names are used.
    std::string Format(const char* format) const;
    std::string FormatGmt(const char* format) const;
    bool GetLocalTm(struct tm& out) const;

    CTime operator+(CTimeSpan span) const { return CTime(mTime + span.GetTimeSpan()); }
    CTime operator-(CTimeSpan span) const { return CTime(mTime - span.GetTimeSpan()); }
    CTime& operator+=(CTimeSpan span)
    {
        mTime += span.GetTimeSpan();
        return *this;
    }
    CTime& operator-=(CTimeSpan span)
    {
        mTime -= span.GetTimeSpan();
        return *this;
    }
    CTimeSpan operator-(CTime other) const { return CTimeSpan(mTime - other.mTime); }
    auto operator<=>(const CTime&) const = default;

private:
    std::int64_t mTime = 0;
};

// The clock that CTime::GetCurrentTime reads: seconds since 1970. Null puts
// the system clock back. Tests step it across days and daylight-saving
// changes without sleeping.
using CClockFunction = std::int64_t (*)();
ZOLVEX_API void SetClock(CClockFunction clock);
