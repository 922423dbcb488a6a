/*
 * Pins the exact payload text and type name of the box commands. One table pairs a freshly built
 * command with both expected strings, and the two tests each rebuild that table and walk through
 * it. The first test compares payload and type; the second offers the commands some input bytes
 * and requires a refusal that leaves the payload as it was. A command added to the table is
 * covered by both tests at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/BoxCommands.h"

namespace
{
std::string PayloadOf(CMessage& message)
{
    unsigned char* data = nullptr;
    int count = 0;
    message.GetBinaryData(data, count);
    std::string text(reinterpret_cast<char*>(data), static_cast<size_t>(count));
    // The array handed out by GetBinaryData belongs to the caller, so it is released here, after
    // the string has taken its own copy.
    delete[] data;
    return text;
}

struct CommandCase
{
    std::unique_ptr<CMessage> command;
    std::string payload;
    std::string type;
};

std::vector<CommandCase> AllCommands()
{
    std::vector<CommandCase> cases;
    // Takes ownership of the raw pointer, which lets a row be written as a plain new expression.
    auto add = [&](CMessage* command, const char* payload, const char* type) {
        cases.push_back({std::unique_ptr<CMessage>(command), payload, type});
    };
    add(new CCheckCom, "check,1", "Check-COM");
    add(new CGetVersion, "$Version,1", "GetVersion");
    add(new CGetExtendedVersion, "$ExtendedVersion,1", "GetVersion");
    add(new CFMSConfig, "QvFMSConfig,1", "FMS-config");
    add(new CResetSV, "QvResetSV,8,256", "ResetSV");
    add(new CRequestFMS1Message, "FMS1,1", "Request-FMS1");
    add(new CRequestFMS2Message, "FMS2,1", "Request-FMS2");
    add(new CRequestFMS3Message, "FMS3,1", "Request-FMS3");
    add(new CRequestFMS4Message, "FMS4,1", "Request-FMS4");
    add(new CRequestFMS6Message, "FMS6,1", "Request-FMS6");
    add(new CRequestFMS7Message, "FMS7,1", "Request-FMS7");
    add(new CRequestFMS8Message, "FMS8,1", "Request-FMS8");
    add(new CRequestFMS12Message, "FMS12,1", "Request-FMS12");
    add(new CRequestTrailerID, "QvTID,1", "Request-TrailerID");
    add(new CRequestCalibration, "Calibration,1", "Request-Calibration");
    add(new CRequestGreenZone, "ReqGZ,1", "Request-GreenZone");
    add(new CRequestDiagnostics, "QvDiag1,1", "Request-Diagnostics");
    add(new CRequestTFU, "QvTFUALL,1", "Request-TFU");
    add(new CRequestThresholds, "QvTh1,1", "Request-Thresholds");
    add(new COdometerAll, "QvOdoALL,1", "Odometer-All");
    add(new CSetFMS(1, 2, 3, 4, 5, 6, 7, 8), "SetFMS,1,2,3,4,0,5,6,7,0,0,0,8,0,0,0,0,0,0,0,0", "Set-FMS");
    // Negative numbers and the largest int must appear as plain decimals. Fixed zeros sit between
    // the arguments, so the fifth argument, -5, lands in field 6 and the eighth in field 12 of 20.
    add(new CSetFMS(-1, 0, 2147483647, 4, -5, 6, 7, 8),
        "SetFMS,-1,0,2147483647,4,0,-5,6,7,0,0,0,8,0,0,0,0,0,0,0,0", "Set-FMS");
    add(new CSetFMSTriggers(1, 2, 3, 4, 5, 6, 7, 8), "SetFMStrigger,1,2,3,4,0,5,6,7,0,0,0,8,0,0,0,0,0,0,0,0",
        "Set-FMSTriggers");
    add(new CSetCalibration(5, -3), "QvCalib,5,-3", "Set-Calibration");
    add(new CSetGreenZone(10, 20), "SetGZ,10,20", "Set-GreenZone");
    add(new CSetThresholds(1, 2, 3, 4, 5, 6), "SetTh1,1,2,3,4,5,6,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "Set-Thresholds");
    // The 4th, 6th and 12th arguments are written with one decimal place, the others as integers.
    add(new CResetFMS4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14),
        "REset4,1,2,3,4.0,5,6.0,7,8,9,10,11,12.0,13,14", "Reset-FMS4");
    // The largest int in a decimal field must keep all its digits and not switch to an exponent.
    add(new CResetFMS4(-1, 0, 0, -4, 0, 2147483647, 0, 0, 0, 0, 0, -5, 0, 0),
        "REset4,-1,0,0,-4.0,0,2147483647.0,0,0,0,0,0,-5.0,0,0", "Reset-FMS4");
    add(new CSetOdometer(123456), "SetKM,123456", "Set-Odometer");
    add(new CSetFuel(-7), "SetTFU,-7", "Set-Fuel");
    add(new CSetEngineHours(99), "SetTEH,99", "Set-EngineHours");
    add(new CSetTachoKind(TACHO_AUTO_DETECT), "SetTachoK,0,1,512", "Set-TachoKind");
    add(new CSetTachoKind(TACHO_VDO), "SetTachoK,8,2,512", "Set-TachoKind");
    add(new CSetTachoKind(TACHO_STONERIDGE), "SetTachoK,8,3,512", "Set-TachoKind");
    add(new CSetTachoKind(TACHO_ACTIA), "SetTachoK,8,4,512", "Set-TachoKind");
    // A kind cast from 4 or -1 matches none of the rows above and gives the command word and its
    // comma with no fields behind them.
    add(new CSetTachoKind(static_cast<ETachoKind>(4)), "SetTachoK,", "Set-TachoKind");
    add(new CSetTachoKind(static_cast<ETachoKind>(-1)), "SetTachoK,", "Set-TachoKind");
    add(new CTFUConfig(CTFUConfig::TFU_ON), "QvTFUConfig,1", "Set-TFUConfig");
    add(new CTFUConfig(CTFUConfig::TFU_OFF), "QvTFUConfig,0", "Set-TFUConfig");
    return cases;
}
} // namespace

TEST(BoxCommands, PayloadsAndTypes)
{
    for (CommandCase& c : AllCommands())
    {
        EXPECT_EQ(PayloadOf(*c.command), c.payload) << c.type;
        EXPECT_EQ(c.command->GetType(), c.type) << c.payload;
    }
}

TEST(BoxCommands, AreNeverParsed)
{
    // These seven characters are the payload of the first row, so even a command that is offered
    // its own text has to return false. The length 7 leaves out the terminating zero.
    unsigned char data[] = "check,1";
    for (CommandCase& c : AllCommands())
    {
        EXPECT_FALSE(c.command->Feed(data, 7)) << c.type;
        EXPECT_EQ(PayloadOf(*c.command), c.payload) << c.type;
    }
}
