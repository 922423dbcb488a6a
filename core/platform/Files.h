#pragma once
// Files and folders. Paths are joined from components with '/'.
#include <functional>
#include <string>
#include <vector>

#include "platform/ZolvexExport.h"

enum class EPathKind
{
    Missing,
    File,
    Folder,
};

ZOLVEX_API EPathKind GetPathKind(const std::string& path);
ZOLVEX_API bool PathIsFolder(const std::string& path);
ZOLVEX_API bool PathExists(const std::string& path);
// Creates one folder; fails when it exists already or its parent is missing.
ZOLVEX_API bool CreateOneFolder(const std::string& path, unsigned mode = 0700);
ZOLVEX_API bool DeleteFilePath(const std::string& path);
// Copies a file's bytes; the copy gets the given mode. Fails rather than
// overwrite when failIfExists is set (errno EEXIST). The bytes go to a
// temporary in the target folder, which gets the final name only once it is
// whole and synced: a failed, cancelled (keepGoing false between blocks,
// errno ECANCELED) or killed copy leaves nothing under that name. On failure
// errno tells why. With removeStale, the temporaries that killed copies to
// the same name left go first; that reads the whole folder.
ZOLVEX_API bool CopyFilePath(const std::string& from, const std::string& to, bool failIfExists, unsigned mode = 0600,
    const std::function<bool()>& keepGoing = {}, bool removeStale = true);
// Removes the temporaries that killed copies into the folder left, whatever
// their target; those of copies still running stay. One read of the folder,
// which keepGoing, asked between entries, may stop (false then).
ZOLVEX_API bool RemoveStaleCopies(const std::string& folder, const std::function<bool()>& keepGoing = {});
// The bytes an unprivileged writer may still put on the file system that
// holds the path, or would hold it: a path not made yet counts as its nearest
// existing parent. The device tells whether two paths share a file system.
// False when no part of the path can be looked at, or its file system
// reports no size (its room is unknown).
ZOLVEX_API bool GetFreeSpace(const std::string& path, unsigned long long* bytes, unsigned long long* device = nullptr);
// Whether a file of that many bytes can be made in the folder now: a hidden
// file is written, closed and removed. False, with errno telling why, when
// the folder refuses it (read-only, full, missing, no right).
ZOLVEX_API bool CanWriteInFolder(const std::string& folder, std::size_t bytes);
// Bytes a copy's temporary adds to the target's name at most: "." in front,
// ".<pid>-<n>.part" behind (a Linux pid has at most 7 digits, n at most 10).
constexpr std::size_t COPY_TEMPORARY_NAME_EXTRA = 1 + 1 + 7 + 1 + 10 + 5;
// Renames a file without ever replacing one: an existing name stays and the
// move fails with EEXIST.
ZOLVEX_API bool MoveWithoutReplacing(const std::string& from, const std::string& to);
// Makes the names in a folder durable (fsync of the folder itself).
ZOLVEX_API bool SyncFolder(const std::string& folder);
// Names (not paths) of the entries of a folder whose names match a shell
// wildcard pattern ('*', '?'), sorted.
ZOLVEX_API std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern);
// Calls back with the name and kind (as GetPathKind gives it) of each entry
// matching the pattern, in no order. The kind comes from the folder's own
// listing; only an entry the file system gives no kind for, or a link, costs
// a stat. False, with errno telling why, when the folder cannot be read or
// its listing breaks off.
ZOLVEX_API bool ForEachFolderEntry(const std::string& folder, const std::string& pattern,
    const std::function<void(const char* name, EPathKind kind)>& visit);
// The folder's last change (of its names, or of its own mode or owner) in
// nanoseconds since 1970; false when it is no folder (errno 0 for a path
// that is something else).
ZOLVEX_API bool GetFolderChangeTime(const std::string& folder, long long* nanoseconds);
ZOLVEX_API std::string JoinPath(const std::string& left, const std::string& right);
// True when the text can be used as one path component: not empty, no
// separator, not "." or "..", no NUL or control character.
ZOLVEX_API bool IsSinglePathComponent(const std::string& name);
// Writes every byte to a descriptor, retrying short and interrupted writes;
// on failure errno tells why.
ZOLVEX_API bool WriteAllToDescriptor(int fd, const void* data, size_t size);
ZOLVEX_API bool ReadWholeFile(const std::string& path, std::string& content);
// Writes the bytes to a new or truncated file with the given mode.
ZOLVEX_API bool WriteWholeFile(const std::string& path, const std::string& content, unsigned mode = 0600);
// 0 when this process may write the path (a file, or a folder it may make
// files in); otherwise the error (EROFS, EACCES, ENOENT...).
ZOLVEX_API int WriteAccessError(const std::string& path);
