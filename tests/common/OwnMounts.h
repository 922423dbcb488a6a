#pragma once
// A mount namespace of the caller's own, in which what a test mounts at or
// below a folder reaches no other namespace. On an installed machine "/" is
// made private with all below it; where "/" is no mount point (a plain
// chroot) the folder's own mount is made private when it can be seen, and
// otherwise a bind of the folder onto itself shows whether the unseen mount
// it lies on passes mounts on: when it does, nothing can be mounted there
// safely, and the caller is told why.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace own_mounts
{
// A field of /proc/self/mountinfo, its \ooo escapes undone.
inline std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (field[i] == '\\' && i + 3 < field.size())
        {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        }
        else
            text += field[i];
    return text;
}

struct Mount
{
    std::string point;
    bool shared = false;
};

// The last mount listed at or above the path: the one the path lies on.
inline bool MountOf(const std::string& path, Mount& found, bool exact)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    bool any = false;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, optional;
        fields >> id >> parent >> device >> root >> point >> options;
        point = Unescaped(point);
        const bool at = path == point;
        const bool above = point == "/" || (path.compare(0, point.size(), point) == 0 && path[point.size()] == '/');
        if (!(exact ? at : at || above) || (any && !exact && point.size() < found.point.size()))
            continue;
        found.point = point;
        found.shared = false;
        while (fields >> optional && optional != "-")
            found.shared = found.shared || optional.rfind("shared:", 0) == 0;
        any = true;
    }
    return any;
}
} // namespace own_mounts

// Empty when the mounts at and below the folder are this namespace's own,
// or why not; the folder need not exist yet. The namespace is the process's (or,
// from a thread, that thread's and those it starts later).
inline std::string OwnMountsBelow(const std::string& folder)
{
    using own_mounts::Mount;
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return std::string();
    if (errno != EINVAL)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return folder + " cannot be found: " + error.message();
    const std::string path = real.string();
    while (real.has_parent_path() && real != real.root_path() && !std::filesystem::is_directory(real, error))
        real = real.parent_path();
    const std::string probe = real.string();
    Mount mount;
    if (own_mounts::MountOf(path, mount, false))
    {
        if (::mount(nullptr, mount.point.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "the mount " + mount.point + " cannot be made private: " + std::strerror(errno);
        return std::string();
    }
    // The mount the folder lies on cannot be seen from here; a mount on it
    // shows whether it is shared (its copies elsewhere then vanish with it).
    if (::mount(probe.c_str(), probe.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return probe + " cannot be bound onto itself: " + std::strerror(errno);
    const bool seen = own_mounts::MountOf(probe, mount, true);
    ::umount2(probe.c_str(), 0);
    if (!seen)
        return "the bind of " + probe + " onto itself was not listed";
    if (mount.shared)
        return "\"/\" is no mount point here and the mount " + path +
               " lies on passes mounts on to other namespaces (bind the root onto itself before entering it)";
    return std::string();
}

// The same asked in a child that ends at once, so the caller's own
// namespace stays as it is: empty when a test may mount there.
inline std::string OwnMountsMissing(const std::string& folder)
{
    int answer[2];
    if (::pipe(answer) != 0)
        return std::string("no pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(answer[0]);
        const std::string why = OwnMountsBelow(folder);
        const bool written = ::write(answer[1], why.data(), why.size()) == static_cast<ssize_t>(why.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(answer[1]);
    std::string why;
    char part[256];
    for (ssize_t got; child > 0 && (got = ::read(answer[0], part, sizeof part)) > 0;)
        why.append(part, static_cast<std::size_t>(got));
    ::close(answer[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the mounts could not be tried in a child";
    return why;
}
