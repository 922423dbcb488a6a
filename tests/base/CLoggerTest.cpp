#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/CLogger.h"
#include "platform/DebugOutput.h"

TEST(CLogger, LogWritesTextBetweenNewlinesUpToNul)
{
    CLogger* logger = CLogger::GetInstance();
    CDebugCapture capture;
    logger->Log("hello");
    logger->Log(std::string("cut\0hidden", 10));
    logger->Log("ends\n");
    EXPECT_EQ(capture.Text(), "\nhello\n\ncut\n\nends\n\n");
}

TEST(CLogger, DestroyThenGetInstanceWritesLifecycleLinesAgain)
{
    CLogger::GetInstance();
    CDebugCapture capture;
    CLogger::Destroy();
    EXPECT_EQ(capture.Text(), "CLogger - destructor\n");
    capture.Clear();
    CLogger::GetInstance();
    EXPECT_EQ(capture.Text(), "CLogger - constructor\nCLogger - Init\n");
}

TEST(CLogger, RacingFirstCallsMakeOneInstance)
{
    CLogger::Destroy();
    CDebugCapture capture;
    std::vector<CLogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&seen, i] { seen[i] = CLogger::GetInstance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<CLogger*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(capture.Text(), "CLogger - constructor\nCLogger - Init\n");
}
