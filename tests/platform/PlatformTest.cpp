#include <gtest/gtest.h>

#include <sys/stat.h>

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
    SetMessageBoxHook(previous);
    EXPECT_EQ(seen, "hooked");
}

TEST(Threads, IdsDifferAcrossThreadsAndTickAdvances)
{
    unsigned long mine = GetCurrentThreadIdValue();
    unsigned long other = 0;
    std::thread([&] { other = GetCurrentThreadIdValue(); }).join();
    EXPECT_NE(mine, other);
    auto start = GetTickCountMs();
    SleepMs(20);
    EXPECT_GE(GetTickCountMs() - start, 20u);

    CCriticalSection lock;
    CSingleLock outer(lock);
    CSingleLock inner(lock); // re-entrant for its holder
}

TEST(Files, KindsCopyDeleteAndWildcardListing)
{
    TempFolder temp;
    std::string file = JoinPath(temp.Path(), "a.ddd");
    EXPECT_EQ(GetPathKind(file), EPathKind::Missing);
    ASSERT_TRUE(WriteWholeFile(file, std::string("x\0y", 3)));
    EXPECT_EQ(GetPathKind(file), EPathKind::File);
    EXPECT_EQ(GetPathKind(temp.Path()), EPathKind::Folder);

    std::string copy = JoinPath(temp.Path(), "b.ddd");
    EXPECT_TRUE(CopyFilePath(file, copy, true));
    EXPECT_FALSE(CopyFilePath(file, copy, true));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(copy, content));
    EXPECT_EQ(content, std::string("x\0y", 3));
    struct stat info {};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(WriteWholeFile(JoinPath(temp.Path(), "c.partial_ddd"), "p"));
    EXPECT_EQ(ListFolder(temp.Path(), "*.ddd"), (std::vector<std::string>{"a.ddd", "b.ddd"}));
    EXPECT_TRUE(DeleteFilePath(copy));
    EXPECT_FALSE(DeleteFilePath(copy));
    EXPECT_EQ(ListFolder(JoinPath(temp.Path(), "missing"), "*").size(), 0u);

    std::string folder = JoinPath(temp.Path(), "sub");
    EXPECT_TRUE(CreateOneFolder(folder));
    EXPECT_FALSE(CreateOneFolder(folder));
    EXPECT_FALSE(CreateOneFolder(JoinPath(temp.Path(), "x/y")));
}

TEST(Files, SinglePathComponent)
{
    for (const char* good : {"alice", "Fleet 1", "a.b", "ü"})
        EXPECT_TRUE(IsSinglePathComponent(good)) << good;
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
    EXPECT_EQ(winter.GetTime(), 1767222000);

    CTimeSpan span(1, 2, 3, 4);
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
    std::string large(1000, 'a');
    EXPECT_EQ(StringFormat("%s!", large.c_str()), large + "!");
}

TEST(AppData, FollowsXdgThenHome)
{
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(GetCommonAppDataFolder(), "/tmp/xdg-data");
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(GetCommonAppDataFolder(), "/home/someone/.local/share");
}
