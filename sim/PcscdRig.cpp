/*
 * Runs a private pcscd against a generated reader configuration, polls through the PC/SC client
 * calls until the readers show up, and later ends the process and deletes what it left. Start
 * fills mPort, mFolder and mPid as it goes, and Stop undoes whichever of the folder and process
 * are set, so it also works after a partial start and when called twice. The reader queries go
 * through the system socket and not through the rig, so they reach whichever daemon answers there.
 */
#include "PcscdRig.h"

#include <winscard.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

const char kDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
const char kDaemon[] = "/usr/sbin/pcscd";

// A port free on every interface (the driver binds them all), with its successor free too.
int FreePortPair()
{
    // Each try lets the system pick the first port and then tests its successor: if 40000 is given
    // but 40001 is taken, both sockets are closed and a new pair is tried. Both are also closed on
    // success, because the driver has to bind the ports itself.
    for (int tries = 0; tries < 50; ++tries)
    {
        int fds[2] = {::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fds[0], reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            port = ntohs(address.sin_port);
            address.sin_port = htons(static_cast<uint16_t>(port + 1));
            // The range test must come before the bind: 65535 + 1 cast to 16 bits is port 0, which
            // the system would accept as "any port", so the pair would look free.
            if (port >= 65535 || ::bind(fds[1], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                port = 0;
        }
        ::close(fds[0]);
        ::close(fds[1]);
        if (port)
            return port;
    }
    return 0;
}

const char kPidFile[] = "/run/pcscd/pcscd.pid";

// Gives 0 when the file is missing, empty or does not start with a number.
long DaemonPidOnFile()
{
    std::ifstream in(kPidFile);
    long pid = 0;
    return in >> pid ? pid : 0;
}

void RemoveDaemonFiles()
{
    ::unlink(CPcscdRig::kSystemSocket);
    ::unlink(kPidFile);
}

// A daemon that was killed leaves its socket and pid file behind, and a new
// one refuses to start over them. Removed only when their process is gone.
void RemoveStaleDaemonFiles()
{
    const long pid = DaemonPidOnFile();
    // Signal 0 delivers nothing and only tests whether the process exists. Any error but ESRCH,
    // such as EPERM for another user's process, means it is still there, so its files stay. With
    // no pid on file they are removed, which relies on Start having found nobody answering on the
    // socket.
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
        return;
    RemoveDaemonFiles();
}

// Looks only for the second reader (index 1).
bool ReadersListed()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    char readers[1024] = {};
    DWORD length = sizeof readers;
    // The list is a run of names each ended by a NUL, so the string is built with the returned
    // length; built from the pointer alone it would stop after the first reader.
    const bool listed = SCardListReaders(context, nullptr, readers, &length) == SCARD_S_SUCCESS &&
                        std::string(readers, length).find(CPcscdRig::ReaderName(1)) != std::string::npos;
    SCardReleaseContext(context);
    return listed;
}
} // namespace

const char* const CPcscdRig::kSystemSocket = "/run/pcscd/pcscd.comm";

CPcscdRig::~CPcscdRig()
{
    Stop();
}

// The prefix must match the FRIENDLYNAME that Start writes. The fixed "0" gives two digits for
// index 0 to 9 only, as in "Test PCD 00 01" for 1.
std::string CPcscdRig::ReaderName(int index)
{
    return "Test PCD 00 0" + std::to_string(index);
}

bool CPcscdRig::Start(std::string& error, unsigned timeoutMs)
{
    if (mPid > 0)
        return true;
    // This must precede the stale file removal, which would otherwise unlink the socket of a live
    // daemon that has no pid file.
    if (SystemDaemonAnswers())
    {
        error = std::string("another pcscd already answers on ") + kSystemSocket;
        return false;
    }
    if (::access(kDaemon, X_OK) != 0 || ::access(kDriver, R_OK) != 0)
    {
        error = "pcscd or the vpcd driver is not installed (scripts/setup.sh installs them)";
        return false;
    }
    if (::mkdir("/run/pcscd", 0755) != 0 && errno != EEXIST)
    {
        error = std::string("cannot create /run/pcscd: ") + std::strerror(errno);
        return false;
    }
    RemoveStaleDaemonFiles();
    mPort = FreePortPair();
    if (!mPort)
    {
        error = "no free port pair for the reader driver";
        return false;
    }
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zolvex-pcscd-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
    {
        error = "cannot create the reader folder";
        return false;
    }
    mFolder = pattern;
    const std::string readers = mFolder + "/readers";
    ::mkdir(readers.c_str(), 0755);
    {
        // The inner block closes the stream, so the configuration is on disk before the daemon
        // starts and reads it.
        std::ofstream conf(readers + "/vpcd");
        conf << "FRIENDLYNAME \"Test PCD\"\n"
             << "DEVICENAME /dev/null:" << mPort << "\n"
             << "LIBPATH " << kDriver << "\n"
             << "CHANNELID " << mPort << "\n";
    }

    const std::string log = mFolder + "/pcscd.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so descriptor 1 is already the log here.
    // Sharing it, rather than opening the file twice, keeps one write offset, and errors and
    // output do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The caller may block or ignore the stop signals (a program that takes
    // them in one thread does); the daemon must still end on SIGTERM.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stops, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    // Without these flags the mask and the signal set above would be ignored. Both are needed,
    // since a blocked signal and an ignored one each carry over into a spawned program.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = kDaemon, arg1 = "-f", arg2 = "-c", arg3 = readers;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number and need not set errno, hence strerror(spawned) below.
    const int spawned = posix_spawn(&pid, kDaemon, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
    {
        error = std::string("cannot start pcscd: ") + std::strerror(spawned);
        return false;
    }
    mPid = pid;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline)
    {
        int status = 0;
        // Checked before the readers, so a daemon that quits early is reported with its log
        // instead of after the full timeout. The call also reaps the process, and mPid is cleared
        // so that Stop cannot signal an id the system may have reused. The folder stays, which
        // keeps the log readable until Stop.
        if (::waitpid(mPid, &status, WNOHANG) == mPid)
        {
            mPid = -1;
            error = "pcscd ended at once: " + DaemonLog();
            return false;
        }
        if (ReadersListed())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The log is read before Stop, which deletes the folder it lies in.
    error = "pcscd did not list the test readers in time: " + DaemonLog();
    Stop();
    return false;
}

// Asks with SIGTERM, waits up to five seconds, then forces the end with SIGKILL and a blocking
// wait, so no zombie remains. The socket and pid file are removed only after a death by signal,
// and only if the pid on file is absent or this daemon's own, so the files of another daemon
// survive.
void CPcscdRig::Stop()
{
    if (mPid > 0)
    {
        ::kill(mPid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        bool ended = false;
        while (Clock::now() < deadline)
        {
            if (::waitpid(mPid, &status, WNOHANG) == mPid)
            {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended)
        {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, &status, 0);
        }
        // A killed daemon cannot remove its own files.
        if (!ended || WIFSIGNALED(status))
            if (const long onFile = DaemonPidOnFile(); onFile == 0 || onFile == mPid)
                RemoveDaemonFiles();
        // Cleared last, because the comparison with the pid on file needs the old value.
        mPid = -1;
    }
    if (!mFolder.empty())
    {
        // The overload with an error code reports a failed removal without throwing, which matters
        // as the destructor runs this too.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
        mFolder.clear();
    }
}

bool CPcscdRig::WaitForCard(int index, bool present, unsigned timeoutMs)
{
    return WaitForCardIn(ReaderName(index), present, timeoutMs);
}

// Polls the current state every 20 ms. A failed status call counts as not reached, even when
// waiting for absence, and a timeout of 0 returns false without looking.
bool CPcscdRig::WaitForCardIn(const std::string& name, bool present, unsigned timeoutMs)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool reached = false;
    while (!reached && Clock::now() < deadline)
    {
        SCARD_READERSTATE state{};
        state.szReader = name.c_str();
        // With UNAWARE and a zero timeout the call reports the present state at once instead of
        // waiting for a change.
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        if (SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS)
            reached = ((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SCardReleaseContext(context);
    return reached;
}

// A leftover socket file with no listener refuses the connection, so only a live daemon gives
// true.
bool CPcscdRig::SystemDaemonAnswers()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, CPcscdRig::kSystemSocket, sizeof address.sun_path - 1);
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

std::string CPcscdRig::DaemonLog() const
{
    // Without a folder, before Start or after Stop, the log is empty.
    if (mFolder.empty())
        return std::string();
    std::ifstream in(mFolder + "/pcscd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
