#pragma once
// Fills the file system that holds the path, to its last byte, with one file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// True when the file system said it is full.
inline bool FillUp(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[1 << 16] = {};
    while (::write(fd, block, sizeof block) > 0)
    {
    }
    const bool full = errno == ENOSPC;
    // The last few bytes too.
    while (::write(fd, block, 1) > 0)
    {
    }
    ::close(fd);
    return full;
}
