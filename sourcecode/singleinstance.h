#pragma once
// One copy of the program per data folder. A copy holds a lock on a file in
// its data folder for as long as it runs; the system lets go of the lock with
// the process however it ends, so a crashed or killed copy blocks nothing.
#include <string>

enum class EInstanceLock
{
    Acquired,
    // Another copy runs on this data folder.
    HeldElsewhere,
    // The lock file cannot be made or locked; nothing tells whether another copy runs.
    Unavailable,
};

// The file whose lock marks a running copy.
std::string InstanceLockPath(const std::string& dataFolder);

// Takes the data folder's lock (making the folder, owner only, when it is
// missing) and keeps it until the process ends. A lock held elsewhere is
// tried again for up to waitMs. problem tells why the lock is unavailable.
EInstanceLock LockDataFolder(const std::string& dataFolder, unsigned waitMs, std::string* problem = nullptr);

// For main: false when another copy runs on the data folder; the one line
// saying so has then been written to standard error and nothing else was
// touched. A start with "/restart" (after a crash) waits a little for the
// crashed copy to be gone.
bool ClaimSingleInstance(const std::string& dataFolder, int argc, char** argv);
