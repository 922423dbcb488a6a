#pragma once
// While it lives, the process has no free file descriptor, as when it has
// run out of them: an open (and so a folder's listing) fails with EMFILE,
// while a stat still works. Every descriptor below a lowered limit is taken.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &mPrevious);
        struct rlimit lowered = mPrevious;
        // Low enough to be filled at once; descriptors above it stay usable.
        if (lowered.rlim_cur > 1024)
            lowered.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;)
        {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            mTaken.push_back(fd);
        }
    }
    ~NoFreeDescriptors() { Release(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    void Release()
    {
        for (int fd : mTaken)
            ::close(fd);
        mTaken.clear();
        ::setrlimit(RLIMIT_NOFILE, &mPrevious);
    }

private:
    struct rlimit mPrevious {};
    std::vector<int> mTaken;
};
