// The developers' test routines of the library front. They report through
// the debug output only.
#include <cstring>

#include "fleet/CDatabaseSelfTest.h"
#include "fleet/CFleetInterface.h"
#include "fleet/FleetListExchange.h"
#include "base/StringHelpers.h"
#include "link/CTCPSocket.h"
#include "model/DataFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Threads.h"

namespace
{
// Test frames: "check,1" and "$ExtendedVersion,1" framed with the fixed
// check bytes 99 99, not a computed CRC.
const unsigned char kSmallFrame[] = {0x7E, 'c', 'h', 'e', 'c', 'k', ',', '1', 0x99, 0x99, 0x7E};
const unsigned char kBiggerFrame[] = {0x7E, '$', 'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', 'V', 'e', 'r', 's', 'i',
    'o', 'n', ',', '1', 0x99, 0x99, 0x7E};

// The by-value copy supplies the writable bytes that the cast to unsigned char* needs; size()
// leaves out the terminating zero, so only the text itself goes out.
void SendText(CTCPSocket& socket, std::string text)
{
    socket.SendData(reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

void SendFrame(CTCPSocket& socket, const unsigned char* frame, unsigned length)
{
    // The frames are const, so a writable copy is sent. A frame must fit into these 32 bytes: the
    // two above take 11 and 22.
    unsigned char copy[32];
    std::memcpy(copy, frame, length);
    socket.SendData(copy, length);
}

void TraceReads(CTCPSocket& socket, int polls, unsigned pauseMs)
{
    unsigned char buffer[1024];
    for (int poll = 0; poll < polls; ++poll)
    {
        // Cleared before each read, so a short read does not show the tail of the one before.
        std::memset(buffer, 0, sizeof buffer);
        // Asking for 1023 of the 1024 bytes leaves the last one zero, which ends the string for
        // the trace; a zero byte within the data cuts the traced text there.
        socket.RecieveData(buffer, 1023);
        DebugOutput(std::string("Bytes read: ") + reinterpret_cast<const char*>(buffer) + "\n");
        SleepMs(pauseMs);
    }
}
} // namespace

// Blocks its caller through two conversations with the same server, one over mTestConnection and
// one over a local socket. The replies are only traced, not compared with anything. With a poll
// pause of 100 ms, the 10 and 120 polls alone take at least 13 seconds.
void CFleetInterface::TestScenario()
{
    const SFleetDiagnosticsSettings settings = GetDiagnosticsSettings();
    // The user's credentials go to a configured test server only.
    if (settings.testServerHost.empty())
    {
        DebugOutput("TestScenario: no test server configured\n");
        return;
    }
    const SFleetListTimings timings = GetFleetListTimings();

    mTestConnection = new CTCPSocket();
    mTestConnection->InitializeClient(settings.testServerHost, settings.testServerPort);
    mTestConnection->Connect();
    SendText(*mTestConnection, BuildListRequest(mUsername, mPasswordDigest, kListCommand));
    TraceReads(*mTestConnection, 10, timings.testPollMs);
    delete mTestConnection;
    // Reset so that the member does not go on pointing at the deleted socket.
    mTestConnection = nullptr;

    DebugOutput("\n\nWill try to CONNECT\n\n");
    CTCPSocket box;
    box.InitializeClient(settings.testServerHost, settings.testServerPort);
    box.Connect();
    SendText(box, "~" + mUsername + "," + mPasswordDigest + ",CONNECT,1200~");
    // The pause lies between CONNECT and the first frame; replies are read only after both frames
    // are sent.
    SleepMs(timings.testConnectPauseMs);
    DebugOutput("\n\nWill try to send data to box\n\n");
    SendFrame(box, kSmallFrame, sizeof kSmallFrame);
    DebugOutput("\n\nWill try to send bigger data to box\n\n");
    SendFrame(box, kBiggerFrame, sizeof kBiggerFrame);
    TraceReads(box, 120, timings.testPollMs);
}

void CFleetInterface::TestDatabase()
{
    std::string path = GetDiagnosticsSettings().scratchDatabasePath;
    // A configured path is used as it stands; the folder is created only for the default one.
    if (path.empty())
    {
        // Not named like a user's store, so no user's data is ever deleted.
        const std::string folder = GetDataFolder() + "/Database";
        CreateDirectoryRecursively(folder);
        path = folder + "/SelfTestDB";
    }
    CDatabaseSelfTest* test = new CDatabaseSelfTest(path);
    const bool passed = test->Run();
    delete test;
    DebugOutput(passed ? "Database test successfull\n" : "Database test NOT successfull\n");
}
