// The crash reporter on real signals: each crash runs in a death-test child,
// whose restart target is a script that notes its arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/CrashReporter.h"
#include "platform/Threads.h"

namespace
{
namespace fs = std::filesystem;

// A plain array filled in SetUp, before the fork, so the crash callback finds its path without
// allocating.
char gCallbackMarker[PATH_MAX];

// Runs inside the crashed child, so it keeps to open, write and close, which are allowed in a
// signal handler. It appends, so a second call would leave a second line.
int NoteCallback(const SCrashInfo* info, void*)
{
    int fd = ::open(gCallbackMarker, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0)
    {
        // The last digit stands for the signal and needs no formatting call: SIGSEGV, 11, gives
        // '1' and SIGABRT, 6, gives '6'.
        char digit[2] = {static_cast<char>('0' + info->signalNumber % 10), '\n'};
        (void)!::write(fd, digit, sizeof digit);
        ::close(fd);
    }
    return 1;
}

// A file that does not exist reads as an empty string; RestartLines relies on this while the
// script has yet to write.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned Mode(const fs::path& path)
{
    // Zeroed first, so a failed stat yields mode 0 and misses the expected modes.
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    // Drops the file type bits: a folder's 040700 becomes 0700.
    return info.st_mode & 07777;
}

class CrashReporterTest : public ::testing::Test
{
protected:
    // The "fast" style only forks. A style that runs the test program again would make another
    // temp folder in the child, and the parent would look for the reports in the wrong place.
    void SetUp() override
    {
        // A forked child shares this fixture's folders.
        GTEST_FLAG_SET(death_test_style, "fast");
        root = fs::path(folder.Path());
        reports = root / "reports";
        restarts = root / "restarts.txt";
        script = root / "restart.sh";
        // Each run appends one line with its arguments, so the lines count the restarts. The
        // temporary stream closes at the end of the statement, which matters because Linux refuses
        // to execute a file still open for writing.
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << restarts.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(root / "lastuser.txt") << "alice";
        std::snprintf(gCallbackMarker, sizeof gCallbackMarker, "%s", (root / "callback.txt").c_str());
    }

    // The record holds bare pointers, so the two paths are kept in members of the fixture; local
    // strings would be gone once this returns.
    SCrashInstallInfo Record(unsigned flags = CRASH_ALL_HANDLERS | CRASH_RESTART | CRASH_NO_GUI)
    {
        SCrashInstallInfo info;
        std::memset(&info, 0, sizeof info);
        info.size = sizeof info;
        info.applicationName = "Zolvex Tacho";
        info.applicationVersion = "1.21.0";
        info.flags = flags;
        info.restartCommandLine = "/restart";
        info.reportFolder = reportsText.assign(reports.string()).c_str();
        info.restartProgram = scriptText.assign(script.string()).c_str();
        return info;
    }

    // Runs in the child: installs, attaches lastuser.txt and dies of the signal.
    void CrashWith(int signalNumber)
    {
        SCrashInstallInfo info = Record();
        // Exit code 3 means the install failed and 4 that the signal did not kill; neither
        // satisfies KilledBySignal, so both fail the test.
        if (CrashInstall(&info) != 0)
            std::_Exit(3);
        CrashSetCallback(NoteCallback, nullptr);
        const std::string lastUser = (root / "lastuser.txt").string();
        CrashAddFile(lastUser.c_str(), nullptr, "last user name", CRASH_FILE_COPY_AT_CRASH | CRASH_FILE_ALLOW_MISSING);
        // abort() ends the process even when a handler for SIGABRT returns, which raise() does
        // not.
        if (signalNumber == SIGABRT)
            std::abort();
        ::raise(signalNumber);
        std::_Exit(4);
    }

    // Empty when no report folder was made; the check comes first because directory_iterator
    // throws on a missing path. The order of the result is unspecified.
    std::vector<fs::path> ReportFolders() const
    {
        std::vector<fs::path> found;
        if (fs::exists(reports))
            for (const auto& entry : fs::directory_iterator(reports))
                if (entry.is_directory())
                    found.push_back(entry.path());
        return found;
    }

    // The restart runs after the child has died: wait for its note.
    std::vector<std::string> RestartLines(size_t expected) const
    {
        // Polls for up to 100 rounds of 50 ms, about 5 seconds, then returns whatever is there, so
        // callers must check the result. It stops as soon as enough lines exist and does not
        // notice later ones.
        std::vector<std::string> lines;
        for (int round = 0; round < 100; ++round)
        {
            lines.clear();
            std::istringstream text(ReadFile(restarts));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            if (lines.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    TempFolder folder;
    fs::path root, reports, restarts, script;
    std::string reportsText, scriptText;
};

TEST_F(CrashReporterTest, EachFatalSignalLeavesAReportAndRestartsOnce)
{
    const struct
    {
        int number;
        const char* name;
    } signals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
    // Traces of the round before are removed, so the counts below apply to one signal. Every round
    // expects a restart, whereas the next test keeps the reports and expects none for its second
    // crash.
    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        fs::remove_all(reports);
        fs::remove(restarts);
        fs::remove(root / "callback.txt");
        // The child must still die of the original signal after the handler has done its work. The
        // empty pattern accepts any error output.
        EXPECT_EXIT(CrashWith(signal.number), ::testing::KilledBySignal(signal.number), "");

        std::vector<fs::path> folders = ReportFolders();
        // Fatal on a mismatch, since folders[0] is read next.
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(Mode(reports), 0700u);
        EXPECT_EQ(Mode(folders[0]), 0700u);
        const std::string report = ReadFile(folders[0] / "crash.txt");
        EXPECT_NE(report.find("Signal: " + std::to_string(signal.number) + " (" + signal.name + ")"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Version: 1.21.0\n"), std::string::npos);
        EXPECT_NE(report.find("Attached: lastuser.txt (last user name)\n"), std::string::npos);
        const size_t trace = report.find("Backtrace:\n");
        ASSERT_NE(trace, std::string::npos);
        // The heading with its newline is 11 characters, so this asks for at least two more after
        // it.
        EXPECT_GT(report.size(), trace + 12) << "no frames";
        EXPECT_EQ(Mode(folders[0] / "crash.txt"), 0600u);
        EXPECT_EQ(ReadFile(folders[0] / "lastuser.txt"), "alice");
        EXPECT_EQ(Mode(folders[0] / "lastuser.txt"), 0600u);
        // Comparing the whole file also proves that the callback ran exactly once.
        EXPECT_EQ(ReadFile(root / "callback.txt"), std::string(1, static_cast<char>('0' + signal.number % 10)) + "\n");
        EXPECT_EQ(RestartLines(1), std::vector<std::string>{"/restart"});
    }
}

TEST_F(CrashReporterTest, ASecondCrashWithinTheMinuteDoesNotRestart)
{
    EXPECT_EXIT(CrashWith(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    // The first restart must have happened, or its absence after the second crash would prove
    // nothing.
    ASSERT_EQ(RestartLines(1).size(), 1u);
    // The second crash gets a report of its own, but no restart.
    EXPECT_EXIT(CrashWith(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(ReportFolders().size(), 2u);
    // RestartLines(1) returns at once on the line already there, so a wrong second restart is
    // given time to write first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(RestartLines(1).size(), 1u);
}

TEST_F(CrashReporterTest, AMissingAttachmentIsNotedAndTheReportStands)
{
    fs::remove(root / "lastuser.txt");
    EXPECT_EXIT(CrashWith(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<fs::path> folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(ReadFile(folders[0] / "crash.txt").find("Attached: lastuser.txt (last user name) missing\n"),
              std::string::npos);
    // The report notes the loss and leaves no empty copy behind.
    EXPECT_FALSE(fs::exists(folders[0] / "lastuser.txt"));
}

TEST_F(CrashReporterTest, WithoutTheRestartFlagNothingIsRestarted)
{
    EXPECT_EXIT(
        {
            SCrashInstallInfo info = Record(CRASH_ALL_HANDLERS);
            CrashInstall(&info);
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The child ignores the result of the install; a failed one would show here as a missing
    // report.
    EXPECT_EQ(ReportFolders().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(restarts));
}

TEST_F(CrashReporterTest, AfterUninstallACrashLeavesNoReport)
{
    EXPECT_EXIT(
        {
            SCrashInstallInfo info = Record();
            if (CrashInstall(&info) != 0 || CrashUninstall() != 0)
                std::_Exit(3);
            ::raise(SIGSEGV);
        },
        // Whoever handled the signal before (a sanitizer, say) has it back.
        [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 3); }, "");
    EXPECT_TRUE(ReportFolders().empty());
    EXPECT_FALSE(fs::exists(restarts));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedHeap = true; // the sanitizer's allocator reports heap faults itself
#else
constexpr bool kSanitizedHeap = false;
#endif

// Stays false. Being volatile, it keeps the compiler from treating the recursion as endless.
volatile bool gStopRecursion = false;

// Every call takes at least 4096 bytes of stack, so 8 MiB would last fewer than 2048 calls. The
// addition after the inner call keeps it from becoming a loop that uses no stack.
int Recurse(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (gStopRecursion)
        return block[0];
    return Recurse(depth + 1) + block[0];
}

// The volatile pointer is read at each call, so the compiler cannot see that it leads to free and
// drop a malloc with its free, or reason about the double one.
void* (*volatile gFree)(void*) = [](void* block) -> void* {
    std::free(block);
    return nullptr;
};

// A child that has not died within the watchdog's time hung in the handler.
constexpr unsigned kWatchdogSeconds = 60;

TEST_F(CrashReporterTest, HeapCorruptionWhileAnotherThreadAllocatesStillRestarts)
{
    if (kSanitizedHeap)
        GTEST_SKIP() << "the sanitizer's allocator takes over heap faults";
    // If the handler hangs, SIGALRM ends the child and the expected SIGABRT is not met, so the
    // test fails instead of blocking. The busy thread is never joined; it dies with the process.
    EXPECT_EXIT(
        {
            ::alarm(kWatchdogSeconds);
            SCrashInstallInfo info = Record();
            if (CrashInstall(&info) != 0)
                std::_Exit(3);
            std::thread busy([] {
                // Sizes run from 64 to 8255 bytes, so this thread keeps the allocator in use
                // during the crash.
                for (;;)
                    gFree(std::malloc(64 + std::rand() % 8192));
            });
            // A block too large for the per-thread caches, freed twice: glibc
            // finds the fault inside the arena lock and aborts holding it.
            void* block = std::malloc(4096);
            void* after = std::malloc(4096);
            gFree(block);
            gFree(block);
            gFree(after);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // A handler that called malloc could wait forever on the lock its own thread holds; a finished
    // report and restart show that it got through.
    EXPECT_EQ(ReportFolders().size(), 1u);
    EXPECT_EQ(RestartLines(1), std::vector<std::string>{"/restart"});
}

// An overflowed stack has no room for the handler, which therefore needs an alternate one. Such a
// stack belongs to a single thread, so one set up for the main thread would not serve here.
TEST_F(CrashReporterTest, AStackOverflowOnASecondThreadLeavesAReport)
{
    EXPECT_EXIT(
        {
            ::alarm(kWatchdogSeconds);
            SCrashInstallInfo info = Record();
            if (CrashInstall(&info) != 0)
                std::_Exit(3);
            std::thread second = StartThread([] { Recurse(0); });
            second.join();
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<fs::path> folders = ReportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(ReadFile(folders[0] / "crash.txt").find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_EQ(RestartLines(1), std::vector<std::string>{"/restart"});
}

// Runs in the test process itself, not in a child, so the final uninstall matters to the tests
// after it. Before any failure the error text has length 0 and the buffer is left alone.
TEST_F(CrashReporterTest, InstallFailuresLeaveTheirReason)
{
    char text[512] = "untouched";
    EXPECT_EQ(CrashGetLastErrorText(text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");

    SCrashInstallInfo wrongSize = Record();
    wrongSize.size = 104;
    EXPECT_NE(CrashInstall(&wrongSize), 0);
    EXPECT_GT(CrashGetLastErrorText(text, sizeof text), 0);

    // A regular file cannot have a folder below it, so creating the reports there fails even for
    // root.
    std::ofstream(root / "plain") << "x";
    SCrashInstallInfo blocked = Record();
    const std::string below = (root / "plain" / "reports").string();
    blocked.reportFolder = below.c_str();
    EXPECT_NE(CrashInstall(&blocked), 0);
    CrashGetLastErrorText(text, sizeof text);
    EXPECT_NE(std::string(text).find(below), std::string::npos) << text;
    char small[8];
    // Eight bytes hold seven characters and the terminator; the result counts what was written,
    // not the full length.
    EXPECT_EQ(CrashGetLastErrorText(small, sizeof small), 7);
    EXPECT_EQ(std::strlen(small), 7u);

    SCrashInstallInfo good = Record();
    ASSERT_EQ(CrashInstall(&good), 0);
    // The refused second install leaves the first in place, as the calls below need it.
    EXPECT_NE(CrashInstall(&good), 0) << "installed twice";
    // Without CRASH_FILE_ALLOW_MISSING, a file that is absent now is refused at once.
    EXPECT_NE(CrashAddFile((root / "none").c_str(), nullptr, "missing", CRASH_FILE_COPY_AT_CRASH), 0);
    // The source exists, so only the target name, which would leave the report folder, can be the
    // reason for refusal.
    EXPECT_NE(CrashAddFile((root / "lastuser.txt").c_str(), "../out", "escapes", CRASH_FILE_COPY_AT_CRASH), 0);
    EXPECT_EQ(CrashAddFile((root / "lastuser.txt").c_str(), nullptr, "last user name", CRASH_FILE_COPY_AT_CRASH), 0);
    EXPECT_EQ(CrashUninstall(), 0);
    EXPECT_NE(CrashUninstall(), 0);
}
} // namespace
