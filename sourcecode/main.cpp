#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "debuglines.h"
#include "displaycheck.h"
#include "model/DataFolder.h"
#include "platform/CrashReporter.h"
#include "platform/Files.h"
#include "prompts.h"
#include "stopsignals.h"
#include "singleinstance.h"
#include "zolvexdesk.h"

// Where crash reports would be mailed to; they stay on this machine.
static const char* const kCrashReportRecipient = "support@zolvex.example";

static int CrashCallback(const SCrashInfo*, void*)
{
    return 1;
}

// A start that cannot go on says why in a message box too, for a start from
// a desktop menu; a second start also brings the running copy forward.
static void ShowStartFailure(int argc, char* argv[], const std::string& dataFolder, const InstanceClaim& claim,
                             DisplayCheck& display)
{
    QApplication application(argc, argv);
    display.Release();
    StopSignals stopSignals;
    if (claim.heldElsewhere)
        AskRunningCopyToRaise(dataFolder);
    Prompts::Inform(nullptr, QStringLiteral("Zolvex Tacho"), QString::fromStdString(claim.message));
}

int main(int argc, char* argv[])
{
    const NonEmptyDebugLines debugLines;
    const std::string dataFolder = GetDataFolder();
    // One copy per data folder: a second start ends here and touches nothing,
    // as does a start on a data folder that cannot be written.
    const InstanceClaim claim = ClaimSingleInstance(dataFolder, argc, argv);
    // Without a display Qt aborts, which is no crash to report or restart.
    DisplayCheck display;
    if (!claim.start)
    {
        if (display.Missing().empty())
            ShowStartFailure(argc, argv, dataFolder, claim, display);
        return 1;
    }
    if (!display.Missing().empty())
    {
        std::fprintf(stderr, "%s\n", display.Missing().c_str());
        return 1;
    }
    const std::string reportFolder = JoinPath(dataFolder, "CrashReports");

    SCrashInstallInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.applicationName = "Zolvex Tacho";
    info.applicationVersion = "1.21.0";
    info.emailTo = kCrashReportRecipient;
    info.emailSubject = "Zolvex Tacho 1.21.0 Error Report";
    info.url = "";
    info.priorities[0] = 3;
    info.priorities[1] = 2;
    info.priorities[2] = 1;
    info.flags = CRASH_ALL_HANDLERS | CRASH_RESTART | CRASH_SEND_QUEUED_REPORTS | CRASH_NO_GUI;
    info.privacyPolicyUrl = "";
    info.restartCommandLine = "/restart";
    info.reportFolder = reportFolder.c_str();
    if (CrashInstall(&info) != 0)
    {
        char message[512] = "Zolvex Tacho - error 001";
        CrashGetLastErrorText(message, sizeof message);
        std::printf("%s\n", message);
        return 1;
    }
    CrashSetCallback(CrashCallback, nullptr);
    const std::string lastUser = JoinPath(dataFolder, "lastuser.txt");
    CrashAddFile(lastUser.c_str(), nullptr, "last user name", CRASH_FILE_COPY_AT_CRASH | CRASH_FILE_ALLOW_MISSING);

    // "/restart" from the crash reporter is accepted and changes nothing.
    QApplication application(argc, argv);
    display.Release();
    StopSignals stopSignals;
    // Listening before the start-up prompts: a second start brings them forward.
    RaiseRequests raiseRequests(dataFolder);
    int result = 0;
    {
        ZolvexDesk window;
        raiseRequests.SetWindow(&window);
        // A stop signal during the start-up skips the loop, not the shut-down.
        if (!StopSignals::Received())
        {
            window.show();
            result = application.exec();
        }
        raiseRequests.SetWindow(nullptr);
        // A crash while taking down is not reported.
        CrashUninstall();
    }
    return result;
}
