#pragma once
// Runs a test's body in a child process as an ordinary user (nobody), in a
// mount namespace of its own where the folder given is a small file system
// of its own: root ignores the modes of files, and a disk can be filled
// without touching anyone else's. The body's failures are the child's exit
// code; its output goes where the test's goes.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OwnMounts.h"

// Why no such child can be had here; empty when it can. With the folder of
// a small disk, also whether a disk mounted there would stay the child's own.
inline std::string OrdinaryUserChildMissing(const std::string& smallDisk = std::string())
{
    if (::geteuid() != 0)
        return "the test must start as root to become an ordinary user and mount";
    return smallDisk.empty() ? std::string() : OwnMountsMissing(smallDisk);
}

// The body's failures as an exit code (0 when none); -1 when no child ran.
// owned: the folders made the ordinary user's before it becomes that user;
// smallDisk: mounted as a tmpfs of that many kilobytes first (none for 0).
inline int RunAsOrdinaryUser(const std::string& smallDisk, unsigned kilobytes,
    const std::vector<std::string>& owned, const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        const uid_t nobody = 65534;
        bool ready = true;
        if (!smallDisk.empty())
        {
            const std::string why = OwnMountsBelow(smallDisk);
            if (!why.empty())
                std::fprintf(stderr, "%s\n", why.c_str());
            ready = why.empty() && ::mount("tmpfs", smallDisk.c_str(), "tmpfs", 0,
                                       ("size=" + std::to_string(kilobytes) + "k,mode=0755").c_str()) == 0;
        }
        for (const std::string& folder : owned)
        {
            std::error_code ignored;
            ready = ready && ::chown(folder.c_str(), nobody, nobody) == 0;
            for (auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
                ready = ready && ::lchown(entry.path().c_str(), nobody, nobody) == 0;
        }
        ready = ready && ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                ::setresuid(nobody, nobody, nobody) == 0;
        if (!ready)
        {
            std::perror("the ordinary user's child could not be made");
            std::fflush(stderr);
            ::_exit(2);
        }
        // The parent's failures before the fork are not the body's.
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        auto failed = [&result] {
            int count = 0;
            for (int part = 0; part < result.total_part_count(); ++part)
                count += result.GetTestPartResult(part).failed() ? 1 : 0;
            return count;
        };
        const int before = failed();
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failed() != before ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
