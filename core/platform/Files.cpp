/*
 * Wraps POSIX calls for file copies, folder listings, free space checks and small reads and
 * writes. CopyFilePath writes a temporary named after the target, the process and a counter, syncs
 * it, moves it to the final name and then syncs the folder. Because the name carries the process
 * id, RemoveStaleParts can later tell the leftovers of ended processes from copies in progress.
 * Failures come back as return values, and where cleanup calls follow an error, errno is saved
 * first and set again after them.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

// A link counts as its target, so a dangling one is Missing, and so is a path whose stat fails for
// another reason, such as a parent without search permission. Sockets and devices count as File.
EPathKind GetPathKind(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return EPathKind::Missing;
    return S_ISDIR(info.st_mode) ? EPathKind::Folder : EPathKind::File;
}

bool PathIsFolder(const std::string& path)
{
    return GetPathKind(path) == EPathKind::Folder;
}

bool PathExists(const std::string& path)
{
    return GetPathKind(path) != EPathKind::Missing;
}

bool CreateOneFolder(const std::string& path, unsigned mode)
{
    return !path.empty() && ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool DeleteFilePath(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool WriteAllToDescriptor(int fd, const void* bytes, size_t size)
{
    const char* data = static_cast<const char*>(bytes);
    while (size > 0)
    {
        ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false; // no progress: give up rather than spin
        // Example: when a call takes 4 of 10 bytes, the next pass writes from offset 4 with 6
        // left.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

namespace
{
constexpr const char kPartSuffix[] = ".part";

// A copy in progress lies under ".<final name>.<pid>-<n>.part" in the target
// folder: hidden, not matched by "*.ddd", and tied to the process that writes it.
std::string PartPrefix(const std::string& name)
{
    return "." + name + ".";
}

// The process that wrote a temporary, from its name: ".<target>.<pid>-<n>.part";
// 0 when the name is no temporary of a copy (or of the given target).
pid_t PartOwner(const std::string& entryName, const std::string* target)
{
    // Example: in ".a.ddd.12-3.part" the suffix starts at 11 and the last dot before it is at 6,
    // so the target is "a.ddd" (5 characters behind the leading dot), the tag is "12-3" and the
    // owner is 12. Searching from the end keeps dots in the target's name out of the tag.
    const size_t suffixLength = sizeof kPartSuffix - 1;
    if (entryName.size() <= suffixLength + 3 || entryName[0] != '.' ||
        entryName.compare(entryName.size() - suffixLength, suffixLength, kPartSuffix) != 0)
        return 0;
    const size_t tagEnd = entryName.size() - suffixLength;
    const size_t dot = entryName.rfind('.', tagEnd - 1);
    if (dot == std::string::npos || dot < 2)
        return 0;
    if (target && (dot != target->size() + 1 || entryName.compare(1, target->size(), *target) != 0))
        return 0;
    const std::string tag = entryName.substr(dot + 1, tagEnd - dot - 1);
    const size_t dash = tag.find('-');
    // Digits, one dash and digits must make up the tag; "-3", "12-" and "1x-3" give 0. At most 9
    // digits before the dash keep the number below 2^31, so it fits a pid and stol cannot throw.
    if (dash == 0 || dash == std::string::npos ||
        tag.find_first_not_of("0123456789") != dash || tag.size() == dash + 1 ||
        tag.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash > 9)
        return 0;
    return static_cast<pid_t>(std::stol(tag.substr(0, dash)));
}

// Removes the temporaries (of one target, or of any when target is null)
// that a process left which no longer runs (killed during a copy); those of
// running processes stay.
bool RemoveStaleParts(const std::string& folder, const std::string* target, const std::function<bool()>& keepGoing)
{
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return true;
    // Names are gathered first and unlinked after the listing is closed, so this loop does not
    // change the folder under readdir.
    std::vector<std::string> stale;
    bool stopped = false;
    while (const dirent* entry = ::readdir(listing))
    {
        if (keepGoing && !keepGoing())
        {
            stopped = true;
            break;
        }
        const std::string entryName = entry->d_name;
        const pid_t owner = PartOwner(entryName, target);
        // Signal 0 sends nothing and only tests for the process. ESRCH alone proves it gone; EPERM
        // means it runs under another user, so its temporary stays, as do those of this process.
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(entryName);
    }
    ::closedir(listing);
    // What was found before a stop goes all the same.
    for (const std::string& entryName : stale)
        ::unlink(JoinPath(folder, entryName).c_str());
    return !stopped;
}

// Moves the finished temporary to its final name; with noReplace an
// existing file there stays and the move fails with EEXIST.
bool MoveIntoPlace(const std::string& part, const std::string& to, bool noReplace)
{
    if (!noReplace)
        return ::rename(part.c_str(), to.c_str()) == 0;
    return MoveWithoutReplacing(part, to);
}

} // namespace

bool MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These errors say that the flag is not supported here; any other, EEXIST above all, is the
    // real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without the no-replace move: a new link never replaces.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool RemoveStaleCopies(const std::string& folder, const std::function<bool()>& keepGoing)
{
    return RemoveStaleParts(folder, nullptr, keepGoing);
}

bool CanWriteInFolder(const std::string& folder, std::size_t bytes)
{
    // Process id and counter keep checks in different threads and processes from sharing a name,
    // and O_EXCL refuses an existing file instead of writing into it.
    static std::atomic<unsigned> counter{0};
    const std::string path = JoinPath(folder.empty() ? std::string(".") : folder,
        ".write-check-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    int error = 0;
    static const char block[4096] = {};
    // Real blocks are written because a full disk shows only then: 5000 bytes go out as 4096 and
    // 904. With 0 bytes only the making of the file is tested. The first error ends the loop.
    for (std::size_t left = bytes; left > 0 && !error;)
    {
        const std::size_t size = left < sizeof block ? left : sizeof block;
        if (!WriteAllToDescriptor(fd, block, size))
            error = errno ? errno : EIO;
        left -= size;
    }
    // A network file system may tell a write's failure only at the close.
    if (::close(fd) != 0 && !error)
        error = errno;
    ::unlink(path.c_str());
    errno = error;
    return error == 0;
}

bool GetFreeSpace(const std::string& path, unsigned long long* bytes, unsigned long long* device)
{
    // The path is shortened until something exists: "/data/new/x" goes to "/data/new", "/data" and
    // then "/", while "a/b" goes to "a" and then ".".
    std::string probe = path.empty() ? std::string(".") : path;
    for (;;)
    {
        struct stat info {};
        struct statvfs space {};
        if (::stat(probe.c_str(), &info) == 0 && ::statvfs(probe.c_str(), &space) == 0)
        {
            // No size at all (some FUSE and network file systems, a tmpfs
            // without a limit): the room is unknown, not none.
            if (space.f_blocks == 0)
                return false;
            if (bytes)
                *bytes = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
            if (device)
                *device = static_cast<unsigned long long>(info.st_dev);
            return true;
        }
        // Only a missing part, or a file where a folder is needed, sends the search up to the
        // parent; any other error, such as EACCES, ends it.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const std::size_t slash = probe.find_last_of('/');
        // Shortened in place: the parent, the root, or the working folder.
        if (slash == std::string::npos)
        {
            if (probe == ".")
                return false;
            probe.resize(1);
            probe[0] = '.';
        }
        else if (probe.size() == 1)
            return false;
        else
            probe.resize(slash == 0 ? 1 : slash);
    }
}

bool CopyFilePath(const std::string& from, const std::string& to, bool failIfExists, unsigned mode,
    const std::function<bool()>& keepGoing, bool removeStale)
{
    const size_t slash = to.find_last_of('/');
    // "x" gives folder "" and name "x", "/x" gives "/" and "x", "d/x" gives "d" and "x". A path
    // that ends in a slash has no name and fails with EINVAL.
    const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    if (name.empty())
    {
        errno = EINVAL;
        return false;
    }
    // An early answer that saves the copying; lstat makes even a dangling link count as existing.
    // A file that appears during the copy is still caught by the no-replace move at the end.
    struct stat existing {};
    if (failIfExists && ::lstat(to.c_str(), &existing) == 0)
    {
        errno = EEXIST;
        return false;
    }
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    if (removeStale)
        RemoveStaleParts(folder, &name, {});

    static std::atomic<unsigned> partCounter{0};
    const std::string part = JoinPath(folder, PartPrefix(name) + std::to_string(::getpid()) + "-" +
        std::to_string(partCounter.fetch_add(1)) + kPartSuffix);
    // The temporary lies in the target's folder because rename works only within one file system.
    // The mode, less the umask, applies from creation on, so the bytes are not readable more
    // widely while the copy runs.
    int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (out < 0)
    {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    int error = 0;
    char buffer[65536];
    for (;;)
    {
        if (keepGoing && !keepGoing())
        {
            error = ECANCELED;
            break;
        }
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAllToDescriptor(out, buffer, static_cast<size_t>(got)))
        {
            error = errno ? errno : EIO;
            break;
        }
    }
    ::close(in);
    // Only a whole copy that reached the disk gets the final name.
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    if (!error && !MoveIntoPlace(part, to, failIfExists))
        error = errno;
    if (error)
    {
        ::unlink(part.c_str());
        errno = error;
        return false;
    }
    // The new name is sure to last through a power loss only once the folder is synced. The whole
    // copy is in place by now, so a failure here does not fail the call.
    SyncFolder(folder);
    return true;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. FNM_PERIOD makes "*" skip names that
    // start with a dot.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        std::string name = entry.path().filename().string();
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ForEachFolderEntry(const std::string& folder, const std::string& pattern,
    const std::function<void(const char* name, EPathKind kind)>& visit)
{
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return false;
    const int fd = ::dirfd(listing);
    // "*" and "*<text>" match by the name's end, as the wildcard would
    // (a leading "." is never matched by "*").
    const bool bySuffix =
        !pattern.empty() && pattern[0] == '*' && pattern.find_first_of("*?[\\", 1) == std::string::npos;
    // For "*.ddd" the suffix is the 4 bytes ".ddd", compared without fnmatch; for "*" it is empty
    // and fits each name without a leading dot. Patterns such as "*a*" or "*[ab]" still go to
    // fnmatch.
    const std::size_t suffixLength = bySuffix ? pattern.size() - 1 : 0;
    for (;;)
    {
        // A listing that breaks off (an I/O error) is no shorter folder.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
        {
            const int error = errno;
            ::closedir(listing);
            errno = error;
            return error == 0;
        }
        if (bySuffix)
        {
            const std::size_t length = std::strlen(entry->d_name);
            if (entry->d_name[0] == '.' || length < suffixLength ||
                std::memcmp(entry->d_name + length - suffixLength, pattern.data() + 1, suffixLength) != 0)
                continue;
        }
        else if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0)
            continue;
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        EPathKind kind = EPathKind::File;
        if (entry->d_type == DT_DIR)
            kind = EPathKind::Folder;
        else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            // A link counts as what it points to, as with stat.
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, 0) != 0)
                kind = EPathKind::Missing;
            else if (S_ISDIR(info.st_mode))
                kind = EPathKind::Folder;
        }
        // The name points into readdir's entry and holds only during this call; a visitor that
        // keeps it must copy it.
        visit(entry->d_name, kind);
    }
}

bool GetFolderChangeTime(const std::string& folder, long long* nanoseconds)
{
    struct stat info {};
    // Cleared first, since an empty path fails without a system call and would otherwise leave an
    // older errno standing.
    errno = 0;
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
    {
        errno = 0;
        return false;
    }
    // The status time moves with the names and also with a change of the
    // folder's mode or owner, which decides whether it can be read at all.
    if (nanoseconds)
    {
        // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The later of
        // the two times is reported, so setting the modification time back does not hide a change.
        const long long names = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        const long long status = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
        *nanoseconds = names > status ? names : status;
    }
    return true;
}

std::string JoinPath(const std::string& left, const std::string& right)
{
    if (left.empty())
        return right;
    if (left.back() == '/')
        return left + right;
    return left + "/" + right;
}

bool IsSinglePathComponent(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Read as unsigned, so the bytes of UTF-8 names from 0x80 up pass instead of being negative
    // and thus below 0x20.
    for (unsigned char c : name)
    {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    // Two dots in a row are refused anywhere, so "a..b" fails while "a.b" passes.
    return name.find("..") == std::string::npos;
}

bool ReadWholeFile(const std::string& path, std::string& content)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Cleared only once the file is open: a failed open leaves content as it was, while a failed
    // read leaves the part read so far.
    content.clear();
    char buffer[65536];
    for (;;)
    {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ::close(fd);
            return got == 0;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
}

bool WriteWholeFile(const std::string& path, const std::string& content, unsigned mode)
{
    // Written in place, unlike CopyFilePath, so a failure partway leaves a cut file. The mode
    // counts only when the file is new.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    bool ok = WriteAllToDescriptor(fd, content.data(), content.size());
    // The close stands first in the condition so that the descriptor is closed even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

int WriteAccessError(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}
