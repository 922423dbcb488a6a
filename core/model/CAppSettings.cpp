/*
 * Holds one user's settings as plain values and keeps one last user name shared by every instance.
 * Setting a user name updates that shared name and rewrites its file; constructing an object or
 * asking for the name reads the file while the shared name is empty. A mutex covers the shared
 * name and its file, while the per-object fields have no lock of their own.
 */
#include "model/CAppSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "model/CMD5.h"
#include "model/DataFolder.h"
#include "platform/Files.h"

ZOLVEX_DEFINE_ALLOC(CAppSettings)

std::string CAppSettings::mLastKnownUser;
std::string CAppSettings::mLastKnownUserFileName = "/lastuser.txt";

namespace
{
// Serialises the last user name and its file across threads.
std::recursive_mutex& LastUserLock()
{
    // A function-local static is built once on first use, even when several threads arrive
    // together.
    static std::recursive_mutex lock;
    return lock;
}

constexpr size_t LAST_USER_READ_LIMIT = 1024;
} // namespace

CAppSettings::CAppSettings()
    : mDBID(-1), mExportTimeLimit(true), mExportTimeLimitDays(60), mExportFileDateFirst(false)
{
    // The returned name is dropped; the call only fills the shared one, so mUsername starts empty
    // even when a last user is known.
    GetLastKnownUser();
}

CAppSettings::CAppSettings(const CAppSettings& other) = default;
CAppSettings& CAppSettings::operator=(const CAppSettings& other) = default;
CAppSettings::~CAppSettings() = default;

void CAppSettings::SetZolvexUsername(std::string name)
{
    // Copied here because the same string is moved into the shared name below; mUsername is set
    // before the lock is taken.
    mUsername = name;
    std::lock_guard<std::recursive_mutex> guard(LastUserLock());
    mLastKnownUser = std::move(name);
    WriteLastUserToFile();
}

void CAppSettings::SetZolvexPassword(std::string clearText)
{
    CMD5 hasher;
    mPassword = hasher.GetHashString(clearText);
}

void CAppSettings::SetZolvexMD5Password(std::string digest) { mPassword = std::move(digest); }
void CAppSettings::SetZolvexServer(std::string host) { mServer = std::move(host); }
void CAppSettings::SetZolvexServerPort(std::string port) { mServerPort = std::move(port); }
void CAppSettings::SetLastExportPath(std::string path) { mLastExportPath = std::move(path); }
void CAppSettings::SetLastCompanyCard(std::string readerName) { mLastCompanyCard = std::move(readerName); }
void CAppSettings::SetAutoExportPath(std::string path) { mAutoExportPath = std::move(path); }
void CAppSettings::SetAutoExportTrigger(std::string trigger) { mAutoExportTrigger = std::move(trigger); }
void CAppSettings::SetAutoExportLastTime(std::string time) { mAutoExportLastTime = std::move(time); }
void CAppSettings::SetExportTimeLimit(bool on) { mExportTimeLimit = on; }
void CAppSettings::SetExportTimeLimitDays(int days) { mExportTimeLimitDays = days; }
void CAppSettings::SetExportFileDateFirst(bool on) { mExportFileDateFirst = on; }
void CAppSettings::SetDBID(int id) { mDBID = id; }

std::string CAppSettings::GetZolvexUsername() const { return mUsername; }
std::string CAppSettings::GetZolvexPassword() const { return mPassword; }
std::string CAppSettings::GetZolvexServer() const { return mServer; }
std::string CAppSettings::GetZolvexServerPort() const { return mServerPort; }
std::string CAppSettings::GetLastExportPath() const { return mLastExportPath; }
std::string CAppSettings::GetLastCompanyCard() const { return mLastCompanyCard; }
std::string CAppSettings::GetAutoExportPath() const { return mAutoExportPath; }
std::string CAppSettings::GetAutoExportTrigger() const { return mAutoExportTrigger; }
std::string CAppSettings::GetAutoExportLastTime() const { return mAutoExportLastTime; }
bool CAppSettings::GetExportTimeLimit() const { return mExportTimeLimit; }
int CAppSettings::GetExportTimeLimitDays() const { return mExportTimeLimitDays; }
bool CAppSettings::GetExportFileDateFirst() const { return mExportFileDateFirst; }
int CAppSettings::GetDBID() const { return mDBID; }

std::string CAppSettings::GetLastKnownUser()
{
    std::lock_guard<std::recursive_mutex> guard(LastUserLock());
    // Empty means not known yet, so with an empty file the read is repeated on each call.
    if (mLastKnownUser.empty())
        mLastKnownUser = ReadLastUserFromFile();
    return mLastKnownUser;
}

std::string CAppSettings::LastUserFilePath()
{
    return GetDataFolder() + mLastKnownUserFileName;
}

std::string CAppSettings::ReadLastUserFromFile()
{
    // Created empty (owner only) when missing; errors read as no name.
    int fd = ::open(LastUserFilePath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return "";
    char buffer[LAST_USER_READ_LIMIT];
    ssize_t got;
    // A signal can interrupt the read before any byte arrives; that is retried, and other errors
    // end the loop.
    do
        got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    // Zero bytes is the normal result for a file that was just created.
    if (got <= 0)
        return "";
    std::string text(buffer, static_cast<size_t>(got));
    // Only trailing blanks and line ends are cut: "anna \n" gives "anna", while leading spaces
    // stay. Text of blanks alone gives npos and so no name.
    size_t end = text.find_last_not_of(" \n\r\t");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

void CAppSettings::WriteLastUserToFile()
{
    // Takes no lock itself: SetZolvexUsername holds it, so the name cannot change between deleting
    // the old file and writing the new one.
    std::string path = LastUserFilePath();
    DeleteFilePath(path);
    WriteWholeFile(path, mLastKnownUser, 0600);
}
