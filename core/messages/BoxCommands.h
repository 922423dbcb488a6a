/*
 * Declares one CMessage subclass for each command a caller can send to the box. Commands without
 * arguments are stamped out by a macro, and those with arguments take them all in the constructor.
 * There are no setters, so another value means another command object. Whoever handles a command
 * needs only the CMessage interface: the payload holds the text and GetType gives a label for the
 * kind of command.
 */
#pragma once
// The telematics box's text commands: each constructor writes the complete
// command text into the payload; commands are never parsed from received bytes.
#include <string>

#include "messages/CMessage.h"
#include "model/ModelTypes.h"
#include "platform/ZolvexExport.h"

// A command without arguments whose payload is a fixed text.
#define ZOLVEX_FIXED_BOX_COMMAND(Name)      \
    class ZOLVEX_API Name : public CMessage \
    {                                       \
        ZOLVEX_DECLARE_ALLOC                \
    public:                                 \
        Name();                             \
        ~Name() override;                   \
        std::string GetType() override;     \
    };

// Each name here needs its line with payload and label in BoxCommands.cpp, where
// ZOLVEX_DEFINE_FIXED_BOX_COMMAND defines the members.
ZOLVEX_FIXED_BOX_COMMAND(CCheckCom)
ZOLVEX_FIXED_BOX_COMMAND(CGetVersion)
ZOLVEX_FIXED_BOX_COMMAND(CGetExtendedVersion)
ZOLVEX_FIXED_BOX_COMMAND(CFMSConfig)
ZOLVEX_FIXED_BOX_COMMAND(CResetSV)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS1Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS2Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS3Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS4Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS6Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS7Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS8Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestFMS12Message)
ZOLVEX_FIXED_BOX_COMMAND(CRequestTrailerID)
ZOLVEX_FIXED_BOX_COMMAND(CRequestCalibration)
ZOLVEX_FIXED_BOX_COMMAND(CRequestGreenZone)
ZOLVEX_FIXED_BOX_COMMAND(CRequestDiagnostics)
ZOLVEX_FIXED_BOX_COMMAND(CRequestTFU)
ZOLVEX_FIXED_BOX_COMMAND(CRequestThresholds)
ZOLVEX_FIXED_BOX_COMMAND(COdometerAll)

#undef ZOLVEX_FIXED_BOX_COMMAND

class ZOLVEX_API CSetFMS : public CMessage
{
    // Goes together with ZOLVEX_DEFINE_ALLOC for the same class in BoxCommands.cpp; a new command
    // class needs both.
    ZOLVEX_DECLARE_ALLOC
public:
    // Timers of the FMS messages 1, 2, 3, 4, 6, 7, 8 and 12.
    CSetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    ~CSetFMS() override;
    // A fixed label, here "Set-FMS", that does not depend on the arguments and differs from the
    // "SetFMS" the payload starts with.
    std::string GetType() override;

private:
    // Kept as given; nothing reads them back.
    [[maybe_unused]] int mTimerFMS1;
    [[maybe_unused]] int mTimerFMS2;
    [[maybe_unused]] int mTimerFMS3;
    [[maybe_unused]] int mTimerFMS4;
    [[maybe_unused]] int mTimerFMS6;
    [[maybe_unused]] int mTimerFMS7;
    [[maybe_unused]] int mTimerFMS8;
    [[maybe_unused]] int mTimerFMS12;
};

// Uses the same positions as CSetFMS but writes the numbers without scaling.
class ZOLVEX_API CSetFMSTriggers : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Triggers of the FMS messages 1, 2, 3, 4, 6, 7, 8 and 12.
    CSetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12);
    ~CSetFMSTriggers() override;
    std::string GetType() override;

private:
    // Kept as given; nothing reads them back.
    [[maybe_unused]] int mTriggerFMS1;
    [[maybe_unused]] int mTriggerFMS2;
    [[maybe_unused]] int mTriggerFMS3;
    [[maybe_unused]] int mTriggerFMS4;
    [[maybe_unused]] int mTriggerFMS6;
    [[maybe_unused]] int mTriggerFMS7;
    [[maybe_unused]] int mTriggerFMS8;
    [[maybe_unused]] int mTriggerFMS12;
};

class ZOLVEX_API CSetCalibration : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSetCalibration(int first, int second);
    ~CSetCalibration() override;
    std::string GetType() override;
};

class ZOLVEX_API CSetGreenZone : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSetGreenZone(int first, int second);
    ~CSetGreenZone() override;
    std::string GetType() override;
};

// The order of the arguments is the order of the fields in the command, and nothing checks or
// sorts the values.
class ZOLVEX_API CSetThresholds : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSetThresholds(int first, int second, int third, int fourth, int fifth, int sixth);
    ~CSetThresholds() override;
    std::string GetType() override;
};

// Most values go out as whole numbers; the fourth, sixth and twelfth are written with one decimal,
// and of these the fourth and sixth are divided by a factor first.
class ZOLVEX_API CResetFMS4 : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // The fourteen values in the order of the fields of the FMS4 reply.
    CResetFMS4(int value1, int value2, int value3, int fuelUsedDuringIdle, int value5, int fuelUsedDuringPto,
        int value7, int value8, int value9, int value10, int value11, int value12, int value13, int value14);
    ~CResetFMS4() override;
    std::string GetType() override;
};

class ZOLVEX_API CSetOdometer : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Takes the value before scaling; the constructor divides it, so a caller must not do so as
    // well. Fuel and engine hours below work the same way. Being explicit, it keeps a plain int
    // from silently turning into a command.
    explicit CSetOdometer(int odometer);
    ~CSetOdometer() override;
    std::string GetType() override;
};

class ZOLVEX_API CSetFuel : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CSetFuel(int fuel);
    ~CSetFuel() override;
    std::string GetType() override;
};

class ZOLVEX_API CSetEngineHours : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CSetEngineHours(int engineHours);
    ~CSetEngineHours() override;
    std::string GetType() override;
};

// The kind is not sent as its enum number: the constructor looks up three numbers for it, so a new
// ETachoKind value also needs a case there.
class ZOLVEX_API CSetTachoKind : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    explicit CSetTachoKind(ETachoKind kind);
    ~CSetTachoKind() override;
    std::string GetType() override;
};

class ZOLVEX_API CTFUConfig : public CMessage
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Sent as its number: the box answers "$TFUConfig,1" when it is on.
    enum ETFUvalue
    {
        // These numbers go into the command text as they are, so changing them changes what the
        // box receives.
        TFU_OFF = 0,
        TFU_ON = 1,
    };

    explicit CTFUConfig(ETFUvalue value);
    ~CTFUConfig() override;
    std::string GetType() override;
};
