#pragma once
// One copy of the program per data folder. A copy holds a lock on a file in
// its data folder for as long as it runs; the system lets go of the lock with
// the process however it ends, so a crashed or killed copy blocks nothing.
// The running copy also listens on a local socket in the data folder, where
// a second start asks it to bring its window to the front.
#include <QObject>

#include <string>

class QLocalServer;
class QWidget;

enum class EInstanceLock
{
    Acquired,
    // Another copy runs on this data folder.
    HeldElsewhere,
    // The data folder cannot be made or written: the program cannot run on it.
    FolderUnusable,
    // The folder is usable but its lock file cannot be locked; nothing tells
    // whether another copy runs.
    Unavailable,
};

// The file whose lock marks a running copy.
std::string InstanceLockPath(const std::string& dataFolder);
// Where the running copy listens for a second start.
std::string InstanceSocketPath(const std::string& dataFolder);

// Takes the data folder's lock (making the folder, owner only, when it is
// missing) and keeps it until the process ends. A lock held elsewhere is
// tried again for up to waitMs. problem names the folder or file and the
// system's reason when the lock is not acquired for a fault.
EInstanceLock LockDataFolder(const std::string& dataFolder, unsigned waitMs, std::string* problem = nullptr);

struct InstanceClaim
{
    bool start = false;
    bool heldElsewhere = false;
    // For the user when the program does not start; already on standard error.
    std::string message;
};

// For main: whether this copy may run on the data folder. When it may not,
// the one line saying why has been written to standard error and nothing in
// the folder was touched. A start with "/restart" (after a crash) waits a
// little for the crashed copy to be gone.
InstanceClaim ClaimSingleInstance(const std::string& dataFolder, int argc, char** argv);

// A second start's knock at the running copy; false when none answers in time.
bool AskRunningCopyToRaise(const std::string& dataFolder, int timeoutMs = 3000);

// The running copy's end: each knock brings the prompt that is up, or else
// the window, to the front. Listens from construction (after the application
// object) for as long as it lives.
class RaiseRequests : public QObject
{
    Q_OBJECT
public:
    explicit RaiseRequests(const std::string& dataFolder, QObject* parent = nullptr);
    ~RaiseRequests() override;
    bool Listening() const;
    // The main window, once made; not owned.
    void SetWindow(QWidget* window);

private:
    void OnKnock();
    QLocalServer* server = nullptr;
    QWidget* window = nullptr;
};
