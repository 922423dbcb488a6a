// The crash reporter's five calls, as the program reaches them in the library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempFolder.h"
#include "platform/CrashReporter.h"

TEST(Exports, CrashReporterAsTheProgramUsesIt)
{
    TempFolder folder;
    const std::string reports = folder.Path() + "/CrashReports";
    SCrashInstallInfo info;
    // Clears the fields that are not set below, so that they hold zero or null instead of stack
    // contents.
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.applicationName = "Zolvex Tacho";
    info.flags = CRASH_ALL_HANDLERS;
    info.reportFolder = reports.c_str();
    ASSERT_EQ(CrashInstall(&info), 0);
    EXPECT_EQ(CrashSetCallback([](const SCrashInfo*, void*) { return 1; }, nullptr), 0);
    const std::string missing = folder.Path() + "/lastuser.txt";
    // The file is never created; CRASH_FILE_ALLOW_MISSING is passed so that registering it
    // succeeds all the same.
    EXPECT_EQ(CrashAddFile(missing.c_str(), nullptr, "last user name", CRASH_FILE_COPY_AT_CRASH | CRASH_FILE_ALLOW_MISSING), 0);
    EXPECT_EQ(CrashUninstall(), 0);
    char text[512] = "";
    // This refused install comes first because it gives the next call an error to describe. A
    // positive result there means that text was written.
    EXPECT_NE(CrashInstall(nullptr), 0);
    EXPECT_GT(CrashGetLastErrorText(text, sizeof text), 0);
}
