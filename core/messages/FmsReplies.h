/*
 * Declares reply classes that take received bytes through Feed and keep the decoded fields as
 * members. The data replies derive from CFMSMessage, draw their common members from one macro and
 * declare no getters for their fields. The two settings replies derive straight from CMessage and
 * keep one text plus one number per FMS message, which callers read through getters. Both groups
 * cover the same message numbers: 1 to 4, 6 to 8 and 12.
 */
#pragma once
// The box's FMS vehicle-data replies ("$FMS1," to "$FMS12,") and its FMS
// timer and trigger settings replies. Numbers are scaled by the constants of
// CMessage; missing or bad fields read as 0, false or empty texts. Only the
// two settings replies are exported.
#include <string>

#include "messages/CMessage.h"
#include "platform/ZolvexExport.h"

// A forward declaration is enough here, because the factory is only named in friend declarations.
class CMessageFactory;

// Common base of the numbered data replies. It declares no Feed of its own, so each numbered class
// brings one.
class CFMSMessage : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    ~CFMSMessage() override;
    std::string GetType() override;

protected:
    // Protected, so this class can only be built as the base part of a numbered reply.
    CFMSMessage();
};

// Ends in a protected section, so the fields written after it in a class are protected too. It
// must come first in the class body, and mText is then laid out ahead of the class's own fields.
#define ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(Name)            \
    ZOLVEX_DECLARE_ALLOC                                    \
public:                                                     \
    Name();                                                 \
    ~Name() override;                                       \
    std::string GetType() override;                         \
    bool Feed(unsigned char* data, int length) override;    \
                                                            \
protected:                                                  \
    std::string mText;

class CFMS1Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS1Message)
    int mOdometer;
    int mFuel;
    int mEngineHours;
    int mActualSpeed;
    int mEngineSpeed;
    int mEngineTorque;
    bool mFlag7;
    int mAcceleratorPedalPosition;
    // Four slots for 9 to 12 inclusive, so index 0 belongs to 9 and index 3 to 12. The other
    // numbered arrays in these classes are sized the same way.
    bool mFlags9To12[4];
    int mFuelLevel;
    int mEngineTemperature;
    int mTurboPressure;
    int mAxleWeights[4];
    int mServiceDistance;
};

class CFMS2Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS2Message)
    std::string mFirstText;
    std::string mSecondText;
    int mYear;
    int mMonth;
    int mDay;
    int mHour;
    int mMinutes;
    int mSeconds;
    int mLocalMinutes;
    int mLocalHours;
};

class CFMS3Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS3Message)
    bool mFlag1;
    int mIntegers2To3[2];
    bool mFlags4To6[3];
    int mIntegers7To8[2];
    bool mFlags9To12[4];
    int mTachoVehicleSpeed;
    std::string mTexts14To15[2];
    int mOdometer;
    int mTotalFuel;
};

class CFMS4Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS4Message)
    int mIntegers1To3[3];
    int mFuelUsedDuringIdle;
    int mInteger5;
    int mFuelUsedDuringPto;
    // Eight slots: number n sits at index n - 7, so 14 is at index 7.
    int mIntegers7To14[8];
};

class CFMS6Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS6Message)
    double mValue;
};

class CFMS7Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS7Message)
    int mIntegers1To2[2];
    int mCostingDistance;
    int mInteger4;
    int mGreenZoneDistance;
    int mInteger6;
    int mCruiseDistance;
};

class CFMS8Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS8Message)
    static const int FLAG_COUNT = 26;
    bool mFlags[FLAG_COUNT];
};

class CFMS12Message : public CFMSMessage
{
    ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS(CFMS12Message)
    // One trailer: fields 1 to 7 of a group of ten; 8 to 10 are not kept.
    struct STrailer
    {
        std::string mText;
        bool mFlag;
        int mTrailerAxleWeight;
        bool mFlags[2];
        int mIntegers[2];
    };
    // Two groups of ten fields make room for twenty fields in one reply.
    STrailer mTrailers[2];
};

#undef ZOLVEX_FMS_DATA_MESSAGE_OPERATIONS

class ZOLVEX_API CFMSConfigResponse : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Copying is public although the default constructor is not: callers can duplicate a reply
    // they were given but cannot make an empty one. Check both copy operations whenever a field is
    // added.
    CFMSConfigResponse(const CFMSConfigResponse& other);
    CFMSConfigResponse& operator=(const CFMSConfigResponse& other);
    ~CFMSConfigResponse() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

    std::string GetTimeouts();
    int GetTimeoutFMS1();
    int GetTimeoutFMS2();
    int GetTimeoutFMS3();
    int GetTimeoutFMS4();
    int GetTimeoutFMS6();
    int GetTimeoutFMS7();
    int GetTimeoutFMS8();
    int GetTimeoutFMS12();

protected:
    // Only the codec makes one from received bytes.
    CFMSConfigResponse();
    // Gives the factory access to the protected constructor. Friendship is not inherited, so a
    // class derived from the factory would not get it.
    friend class CMessageFactory;

private:
    // Takes the text by value, so working on the parameter leaves the caller's string as it was.
    void ParseTimeouts(std::string timeouts);

    std::string mTimeouts;
    int mTimeoutFMS1;
    int mTimeoutFMS2;
    int mTimeoutFMS3;
    int mTimeoutFMS4;
    int mTimeoutFMS6;
    int mTimeoutFMS7;
    int mTimeoutFMS8;
    int mTimeoutFMS12;
};

class ZOLVEX_API CFMSTriggersResponse : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // As with the timer reply, a received object can be copied but not default-built by callers. A
    // new field has to be checked against both copy operations.
    CFMSTriggersResponse(const CFMSTriggersResponse& other);
    CFMSTriggersResponse& operator=(const CFMSTriggersResponse& other);
    ~CFMSTriggersResponse() override;
    std::string GetType() override;
    bool Feed(unsigned char* data, int length) override;

    std::string GetTriggers();
    int GetTriggerFMS1();
    int GetTriggerFMS2();
    int GetTriggerFMS3();
    int GetTriggerFMS4();
    int GetTriggerFMS6();
    int GetTriggerFMS7();
    int GetTriggerFMS8();
    int GetTriggerFMS12();

protected:
    // Only the codec makes one from received bytes.
    CFMSTriggersResponse();
    friend class CMessageFactory;

private:
    // Works on its own copy of the text, like ParseTimeouts.
    void ParseTriggers(std::string triggers);

    std::string mTriggers;
    int mTriggerFMS1;
    int mTriggerFMS2;
    int mTriggerFMS3;
    int mTriggerFMS4;
    int mTriggerFMS6;
    int mTriggerFMS7;
    int mTriggerFMS8;
    int mTriggerFMS12;
};
