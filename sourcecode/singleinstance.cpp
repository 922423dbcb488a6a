/*
 * Decides at start-up whether this copy may run on a data folder, by taking an exclusive flock on
 * a file inside it. ClaimSingleInstance picks the waiting time from the arguments, LockDataFolder
 * makes the folders, opens the file and tries the lock, and the result becomes a yes or no for the
 * caller. Only a lock held elsewhere gives no. The descriptor that carries the lock is
 * deliberately left open on success, since closing it would release the lock.
 */
#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Files.h"

namespace
{
const char* const kLockFileName = "ZolvexDesk.lock";
// The crash reporter starts the new copy before the crashed one has died.
const unsigned kRestartWaitMs = 10000;
const unsigned kRetryStepMs = 100;

// The data folder and any missing folder above it, each owner only.
bool MakeFolders(const std::string& folder)
{
    // Starts at 1 to skip the leading slash: "/a/b/c" gives "/a", "/a/b" and then, at npos, the
    // whole path.
    for (std::string::size_type end = folder.find('/', 1);; end = folder.find('/', end + 1))
    {
        const std::string part = folder.substr(0, end);
        // The second look covers another process making the folder between the first look and the
        // creation.
        if (!PathIsFolder(part) && !CreateOneFolder(part, 0700) && !PathIsFolder(part))
            return false;
        if (end == std::string::npos)
            return true;
    }
}
} // namespace

std::string InstanceLockPath(const std::string& dataFolder)
{
    return JoinPath(dataFolder, kLockFileName);
}

EInstanceLock LockDataFolder(const std::string& dataFolder, unsigned waitMs, std::string* problem)
{
    const std::string path = InstanceLockPath(dataFolder);
    // Reads errno, so it has to run before any further call can change it.
    auto unavailable = [&](const char* what) {
        if (problem)
            *problem = std::string(what) + " " + path + ": " + std::strerror(errno);
        return EInstanceLock::Unavailable;
    };
    if (!MakeFolders(dataFolder))
        return unavailable("The data folder cannot be made for");
    // Not handed to programs this one starts: they would hold the lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return unavailable("The lock file cannot be opened:");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return EInstanceLock::Acquired; // fd stays open until the process ends
        // EWOULDBLOCK means another holder and EINTR an interrupted call; both are tried again,
        // anything else is final.
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            const EInstanceLock result = unavailable("The lock file cannot be locked:");
            ::close(fd);
            return result;
        }
        // Tested after an attempt, so waitMs 0 still tries once. With 10000 ms and steps of 100 ms
        // there are about 100 attempts.
        if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline)
        {
            ::close(fd);
            return EInstanceLock::HeldElsewhere;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryStepMs));
    }
}

bool ClaimSingleInstance(const std::string& dataFolder, int argc, char** argv)
{
    bool restarted = false;
    for (int index = 1; index < argc; ++index)
        restarted = restarted || std::strcmp(argv[index], "/restart") == 0;
    std::string problem;
    switch (LockDataFolder(dataFolder, restarted ? kRestartWaitMs : 0, &problem))
    {
    case EInstanceLock::Acquired:
        return true;
    case EInstanceLock::HeldElsewhere:
        std::fprintf(stderr, "Zolvex Tacho is already running on the data folder %s\n", dataFolder.c_str());
        return false;
    case EInstanceLock::Unavailable:
        // Better a second copy than none at all.
        std::fprintf(stderr, "%s; the program starts without the one-copy check\n", problem.c_str());
        return true;
    }
    return true;
}
