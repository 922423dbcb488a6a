// The tests' own mounts in a root that is no mount point, as in a plain
// chroot: a small disk mounted on a folder stays in the test's namespace,
// or the test is told why it cannot be had; nothing ever shows outside.
// Each case runs in a child whose mounts below its folder are its own
// first, so the shared mounts it makes there reach nothing of the machine's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "OwnMounts.h"
#include "TempFolder.h"

namespace
{
struct SRootCase
{
    const char* name;
    bool rootIsMountPoint;
    bool shared;               // the mount the root lies on passes mounts on
    bool folderOnItsOwnMount;  // the folder's parent is a mount seen in the root
    bool own;                  // a disk can be had there
};

enum : int
{
    kRefused = 1,
    kLeaked = 2,
    kNotMounted = 4,
    kSetUpFailed = 64,
};

bool Made(const std::string& folder)
{
    return ::mkdir(folder.c_str(), 0755) == 0;
}

// In the child: the root made as the case says, entered by a grandchild
// that asks for its own mounts and mounts a disk; then whether that disk,
// or anything the helper tried, shows here.
int RunCase(const SRootCase& row, const std::string& temp)
{
    const std::string base = temp + "/base", root = base + "/root", folder = root + "/tmp/folder";
    const unsigned long propagation = row.shared ? MS_SHARED : MS_PRIVATE;
    if (!OwnMountsBelow(temp).empty() || !Made(base) || ::mount(base.c_str(), base.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, base.c_str(), nullptr, propagation, nullptr) != 0 || !Made(root) ||
        !Made(root + "/proc") || !Made(root + "/tmp"))
        return kSetUpFailed;
    if (row.rootIsMountPoint && ::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return kSetUpFailed;
    if (row.folderOnItsOwnMount && ::mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", 0, "size=64k") != 0)
        return kSetUpFailed;
    if (!Made(folder) || ::mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0)
        return kSetUpFailed;
    const pid_t inside = ::fork();
    if (inside == 0)
    {
        std::ofstream told(temp + "/why");
        if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0)
            ::_exit(kSetUpFailed);
        const std::string why = OwnMountsBelow("/tmp/folder");
        told << why << std::flush;
        if (!why.empty())
            ::_exit(kRefused);
        ::_exit(::mount("tmpfs", "/tmp/folder", "tmpfs", 0, "size=64k") == 0 ? 0 : kNotMounted);
    }
    int status = 0;
    if (inside < 0 || ::waitpid(inside, &status, 0) != inside || !WIFEXITED(status))
        return kSetUpFailed;
    own_mounts::Mount seen;
    return WEXITSTATUS(status) | (own_mounts::MountOf(folder, seen, true) ? kLeaked : 0);
}
} // namespace

TEST(OwnMounts, ADiskOfItsOwnOrTheReasonWhereTheRootIsNoMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test must run as root to mount";
    if (const TempFolder probe; !OwnMountsMissing(probe.Path()).empty())
        GTEST_SKIP() << OwnMountsMissing(probe.Path());
    const SRootCase cases[] = {
        {"the root a mount point", true, true, false, true},
        {"a root on a mount that passes nothing on", false, false, false, true},
        {"a root on a mount that passes mounts on", false, true, false, false},
        {"the folder on a mount seen in the root", false, true, true, true},
    };
    for (const SRootCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(RunCase(row, temp.Path()));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int result = WEXITSTATUS(status);
        ASSERT_EQ(result & kSetUpFailed, 0) << "the case could not be set up";
        std::ifstream in(temp.Path() + "/why");
        std::stringstream why;
        why << in.rdbuf();
        EXPECT_EQ(result & kLeaked, 0) << "a mount showed outside the test's namespace";
        EXPECT_EQ(result & kNotMounted, 0);
        if (row.own)
            EXPECT_EQ(result & kRefused, 0) << why.str();
        else
        {
            EXPECT_NE(result & kRefused, 0);
            EXPECT_NE(why.str().find("no mount point"), std::string::npos) << why.str();
        }
    }
}
