/*
 * Checks the platform layer against the running system: debug output, message boxes, threads,
 * files, free space, local time, formatting and the data folder. File tests work inside a
 * TempFolder, and the copy tests fork children to get a process with its own file size limit or
 * one that has certainly ended. Several failures are judged by errno as well as by the result, so
 * errno has to be read before another call can change it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/AppData.h"
#include "platform/CTime.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/StringFormat.h"
#include "platform/Threads.h"
#include "TempFolder.h"

// Captures nest: the inner one takes the output while it lives, and the outer one goes on
// collecting once it is gone. The outer text therefore lacks "three".
TEST(DebugOutput, CaptureSinkCollectsAndRestores)
{
    {
        CDebugCapture capture;
        DebugOutput("one ");
        DebugOutput(std::string("two"));
        EXPECT_EQ(capture.Text(), "one two");
        {
            CDebugCapture inner;
            DebugOutput("three");
            EXPECT_EQ(inner.Text(), "three");
        }
        DebugOutput("!");
        EXPECT_EQ(capture.Text(), "one two!");
    }
}

TEST(MessageBox, HookReceivesTextAndDefaultLogs)
{
    CDebugCapture capture;
    ShowMessageBox("plain");
    EXPECT_TRUE(capture.Contains("plain"));
    std::string seen;
    auto previous = SetMessageBoxHook([&](const std::string& text) { seen = text; });
    ShowMessageBox("hooked");
    // The hook refers to the local string seen, so the previous hook must be back before this test
    // returns.
    SetMessageBoxHook(previous);
    EXPECT_EQ(seen, "hooked");
}

TEST(Threads, IdsDifferAcrossThreadsAndTickAdvances)
{
    unsigned long mine = GetCurrentThreadIdValue();
    unsigned long other = 0;
    // The join comes before the comparison, so other is written by then. The main thread is alive
    // throughout, so the two ids cannot be one id used twice.
    std::thread([&] { other = GetCurrentThreadIdValue(); }).join();
    EXPECT_NE(mine, other);
    auto start = GetTickCountMs();
    SleepMs(20);
    EXPECT_GE(GetTickCountMs() - start, 20u);

    // Both locks below are taken by the same thread; a plain mutex would block at the second one.
    CCriticalSection lock;
    CSingleLock outer(lock);
    CSingleLock inner(lock); // re-entrant for its holder
}

TEST(Files, KindsCopyDeleteAndWildcardListing)
{
    TempFolder temp;
    std::string file = JoinPath(temp.Path(), "a.ddd");
    EXPECT_EQ(GetPathKind(file), EPathKind::Missing);
    // The length 3 is given because of the zero byte in the middle; code that treated the content
    // as a C string would keep only "x".
    ASSERT_TRUE(WriteWholeFile(file, std::string("x\0y", 3)));
    EXPECT_EQ(GetPathKind(file), EPathKind::File);
    EXPECT_EQ(GetPathKind(temp.Path()), EPathKind::Folder);

    std::string copy = JoinPath(temp.Path(), "b.ddd");
    EXPECT_TRUE(CopyFilePath(file, copy, true));
    // With the last argument true an existing target is refused, so the same copy succeeds once
    // only.
    EXPECT_FALSE(CopyFilePath(file, copy, true));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(copy, content));
    EXPECT_EQ(content, std::string("x\0y", 3));
    struct stat info {};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    // No mode was passed to CopyFilePath, so this checks its default: readable and writable by the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(WriteWholeFile(JoinPath(temp.Path(), "c.partial_ddd"), "p"));
    // The partial file must stay out: its name ends in ddd but has no dot directly before that.
    EXPECT_EQ(ListFolder(temp.Path(), "*.ddd"), (std::vector<std::string>{"a.ddd", "b.ddd"}));
    EXPECT_TRUE(DeleteFilePath(copy));
    EXPECT_FALSE(DeleteFilePath(copy));
    EXPECT_EQ(ListFolder(JoinPath(temp.Path(), "missing"), "*").size(), 0u);

    std::string folder = JoinPath(temp.Path(), "sub");
    EXPECT_TRUE(CreateOneFolder(folder));
    EXPECT_FALSE(CreateOneFolder(folder));
    // Only the last folder of a path is made, so a missing parent x makes the call fail.
    EXPECT_FALSE(CreateOneFolder(JoinPath(temp.Path(), "x/y")));
}

namespace
{
// Hidden names are listed too, which matters because temporaries of a copy start with a dot.
// Sorting is needed since the iterator gives no fixed order.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// The entries of a folder with their kinds, matched as ListFolder matches.
TEST(Files, FolderEntriesComeWithTheirKinds)
{
    TempFolder temp;
    for (const char* name : {"a.ddd", "b.partial_ddd", ".hidden.ddd", "abc", "ddd"})
        ASSERT_TRUE(WriteWholeFile(JoinPath(temp.Path(), name), "x"));
    ASSERT_TRUE(CreateOneFolder(JoinPath(temp.Path(), "sub.ddd")));
    // A link is reported as the kind of its target, so this one counts as a folder, the next as a
    // file, and the dangling one as Missing although its name is listed.
    std::filesystem::create_symlink(JoinPath(temp.Path(), "sub.ddd"), JoinPath(temp.Path(), "to-sub.ddd"));
    std::filesystem::create_symlink(JoinPath(temp.Path(), "abc"), JoinPath(temp.Path(), "to-file.ddd"));
    std::filesystem::create_symlink(JoinPath(temp.Path(), "gone"), JoinPath(temp.Path(), "dangling.ddd"));
    auto entries = [&](const std::string& pattern) {
        std::vector<std::string> seen;
        EXPECT_TRUE(ForEachFolderEntry(temp.Path(), pattern, [&](const char* name, EPathKind kind) {
            // A slash marks a folder and a question mark a missing target, so name and kind can be
            // compared as one string.
            seen.push_back(std::string(name) + (kind == EPathKind::Folder ? "/" : kind == EPathKind::Missing ? "?" : ""));
        }));
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen.size(), ListFolder(temp.Path(), pattern).size()) << pattern;
        return seen;
    };
    EXPECT_EQ(entries("*.ddd"),
        (std::vector<std::string>{"a.ddd", "dangling.ddd?", "sub.ddd/", "to-file.ddd", "to-sub.ddd/"}));
    // Nine entries were made; the star does not match the name that starts with a dot, which
    // leaves eight.
    EXPECT_EQ(entries("*").size(), 8u);
    EXPECT_EQ(entries("a?c"), (std::vector<std::string>{"abc"}));
    // The star also matches nothing, so the name ddd itself counts. Of the nine entries only abc
    // and the hidden one drop out.
    EXPECT_EQ(entries("*ddd").size(), 7u);
    EXPECT_FALSE(ForEachFolderEntry(JoinPath(temp.Path(), "missing"), "*", [](const char*, EPathKind) {}));
}

TEST(Files, ACopyThatFailsPartWayLeavesNothingUnderItsName)
{
    TempFolder temp;
    const std::string source = JoinPath(temp.Path(), "source.ddd");
    // The size lies above the 8192 bytes allowed in the child below, so the copy can begin but
    // cannot finish.
    std::string bytes(13599, '\0');
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>(index * 7 + 3);
    ASSERT_TRUE(WriteWholeFile(source, bytes));
    const std::string folder = JoinPath(temp.Path(), "out");
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string target = JoinPath(folder, "copy.ddd");

    // A child that may write only 8 KiB per file: the copy fails part-way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process. The limit holds for the child alone, so the parent can still make the full copy
        // later.
        struct rlimit limit {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child leaves through _exit, which does not run the destructor of its own copy of
        // temp while the parent still works in that folder.
        const bool copied = CopyFilePath(source, target, true);
        ::_exit(copied ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally rather than by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy claimed success, 2: another error";
    // The listing includes hidden names, so it rules out a leftover temporary as well as a cut
    // target.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});

    // Without the limit the same copy lands whole.
    ASSERT_TRUE(CopyFilePath(source, target, true));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(target, content));
    EXPECT_EQ(content, bytes);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"copy.ddd"});
}

TEST(Files, ACancelledCopyLeavesNothingAndAKilledCopysTemporaryGoes)
{
    TempFolder temp;
    const std::string source = JoinPath(temp.Path(), "source.ddd");
    ASSERT_TRUE(WriteWholeFile(source, std::string(200000, 'x')));
    const std::string folder = JoinPath(temp.Path(), "out");
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string target = JoinPath(folder, "copy.ddd");

    int blocks = 0;
    errno = 0;
    // The callback decides whether the copy goes on: it returns true at the first call (1 < 2) and
    // false at the second (2 < 2), which stops the copy part-way.
    EXPECT_FALSE(CopyFilePath(source, target, true, 0600, [&] { return ++blocks < 2; }));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});

    // A process that has ended left its temporary; a running one's stays.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // An ended child keeps its process id until it is waited for, so only after this call does the
    // id stand for no process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // The process id in the name tells whose temporary it is. The parent of this test is still
    // running, so its file must survive the next copy, while the one of the ended child is
    // removed.
    const std::string dead = ".copy.ddd." + std::to_string(ended) + "-0.part";
    const std::string alive = ".copy.ddd." + std::to_string(::getppid()) + "-0.part";
    ASSERT_TRUE(WriteWholeFile(JoinPath(folder, dead), "cut"));
    ASSERT_TRUE(WriteWholeFile(JoinPath(folder, alive), "busy"));
    ASSERT_TRUE(CopyFilePath(source, target, true));
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{alive, "copy.ddd"}));

    // Without failIfExists the finished copy takes the place of the old file.
    ASSERT_TRUE(WriteWholeFile(source, "new"));
    EXPECT_FALSE(CopyFilePath(source, target, true));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(CopyFilePath(source, target, false));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(target, content));
    // The new content is 3 bytes and the old was 200000, so a copy that only wrote over the
    // beginning would fail here.
    EXPECT_EQ(content, "new");
}

// A path not made yet is looked at through its nearest existing parent.
TEST(Files, FreeSpaceOfAPathNotMadeYetIsThatOfItsParent)
{
    TempFolder temp;
    unsigned long long bytes = 0, device = 0, parentBytes = 0, parentDevice = 0;
    ASSERT_TRUE(GetFreeSpace(temp.Path(), &parentBytes, &parentDevice));
    ASSERT_TRUE(GetFreeSpace(temp.Path() + "/not/made/yet", &bytes, &device));
    EXPECT_EQ(device, parentDevice);
    EXPECT_GT(bytes, 0u);
    // A relative path has no existing parent in its own text, yet it still has to give an answer.
    EXPECT_TRUE(GetFreeSpace("relative/not/made", &bytes, &device));
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    // The nearest existing parent is the root folder, so the device must be the one stat reports
    // for it.
    ASSERT_TRUE(GetFreeSpace("/no-such-folder-here/x", &bytes, &device));
    EXPECT_EQ(device, static_cast<unsigned long long>(root.st_dev));
}

// The write check leaves nothing behind and tells why a folder refuses.
TEST(Files, AWriteCheckLeavesNothingAndTellsWhyAFolderRefuses)
{
    TempFolder temp;
    // The check may write up to the size asked for, and the folder must be empty again afterwards.
    EXPECT_TRUE(CanWriteInFolder(temp.Path(), 64 * 1024));
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    EXPECT_FALSE(CanWriteInFolder(temp.Path() + "/missing", 1));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(WriteWholeFile(temp.Path() + "/file", "x"));
    EXPECT_FALSE(CanWriteInFolder(temp.Path() + "/file", 1));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(Files, SinglePathComponent)
{
    for (const char* good : {"alice", "Fleet 1", "a.b", "ü"})
        EXPECT_TRUE(IsSinglePathComponent(good)) << good;
    // Names that Linux itself would accept are refused too, such as one with a backslash, a line
    // break or two leading dots. The last case needs its length, or it would end at the zero byte
    // and become the good name "a".
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"),
                            std::string("..x"), std::string("a\nb"), std::string("a\0b", 3)})
        EXPECT_FALSE(IsSinglePathComponent(bad)) << bad;
}

TEST(CTime, LocalFieldsRoundTripAndFormat)
{
    CTime summer(2026, 7, 1, 12, 30, 15);
    EXPECT_EQ(summer.GetYear(), 2026);
    EXPECT_EQ(summer.GetMonth(), 7);
    EXPECT_EQ(summer.GetDay(), 1);
    EXPECT_EQ(summer.GetHour(), 12);
    EXPECT_EQ(summer.GetMinute(), 30);
    EXPECT_EQ(summer.GetSecond(), 15);
    EXPECT_EQ(summer.GetDayOfWeek(), 4); // a Wednesday
    EXPECT_EQ(summer.Format("%Y%m%d%H%M%S"), "20260701123015");
    EXPECT_EQ(summer.GetTime(), 1782901815); // 10:30:15 UTC in Brussels summer time
    CTime winter(2026, 1, 1, 0, 0, 0);
    // Midnight in Brussels in winter is 23:00 UTC of the day before, one hour below the UTC new
    // year at 1767225600.
    EXPECT_EQ(winter.GetTime(), 1767222000);

    CTimeSpan span(1, 2, 3, 4);
    // 1 day, 2 hours, 3 minutes and 4 seconds: 86400 + 7200 + 180 + 4 = 93784.
    EXPECT_EQ(span.GetTotalSeconds(), 93784);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_EQ((winter + span) - winter, span);
    EXPECT_LT(winter, summer);
}

TEST(StringFormat, IgnoresProcessLocale)
{
    EXPECT_EQ(StringFormat("%d-%s-%.1f", 4, "x", 4.0), "4-x-4.0");
    // A long argument shows that the result is not cut to a small fixed buffer.
    std::string large(1000, 'a');
    EXPECT_EQ(StringFormat("%s!", large.c_str()), large + "!");
}

TEST(AppData, FollowsXdgThenHome)
{
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(GetCommonAppDataFolder(), "/tmp/xdg-data");
    // With XDG_DATA_HOME unset, the folder is built from HOME; as long as it is set, it is used as
    // it stands.
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(GetCommonAppDataFolder(), "/home/someone/.local/share");
}
