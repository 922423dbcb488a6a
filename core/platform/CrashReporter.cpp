/*
 * Catches fatal signals, writes a report folder with crash details, attachments and a backtrace,
 * and can start the program again. CrashInstall prepares all this while the process is still
 * healthy: it copies the texts, builds the restart arguments, sets up a signal stack and then
 * hooks the signals. HandleCrash later reads that state from gState and runs the report, the
 * callback and the restart in this order, before the signal ends the process. Files can be
 * attached only while the reporter is installed.
 */
#include "platform/CrashReporter.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/StringFormat.h"

extern char** environ;

namespace
{
constexpr int kCaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kCaughtSignals / sizeof kCaughtSignals[0];
constexpr int kMaxFiles = 16;
constexpr int kBacktraceDepth = 64;
// A crash this soon after the last restart does not restart again.
constexpr long kRestartIntervalSeconds = 60;
constexpr const char* kRestartStampName = "last-restart";
constexpr const char* kReportName = "crash.txt";

// One file to copy into the report. Each text must fit with its terminator, so a description holds
// at most 255 bytes; CopyText refuses a longer one.
struct SAttachedFile
{
    char path[PATH_MAX];
    char destination[NAME_MAX + 1];
    char description[256];
    unsigned flags;
};

// Everything the handler reads is prepared at install time, in fixed buffers.
struct SCrashState
{
    bool installed = false;
    char applicationName[128] = {};
    char applicationVersion[64] = {};
    char reportFolder[PATH_MAX] = {};
    char restartProgram[PATH_MAX] = {};
    char restartArgument[256] = {};
    unsigned flags = 0;
    SAttachedFile files[kMaxFiles] = {};
    // The handler reads only the slots below this count, so CrashAddFile fills a slot completely
    // before it raises the number.
    std::atomic<int> fileCount{0};
    std::atomic<CrashCallbackFunction> callback{nullptr};
    std::atomic<void*> callbackParameter{nullptr};
    // Runs parallel to kCaughtSignals: the same index names the signal and the action to put back
    // for it.
    struct sigaction previous[kSignalCount] = {};
    stack_t previousStack = {};
    void* stackMemory = nullptr;
    // The thread that is writing the report, or 0 while no crash is being handled.
    std::atomic<pid_t> handlingThread{0};
};

SCrashState gState;
std::mutex gInstallLock;
// Separate from gInstallLock, because SetLastError is called while that one is held.
std::mutex gErrorLock;
std::string gLastError;

void SetLastError(std::string text)
{
    std::lock_guard<std::mutex> guard(gErrorLock);
    gLastError = std::move(text);
}

// Copies the whole text or nothing, and takes null as empty. The terminator needs a byte of its
// own: 127 characters fit into applicationName, 128 are refused.
bool CopyText(char* to, size_t size, const char* from)
{
    if (!from)
        from = "";
    size_t length = std::strlen(from);
    if (length >= size)
        return false;
    std::memcpy(to, from, length + 1);
    return true;
}

// Makes the missing parents first by calling itself on the part before the last slash. With only
// /a present, /a/b/c leads to /a/b and then /a/b/c. An existing path that is not a folder gives
// false.
bool MakeFolders(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // EEXIST counts as success, since another process may make the folder between the stat and
    // this call.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Async-signal-safe text building.
struct SText
{
    // Left uninitialised; the text is terminated only from the first Add or AddNumber onwards.
    char data[2048];
    size_t length = 0;

    void Add(const char* text)
    {
        // Stops one byte short of the array to leave room for the terminator. Longer text is cut,
        // and null adds nothing.
        while (text && *text && length + 1 < sizeof data)
            data[length++] = *text++;
        data[length] = 0;
    }
    void AddNumber(unsigned long long value, unsigned base = 10)
    {
        char digits[32];
        int count = 0;
        // The digits arrive lowest first and are appended in reverse: 26 in base 16 yields 'a',
        // then '1', and reads "1a". The test stands at the end so that 0 still prints one digit.
        do
        {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        while (count && length + 1 < sizeof data)
            data[length++] = digits[--count];
        data[length] = 0;
    }
};

// One write may take only part of the data, so the loop moves on by what was taken and repeats
// after an interruption. On any other error it gives up and the output stays short.
void WriteAll(int fd, const char* data, size_t size)
{
    while (size)
    {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

const char* SignalName(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

long NowSeconds()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long>(now.tv_sec);
}

void CopyAttachment(const SAttachedFile& file, const char* folder, int reportFd)
{
    SText target;
    target.Add(folder);
    target.Add("/");
    target.Add(file.destination);
    SText line;
    line.Add("Attached: ");
    line.Add(file.destination);
    line.Add(" (");
    line.Add(file.description);
    line.Add(")");
    int from = ::open(file.path, O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is listed as missing, and the report goes on with the next one.
    if (from < 0)
    {
        line.Add(" missing\n");
        WriteAll(reportFd, line.data, line.length);
        return;
    }
    // O_EXCL makes the open fail on a name that exists already, so nothing in the folder is
    // overwritten.
    int to = ::open(target.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to >= 0)
    {
        char buffer[4096];
        ssize_t got;
        // An interrupted read goes round again without writing; 0 marks the end of the file.
        while ((got = ::read(from, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                WriteAll(to, buffer, static_cast<size_t>(got));
        ::close(to);
    }
    ::close(from);
    line.Add("\n");
    WriteAll(reportFd, line.data, line.length);
}

// The report folder "crash-<seconds>-<pid>" with crash.txt and the attachments.
void WriteReport(int signalNumber, const siginfo_t* info, SText& folder)
{
    // Process 4321 crashing at second 1700000000 gets "crash-1700000000-4321". The path is built
    // in the caller's buffer because the callback needs it afterwards.
    folder.Add(gState.reportFolder);
    folder.Add("/crash-");
    folder.AddNumber(static_cast<unsigned long long>(NowSeconds()));
    folder.Add("-");
    folder.AddNumber(static_cast<unsigned long long>(::getpid()));
    // Without a folder there is no report, but the path stays in the buffer and the callback still
    // receives it.
    if (::mkdir(folder.data, 0700) != 0 && errno != EEXIST)
        return;
    SText reportPath;
    reportPath.Add(folder.data);
    reportPath.Add("/");
    reportPath.Add(kReportName);
    int fd = ::open(reportPath.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    SText head;
    head.Add("Application: ");
    head.Add(gState.applicationName);
    head.Add("\nVersion: ");
    head.Add(gState.applicationVersion);
    head.Add("\nSignal: ");
    head.AddNumber(static_cast<unsigned long long>(signalNumber));
    head.Add(" (");
    head.Add(SignalName(signalNumber));
    head.Add(")\nCode: ");
    // si_code can be negative. Going through unsigned first keeps it at 32 bits, so -6 prints as
    // 4294967290.
    head.AddNumber(static_cast<unsigned long long>(static_cast<unsigned>(info ? info->si_code : 0)));
    head.Add("\nAddress: 0x");
    head.AddNumber(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
    head.Add("\nProcess: ");
    head.AddNumber(static_cast<unsigned long long>(::getpid()));
    head.Add("\nThread: ");
    head.AddNumber(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    head.Add("\nTime: ");
    head.AddNumber(static_cast<unsigned long long>(NowSeconds()));
    head.Add("\n");
    // Written before the attachments and the backtrace, so these facts are already in the file
    // should a later step crash.
    WriteAll(fd, head.data, head.length);
    const int files = gState.fileCount.load();
    for (int index = 0; index < files; ++index)
        CopyAttachment(gState.files[index], folder.data, fd);
    const char backtraceTitle[] = "Backtrace:\n";
    WriteAll(fd, backtraceTitle, sizeof backtraceTitle - 1);
    // backtrace_symbols_fd writes straight to the descriptor, whereas backtrace_symbols would
    // allocate memory, which a handler must not do after heap damage.
    void* frames[kBacktraceDepth];
    int depth = ::backtrace(frames, kBacktraceDepth);
    ::backtrace_symbols_fd(frames, depth, fd);
    ::close(fd);
}

// True when the last restart lies less than a minute back; otherwise this
// restart is written down.
bool RestartedRecently()
{
    SText path;
    path.Add(gState.reportFolder);
    path.Add("/");
    path.Add(kRestartStampName);
    const long now = NowSeconds();
    int fd = ::open(path.data, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        char text[32] = {};
        ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        long stamp = 0;
        // Reads the leading digits and stops at the newline that ends the stamp.
        for (ssize_t index = 0; index < got && text[index] >= '0' && text[index] <= '9'; ++index)
            stamp = stamp * 10 + (text[index] - '0');
        // With a stamp of 1000, a crash at 1059 gets no restart and one at 1060 does. A stamp that
        // lies in the future, as after the clock was set back, is ignored.
        if (got > 0 && now >= stamp && now - stamp < kRestartIntervalSeconds)
            return true;
    }
    // Written before the restart itself, so a quick crash of the new program finds it. A refused
    // restart leaves the old stamp in place.
    fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        SText stamp;
        stamp.AddNumber(static_cast<unsigned long long>(now));
        stamp.Add("\n");
        WriteAll(fd, stamp.data, stamp.length);
        ::close(fd);
    }
    return false;
}

// The restarted program's arguments and environment, and the stack its
// starter runs on, are all made at install time: the handler only reads them.
char* gRestartArguments[3] = {};
// Owns the characters that gRestartEnvironment points to, so it must stay unchanged once
// PrepareRestart has collected the pointers.
std::vector<std::string> gRestartEnvironmentText;
std::vector<char*> gRestartEnvironment;
// Restart passes the address just past the end, because the stack grows downwards.
alignas(64) char gRestartStack[64 * 1024];

// Runs in the new process, which shares this one's memory until execve:
// plain system calls only, no allocation, no lock.
__attribute__((no_sanitize("address", "thread", "undefined"))) int StartRestartedProgram(void*)
{
    // The new program starts with a clean signal mask and none of our descriptors.
    unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    ::syscall(SYS_execve, gRestartArguments[0], gRestartArguments, gRestartEnvironment.data());
    ::syscall(SYS_exit, 127);
    return 127;
}

// No fork(): it takes malloc's locks, which the crashing thread may hold
// (glibc aborts on heap corruption inside an arena lock). A process that
// shares our memory and blocks us until its execve needs no lock at all.
void Restart()
{
    ::clone(StartRestartedProgram, gRestartStack + sizeof gRestartStack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
}

// Lays out the arguments and environment as execve expects them, each list closed by a null
// pointer. The environment is a snapshot: a variable set after installation does not reach the
// restarted program.
void PrepareRestart()
{
    gRestartArguments[0] = gState.restartProgram;
    // The whole text becomes a single argument and is not split at spaces. An empty one turns into
    // the closing null, so the program gets no argument rather than an empty one.
    gRestartArguments[1] = gState.restartArgument[0] ? gState.restartArgument : nullptr;
    gRestartArguments[2] = nullptr;
    gRestartEnvironmentText.clear();
    for (char** entry = environ; entry && *entry; ++entry)
        gRestartEnvironmentText.emplace_back(*entry);
    gRestartEnvironment.clear();
    // The pointers are taken only when the text list has its final size, since growing it could
    // move the strings and leave earlier pointers dangling.
    for (std::string& entry : gRestartEnvironmentText)
        gRestartEnvironment.push_back(entry.data());
    gRestartEnvironment.push_back(nullptr);
}

// Ends the process through the signal itself, so that its parent sees the real cause. The default
// action must be in place before the raise, and the signal must be unblocked because it is held
// back while its own handler runs. The exit is a fallback: signal 11 gives status 139.
void DieOf(int signalNumber)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

void HandleCrash(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    // Lets a single thread through by swapping 0 for its id; on failure, expected holds the id
    // found there. If thread 42 is reporting, thread 50 finds 42 and waits, while a second crash
    // in 42 finds its own id.
    if (!gState.handlingThread.compare_exchange_strong(expected, self))
    {
        // A crash inside the report dies at once; another thread's crash
        // waits for the first report, which ends the process.
        if (expected == self)
            DieOf(signalNumber);
        for (;;)
            ::pause();
    }
    SText folder;
    WriteReport(signalNumber, info, folder);
    // Called inside the signal handler, so the callback is bound to async-signal-safe work. The
    // folder text is a local of this function and must not be kept.
    if (CrashCallbackFunction callback = gState.callback.load())
    {
        SCrashInfo crash{signalNumber, folder.data};
        callback(&crash, gState.callbackParameter.load());
    }
    // RestartedRecently has to stand last: it writes a new stamp whenever it returns false, which
    // should happen only when a restart is wanted and possible.
    if ((gState.flags & CRASH_RESTART) && gState.restartProgram[0] && !RestartedRecently())
        Restart();
    errno = savedErrno;
    DieOf(signalNumber);
}
} // namespace

// Returns 0 on success and 1 on failure, with the reason left for CrashGetLastErrorText. The
// signals are hooked last, after everything the handler depends on is ready.
int CrashInstall(const SCrashInstallInfo* info)
{
    std::lock_guard<std::mutex> guard(gInstallLock);
    if (!info || info->size != sizeof(SCrashInstallInfo))
    {
        SetLastError("The crash reporter's install record is missing or of the wrong size.");
        return 1;
    }
    if (gState.installed)
    {
        SetLastError("The crash reporter is installed already.");
        return 1;
    }
    if (!info->reportFolder || !*info->reportFolder)
    {
        SetLastError("No folder for crash reports is given.");
        return 1;
    }
    // The chmod is for a folder that existed before, since MakeFolders leaves its mode alone.
    if (!MakeFolders(info->reportFolder) || ::chmod(info->reportFolder, 0700) != 0)
    {
        SetLastError(
            StringFormat("The crash report folder %s cannot be created: %s", info->reportFolder, std::strerror(errno)));
        return 1;
    }
    char self[PATH_MAX] = {};
    const char* restartProgram = info->restartProgram;
    // Null stands for the running executable, while an empty string turns the restart off.
    // readlink adds no terminator, so a byte is kept free for it.
    if (!restartProgram)
    {
        ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0)
            self[length] = 0;
        restartProgram = self;
    }
    if (!CopyText(gState.applicationName, sizeof gState.applicationName, info->applicationName) ||
        !CopyText(gState.applicationVersion, sizeof gState.applicationVersion, info->applicationVersion) ||
        !CopyText(gState.reportFolder, sizeof gState.reportFolder, info->reportFolder) ||
        !CopyText(gState.restartProgram, sizeof gState.restartProgram, restartProgram) ||
        !CopyText(gState.restartArgument, sizeof gState.restartArgument, info->restartCommandLine))
    {
        SetLastError("A text of the crash reporter's install record is too long.");
        return 1;
    }
    gState.flags = info->flags;
    PrepareRestart();

    // The handlers run on a stack of their own, so a stack overflow is reported too.
    const size_t stackSize = 64 * 1024 > static_cast<size_t>(SIGSTKSZ) ? 64 * 1024 : static_cast<size_t>(SIGSTKSZ);
    gState.stackMemory = std::malloc(stackSize);
    // An alternate stack belongs to the thread that sets it, here the one calling CrashInstall.
    // CrashUninstall should run on the same thread to put the previous one back.
    stack_t stack{};
    stack.ss_sp = gState.stackMemory;
    stack.ss_size = stackSize;
    if (!gState.stackMemory || ::sigaltstack(&stack, &gState.previousStack) != 0)
    {
        SetLastError(StringFormat("The crash reporter's signal stack cannot be set: %s", std::strerror(errno)));
        std::free(gState.stackMemory);
        gState.stackMemory = nullptr;
        return 1;
    }
    // The first backtrace loads what it needs; later ones in the handler must not.
    void* frames[2];
    ::backtrace(frames, 2);

    for (int index = 0; index < kSignalCount; ++index)
    {
        struct sigaction action
        {
        };
        action.sa_sigaction = HandleCrash;
        // SA_SIGINFO delivers the fault address for the report, and SA_ONSTACK selects the stack
        // set above. The empty mask lets a different caught signal arrive during the report and
        // reach the nested-crash branch.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(kCaughtSignals[index], &action, &gState.previous[index]) != 0)
        {
            SetLastError(StringFormat("The crash handler for signal %d cannot be set: %s", kCaughtSignals[index],
                                      std::strerror(errno)));
            // Puts back the handlers replaced so far: if the third signal fails, index is 2 and
            // entries 0 and 1 are restored.
            for (int back = 0; back < index; ++back)
                ::sigaction(kCaughtSignals[back], &gState.previous[back], nullptr);
            ::sigaltstack(&gState.previousStack, nullptr);
            return 1;
        }
    }
    gState.fileCount = 0;
    gState.handlingThread = 0;
    // Set at the very end, so a failed attempt leaves it false and installing can be tried again.
    gState.installed = true;
    return 0;
}

// Copies as much as fits, terminates it and returns the length without the terminator: size 5
// turns "abcdefg" into "abcd" and returns 4. With no error stored it returns 0 and leaves the
// buffer untouched.
int CrashGetLastErrorText(char* buffer, unsigned size)
{
    std::lock_guard<std::mutex> guard(gErrorLock);
    if (!buffer || !size || gLastError.empty())
        return 0;
    size_t length = gLastError.size() < size - 1 ? gLastError.size() : size - 1;
    std::memcpy(buffer, gLastError.data(), length);
    buffer[length] = 0;
    return static_cast<int>(length);
}

int CrashSetCallback(CrashCallbackFunction callback, void* userParameter)
{
    // Stored before the callback, so a crash that already finds the new function also finds its
    // parameter.
    gState.callbackParameter = userParameter;
    gState.callback = callback;
    return 0;
}

int CrashAddFile(const char* path, const char* destinationName, const char* description, unsigned flags)
{
    std::lock_guard<std::mutex> guard(gInstallLock);
    if (!gState.installed || !path || !*path)
    {
        SetLastError("The crash reporter is not installed, or the file has no path.");
        return 1;
    }
    const int count = gState.fileCount.load();
    if (count >= kMaxFiles)
    {
        SetLastError("Too many files are attached to crash reports.");
        return 1;
    }
    const char* slash = std::strrchr(path, '/');
    // Without a given name the last path component serves: /var/log/app.log becomes app.log. A
    // path ending in a slash leaves an empty name, which is refused below.
    const char* name = destinationName && *destinationName ? destinationName : slash ? slash + 1 : path;
    // This slot lies beyond the published count, so a refused file may leave it half filled; the
    // next call overwrites it.
    SAttachedFile& file = gState.files[count];
    // The copy lands in the report folder: its name is one path component.
    if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, kReportName) == 0 || !CopyText(file.path, sizeof file.path, path) ||
        !CopyText(file.destination, sizeof file.destination, name) ||
        !CopyText(file.description, sizeof file.description, description))
    {
        SetLastError(StringFormat("The file %s cannot be attached to crash reports.", path));
        return 1;
    }
    // Checked now rather than at crash time. With CRASH_FILE_ALLOW_MISSING, a file that appears
    // only later can be attached as well.
    if (!(flags & CRASH_FILE_ALLOW_MISSING) && ::access(path, R_OK) != 0)
    {
        SetLastError(StringFormat("The file %s cannot be read: %s", path, std::strerror(errno)));
        return 1;
    }
    file.flags = flags;
    gState.fileCount = count + 1;
    return 0;
}

int CrashUninstall()
{
    std::lock_guard<std::mutex> guard(gInstallLock);
    if (!gState.installed)
        return 1;
    for (int index = 0; index < kSignalCount; ++index)
        ::sigaction(kCaughtSignals[index], &gState.previous[index], nullptr);
    ::sigaltstack(&gState.previousStack, nullptr);
    // Freed only after the old handlers and stack are back, as a signal could otherwise run on
    // released memory.
    std::free(gState.stackMemory);
    gState.stackMemory = nullptr;
    gState.fileCount = 0;
    // Callback and attachments are both dropped, so they have to be registered again after a new
    // installation.
    gState.callback = nullptr;
    gState.installed = false;
    return 0;
}
