#pragma once
// The program's crash reporter: fatal signals are caught on an alternate
// stack and leave a report folder (the signal, the version, a backtrace and
// copies of the attached files) on this machine; then the program may be
// restarted, and dies of its signal. Nothing is ever sent anywhere.
#include "platform/ZolvexExport.h"

// Flags of the install record.
enum : unsigned
{
    CRASH_ALL_HANDLERS = 0x1FFF,
    CRASH_NO_GUI = 0x2000,
    CRASH_RESTART = 0x10000,
    // Accepted for the record's sake: reports are never sent.
    CRASH_SEND_QUEUED_REPORTS = 0x40000,
};

// Flags of an attached file.
enum : unsigned
{
    CRASH_FILE_COPY_AT_CRASH = 0x1,
    CRASH_FILE_ALLOW_MISSING = 0x2,
};

struct SCrashInstallInfo
{
    unsigned short size; // sizeof(SCrashInstallInfo)
    const char* applicationName;
    const char* applicationVersion;
    const char* emailTo;
    const char* emailSubject;
    const char* url;
    unsigned priorities[3];
    unsigned flags;
    const char* privacyPolicyUrl;
    const char* restartCommandLine;
    // Where the report folders go; created 0700 when missing. Required.
    const char* reportFolder;
    // The program that a restart runs; null: this program.
    const char* restartProgram;
};

struct SCrashInfo
{
    int signalNumber;
    // The report folder of this crash.
    const char* reportFolder;
};

// Runs inside the signal handler: only async-signal-safe calls. Returns 1.
using CrashCallbackFunction = int (*)(const SCrashInfo* info, void* userParameter);

// 0 when installed; otherwise the reason is the last error text.
ZOLVEX_API int CrashInstall(const SCrashInstallInfo* info);
// Copies the last error text into buffer (cut to size); returns its length,
// or 0 without touching buffer when there is none.
ZOLVEX_API int CrashGetLastErrorText(char* buffer, unsigned size);
ZOLVEX_API int CrashSetCallback(CrashCallbackFunction callback, void* userParameter);
// Copies the file into each report under destinationName (null: its own
// name). 0 when added.
ZOLVEX_API int CrashAddFile(const char* path, const char* destinationName, const char* description, unsigned flags);
// Puts the previous signal handlers back.
ZOLVEX_API int CrashUninstall();
