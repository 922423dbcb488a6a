#pragma once
// Fills a small file system (a tmpfs of the test's own) to its last page, in
// a folder "fillers" of the folder given, and empties it again.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// One large file, then files of a byte, each of which takes a page of its
// own, until none goes in. False when the disk never filled.
inline bool FillDisk(const std::string& folder)
{
    const std::string fillers = folder + "/fillers";
    std::error_code error;
    std::filesystem::create_directories(fillers, error);
    if (error)
        return false;
    {
        std::ofstream out(fillers + "/large", std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush())
        {
        }
    }
    for (int file = 0; file < 10000; ++file)
    {
        std::ofstream out(fillers + "/" + std::to_string(file), std::ios::binary);
        if (!(out << 'f') || !out.flush())
            return true;
    }
    return false;
}

inline bool EmptyDisk(const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder + "/fillers", error);
    return !error;
}
