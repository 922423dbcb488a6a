#pragma once
// While it lives, no file of the process may grow past the given size, as on
// a full disk: a write beyond it fails (EFBIG) instead of raising SIGXFSZ.
#include <sys/resource.h>

#include <csignal>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mPrevious);
        struct rlimit limited = mPrevious;
        limited.rlim_cur = bytes;
        mSet = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return mSet; }

private:
    struct rlimit mPrevious {};
    void (*mPreviousHandler)(int) = nullptr;
    bool mSet = false;
};
