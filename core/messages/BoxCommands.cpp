/*
 * Builds the texts of the commands declared in BoxCommands.h. Each constructor formats its
 * complete text and hands it to AppendText, which adds it to the payload inherited from CMessage;
 * GetType returns a separate label that is not part of that text. Commands without arguments come
 * from one macro, the others place their arguments with StringFormat, some after dividing them by
 * a scaling factor. The fields carry no names, so their order and number in the format strings are
 * what gives them meaning.
 */
#include "messages/BoxCommands.h"

#include "messages/MessageScaling.h"
#include "platform/StringFormat.h"

namespace
{
// Takes the length from the string, so no terminating zero enters the payload: "FMS1,1" adds 6
// bytes.
void AppendText(CMessage& message, const std::string& text)
{
    message.AddBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}
} // namespace

// Supplies the members that ZOLVEX_FIXED_BOX_COMMAND declares in the header. A name listed there
// but not here would leave its constructor, destructor and GetType undefined at link time.
#define ZOLVEX_DEFINE_FIXED_BOX_COMMAND(Name, Payload, Type) \
    ZOLVEX_DEFINE_ALLOC(Name)                                \
    Name::Name() { AppendText(*this, Payload); }             \
    Name::~Name() = default;                                 \
    std::string Name::GetType() { return Type; }

// Class, payload and label, in this order: a CCheckCom carries "check,1" and its GetType returns
// "Check-COM".
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CCheckCom, "check,1", "Check-COM")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CGetVersion, "$Version,1", "GetVersion")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CGetExtendedVersion, "$ExtendedVersion,1", "GetVersion")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CFMSConfig, "QvFMSConfig,1", "FMS-config")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CResetSV, "QvResetSV,8,256", "ResetSV")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS1Message, "FMS1,1", "Request-FMS1")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS2Message, "FMS2,1", "Request-FMS2")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS3Message, "FMS3,1", "Request-FMS3")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS4Message, "FMS4,1", "Request-FMS4")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS6Message, "FMS6,1", "Request-FMS6")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS7Message, "FMS7,1", "Request-FMS7")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS8Message, "FMS8,1", "Request-FMS8")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestFMS12Message, "FMS12,1", "Request-FMS12")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestTrailerID, "QvTID,1", "Request-TrailerID")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestCalibration, "Calibration,1", "Request-Calibration")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestGreenZone, "ReqGZ,1", "Request-GreenZone")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestDiagnostics, "QvDiag1,1", "Request-Diagnostics")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestTFU, "QvTFUALL,1", "Request-TFU")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(CRequestThresholds, "QvTh1,1", "Request-Thresholds")
ZOLVEX_DEFINE_FIXED_BOX_COMMAND(COdometerAll, "QvOdoALL,1", "Odometer-All")

#undef ZOLVEX_DEFINE_FIXED_BOX_COMMAND

// Positions 1, 2, 3, 4, 6, 7, 8 and 12 of the twenty FMS positions; the rest are 0.
#define FMS_POSITIONS "%d,%d,%d,%d,0,%d,%d,%d,0,0,0,%d,0,0,0,0,0,0,0,0"

ZOLVEX_DEFINE_ALLOC(CSetFMS)

CSetFMS::CSetFMS(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
    : mTimerFMS1(fms1), mTimerFMS2(fms2), mTimerFMS3(fms3), mTimerFMS4(fms4), mTimerFMS6(fms6), mTimerFMS7(fms7),
      mTimerFMS8(fms8), mTimerFMS12(fms12)
{
    // Seven of the timers share one factor. Timer 6 has its own, so it is converted separately
    // below and must not go through this lambda.
    auto scaled = [](int value) { return TruncateToInt(value / _FACTOR_FMS_TIMER); };
    AppendText(*this, StringFormat("SetFMS," FMS_POSITIONS, scaled(fms1), scaled(fms2), scaled(fms3), scaled(fms4),
                                        TruncateToInt(fms6 / _FACTOR_FMS_6_TIMER), scaled(fms7), scaled(fms8),
                                        scaled(fms12)));
}

CSetFMS::~CSetFMS() = default;
std::string CSetFMS::GetType() { return "Set-FMS"; }

ZOLVEX_DEFINE_ALLOC(CSetFMSTriggers)

CSetFMSTriggers::CSetFMSTriggers(int fms1, int fms2, int fms3, int fms4, int fms6, int fms7, int fms8, int fms12)
    : mTriggerFMS1(fms1), mTriggerFMS2(fms2), mTriggerFMS3(fms3), mTriggerFMS4(fms4), mTriggerFMS6(fms6),
      mTriggerFMS7(fms7), mTriggerFMS8(fms8), mTriggerFMS12(fms12)
{
    // Triggers go out as given. The arguments 1, 2, 3, 4, 6, 7, 8, 12 give
    // "SetFMStrigger,1,2,3,4,0,6,7,8,0,0,0,12" followed by eight more zeros, so each value lands
    // at the position of its message number.
    AppendText(*this, StringFormat("SetFMStrigger," FMS_POSITIONS, fms1, fms2, fms3, fms4, fms6, fms7, fms8, fms12));
}

CSetFMSTriggers::~CSetFMSTriggers() = default;
std::string CSetFMSTriggers::GetType() { return "Set-FMSTriggers"; }

// Both numbers are written unscaled: 3 and 40 become "QvCalib,3,40".
ZOLVEX_DEFINE_ALLOC(CSetCalibration)
CSetCalibration::CSetCalibration(int first, int second) { AppendText(*this, StringFormat("QvCalib,%d,%d", first, second)); }
CSetCalibration::~CSetCalibration() = default;
std::string CSetCalibration::GetType() { return "Set-Calibration"; }

ZOLVEX_DEFINE_ALLOC(CSetGreenZone)
CSetGreenZone::CSetGreenZone(int first, int second) { AppendText(*this, StringFormat("SetGZ,%d,%d", first, second)); }
CSetGreenZone::~CSetGreenZone() = default;
std::string CSetGreenZone::GetType() { return "Set-GreenZone"; }

ZOLVEX_DEFINE_ALLOC(CSetThresholds)

CSetThresholds::CSetThresholds(int first, int second, int third, int fourth, int fifth, int sixth)
{
    // The six thresholds fill the first fields in argument order; the fields after them are fixed
    // at 0.
    AppendText(*this, StringFormat("SetTh1,%d,%d,%d,%d,%d,%d,0,0,0,0,0,0,0,0,0,0,0,0,0,0", first, second, third, fourth,
                          fifth, sixth));
}

CSetThresholds::~CSetThresholds() = default;
std::string CSetThresholds::GetType() { return "Set-Thresholds"; }

ZOLVEX_DEFINE_ALLOC(CResetFMS4)

CResetFMS4::CResetFMS4(int value1, int value2, int value3, int fuelUsedDuringIdle, int value5, int fuelUsedDuringPto,
    int value7, int value8, int value9, int value10, int value11, int value12, int value13, int value14)
{
    // Fields 4, 6 and 12 are written with one decimal. The first two are scaled; value12 is not,
    // but %.1f reads a double, so the int has to be cast: 7 becomes "7.0". Adding or moving a
    // field means changing the format and the arguments together, since they are matched by
    // position alone.
    AppendText(*this, StringFormat("REset4,%d,%d,%d,%.1f,%d,%.1f,%d,%d,%d,%d,%d,%.1f,%d,%d", value1, value2, value3,
                          fuelUsedDuringIdle / _FACTOR_FMS4_FUEL_USED_DURING_IDLE, value5,
                          fuelUsedDuringPto / _FACTOR_FMS4_FUEL_USED_DURING_PTO, value7, value8, value9, value10,
                          value11, static_cast<double>(value12), value13, value14));
}

CResetFMS4::~CResetFMS4() = default;
std::string CResetFMS4::GetType() { return "Reset-FMS4"; }

ZOLVEX_DEFINE_ALLOC(CSetOdometer)
CSetOdometer::CSetOdometer(int odometer)
{
    // TruncateToInt brings the scaled value back to the int that %d expects. Odometer, fuel and
    // engine hours each have their own factor, so the three are not interchangeable.
    AppendText(*this, StringFormat("SetKM,%d", TruncateToInt(odometer / _FACTOR_FMS1_ODOMETER)));
}
CSetOdometer::~CSetOdometer() = default;
std::string CSetOdometer::GetType() { return "Set-Odometer"; }

ZOLVEX_DEFINE_ALLOC(CSetFuel)
CSetFuel::CSetFuel(int fuel) { AppendText(*this, StringFormat("SetTFU,%d", TruncateToInt(fuel / _FACTOR_FMS1_FUEL))); }
CSetFuel::~CSetFuel() = default;
std::string CSetFuel::GetType() { return "Set-Fuel"; }

ZOLVEX_DEFINE_ALLOC(CSetEngineHours)
CSetEngineHours::CSetEngineHours(int engineHours)
{
    AppendText(*this, StringFormat("SetTEH,%d", TruncateToInt(engineHours / _FACTOR_FMS1_ENGINE_HOURS)));
}
CSetEngineHours::~CSetEngineHours() = default;
std::string CSetEngineHours::GetType() { return "Set-EngineHours"; }

ZOLVEX_DEFINE_ALLOC(CSetTachoKind)

CSetTachoKind::CSetTachoKind(ETachoKind kind)
{
    const char* suffix = "";
    // Each kind stands for three numbers that follow the command name: TACHO_STONERIDGE gives
    // "SetTachoK,8,3,512".
    switch (static_cast<int>(kind))
    {
    case TACHO_AUTO_DETECT: suffix = "0,1,512"; break;
    case TACHO_VDO: suffix = "8,2,512"; break;
    case TACHO_STONERIDGE: suffix = "8,3,512"; break;
    case TACHO_ACTIA: suffix = "8,4,512"; break;
    default: break;
    }
    // The prefix is made a std::string first because two character pointers cannot be joined with
    // +.
    AppendText(*this, std::string("SetTachoK,") + suffix);
}

CSetTachoKind::~CSetTachoKind() = default;
std::string CSetTachoKind::GetType() { return "Set-TachoKind"; }

// The enumerator's number is the only argument: TFU_ON gives "QvTFUConfig,1" and TFU_OFF
// "QvTFUConfig,0".
ZOLVEX_DEFINE_ALLOC(CTFUConfig)
CTFUConfig::CTFUConfig(ETFUvalue value) { AppendText(*this, StringFormat("QvTFUConfig,%d", static_cast<int>(value))); }
CTFUConfig::~CTFUConfig() = default;
std::string CTFUConfig::GetType() { return "Set-TFUConfig"; }
