#include "platform/Files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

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
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CopyFilePath(const std::string& from, const std::string& to, bool failIfExists, unsigned mode)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, static_cast<mode_t>(mode));
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAllToDescriptor(out, buffer, static_cast<size_t>(got)))
        {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    return ok;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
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
    for (unsigned char c : name)
    {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return name.find("..") == std::string::npos;
}

bool ReadWholeFile(const std::string& path, std::string& content)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    bool ok = WriteAllToDescriptor(fd, content.data(), content.size());
    return ::close(fd) == 0 && ok;
}
