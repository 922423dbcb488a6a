/*
 * Checks the exact text the logger hands to the debug output, by capturing or replacing that
 * output around calls on the single logger instance. Creation and destruction write lines of their
 * own, so whether an instance exists when a capture begins decides what a test sees.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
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

TEST(CLogger, EachLineIsOneWriteSoParallelLinesNeverInterleave)
{
    CLogger* logger = CLogger::GetInstance();
    std::mutex lock;
    std::vector<std::string> writes;
    DebugSink previous = SetDebugSink([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        writes.push_back(text);
    });
    logger->Log("one");
    logger->Log(std::string("cut\0hidden", 10));
    EXPECT_EQ(writes, (std::vector<std::string>{"\none\n", "\ncut\n"}));

    writes.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([logger, t] {
            for (int i = 0; i < 200; i++)
                logger->Log("session " + std::to_string(t));
        });
    for (auto& thread : threads)
        thread.join();
    // The sink refers to local variables, so it is taken out before ASSERT_EQ can leave the test
    // early.
    SetDebugSink(std::move(previous));
    ASSERT_EQ(writes.size(), 800u);
    // Eleven characters: newline, the eight of "session ", one digit for t from 0 to 3, newline.
    for (const std::string& write : writes)
        EXPECT_TRUE(write.size() == 11 && write.rfind("\nsession ", 0) == 0 && write.back() == '\n') << write;
}

TEST(CLogger, DestroyThenGetInstanceWritesLifecycleLinesAgain)
{
    // Makes sure there is an instance to destroy, and keeps its creation lines out of the capture.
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
    // Destroyed before the capture starts, so the destructor line stays out of the compared text.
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
