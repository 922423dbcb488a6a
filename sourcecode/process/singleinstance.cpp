#include "singleinstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/Files.h"

namespace
{
const char* const kLockFileName = "ZolvexDesk.lock";
const char* const kSocketName = "ZolvexDesk.socket";
// The crash reporter starts the new copy before the crashed one has died.
const unsigned kRestartWaitMs = 10000;
const unsigned kRetryStepMs = 100;

// The data folder and any missing folder above it, each owner only; the
// errno of the first that cannot be made, 0 when all are there.
int MakeFolders(const std::string& folder)
{
    for (std::string::size_type end = folder.find('/', 1);; end = folder.find('/', end + 1))
    {
        const std::string part = folder.substr(0, end);
        if (!PathIsFolder(part) && !CreateOneFolder(part, 0700))
        {
            // Something else by that name is in the way.
            const int error = errno == EEXIST || !errno ? ENOTDIR : errno;
            if (!PathIsFolder(part))
                return error;
        }
        if (end == std::string::npos)
            return 0;
    }
}
} // namespace

std::string InstanceLockPath(const std::string& dataFolder)
{
    return JoinPath(dataFolder, kLockFileName);
}

std::string InstanceSocketPath(const std::string& dataFolder)
{
    return JoinPath(dataFolder, kSocketName);
}

EInstanceLock LockDataFolder(const std::string& dataFolder, unsigned waitMs, std::string* problem)
{
    const std::string path = InstanceLockPath(dataFolder);
    auto fault = [&](EInstanceLock result, const std::string& what, int error) {
        if (problem)
            *problem = what + ": " + std::strerror(error);
        return result;
    };
    if (const int error = MakeFolders(dataFolder))
        return fault(EInstanceLock::FolderUnusable, "The data folder " + dataFolder + " cannot be made", error);
    // Also when the lock file is there from before: the store goes in here too.
    if (::access(dataFolder.c_str(), W_OK | X_OK) != 0)
        return fault(EInstanceLock::FolderUnusable, "The data folder " + dataFolder + " cannot be written", errno);
    // Not handed to programs this one starts: they would hold the lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fault(EInstanceLock::FolderUnusable, "The data folder " + dataFolder + " cannot be written (" + path + ")",
                     errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return EInstanceLock::Acquired; // fd stays open until the process ends
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            const int error = errno;
            ::close(fd);
            return fault(EInstanceLock::Unavailable, "The lock file " + path + " cannot be locked", error);
        }
        if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline)
        {
            ::close(fd);
            return EInstanceLock::HeldElsewhere;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryStepMs));
    }
}

InstanceClaim ClaimSingleInstance(const std::string& dataFolder, int argc, char** argv)
{
    bool restarted = false;
    for (int index = 1; index < argc; ++index)
        restarted = restarted || std::strcmp(argv[index], "/restart") == 0;
    std::string problem;
    InstanceClaim claim;
    switch (LockDataFolder(dataFolder, restarted ? kRestartWaitMs : 0, &problem))
    {
    case EInstanceLock::Acquired:
        claim.start = true;
        return claim;
    case EInstanceLock::HeldElsewhere:
        claim.heldElsewhere = true;
        claim.message = "Zolvex Tacho is already running on the data folder " + dataFolder;
        break;
    case EInstanceLock::FolderUnusable:
        claim.message = "Zolvex Tacho cannot start. " + problem;
        break;
    case EInstanceLock::Unavailable:
        // Better a second copy than none at all.
        std::fprintf(stderr, "%s; the program starts without the one-copy check\n", problem.c_str());
        claim.start = true;
        return claim;
    }
    std::fprintf(stderr, "%s\n", claim.message.c_str());
    return claim;
}

bool AskRunningCopyToRaise(const std::string& dataFolder, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(InstanceSocketPath(dataFolder)));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("raise\n", 6);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

RaiseRequests::RaiseRequests(const std::string& dataFolder, QObject* parent) : QObject(parent)
{
    const QString path = QString::fromStdString(InstanceSocketPath(dataFolder));
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // This copy holds the folder's lock: a socket file there is a dead copy's.
    QLocalServer::removeServer(path);
    if (!server->listen(path))
        DebugOutput("A second start cannot bring this window forward: " + server->errorString().toStdString() + "\n");
    connect(server, &QLocalServer::newConnection, this, &RaiseRequests::OnKnock);
}

RaiseRequests::~RaiseRequests()
{
    server->close();
}

bool RaiseRequests::Listening() const
{
    return server->isListening();
}

void RaiseRequests::SetWindow(QWidget* newWindow)
{
    window = newWindow;
}

void RaiseRequests::OnKnock()
{
    while (QLocalSocket* socket = server->nextPendingConnection())
    {
        // What the knock says does not matter; the socket goes with its peer.
        connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
    QWidget* target = QApplication::activeModalWidget();
    if (!target && window && window->isVisible())
        target = window;
    if (!target)
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isWindow())
                target = widget;
    if (!target)
        return;
    target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->raise();
    target->activateWindow();
}
