#include <gtest/gtest.h>

#include "agecolours.h"
#include "debuglines.h"
#include "statustext.h"

TEST(AgeColours, ChangeAtTheDayBoundaries)
{
    const QColor white(255, 255, 255), pale(250, 235, 150), orange(255, 190, 65), red(255, 65, 65);
    const CTime now(2024, 3, 15, 10, 0, 0);
    struct Case
    {
        std::int64_t ageSeconds;
        QColor vehicle;
        QColor driver;
    } cases[] = {
        // more than a day ahead of now counts as no file
        {-86400 * 3, red, red},
        {-86400 - 1, red, red},
        {-86400, white, white},
        {0, white, white},
        {6 * 86400 + 86399, white, white},
        {7 * 86400, white, pale},
        {13 * 86400, white, pale},
        {14 * 86400, white, orange},
        {20 * 86400, white, orange},
        {21 * 86400, white, red},
        {27 * 86400 + 23 * 3600, white, red},
        {28 * 86400, pale, red},
        {41 * 86400, pale, red},
        {42 * 86400, orange, red},
        {55 * 86400, orange, red},
        {56 * 86400, red, red},
        {900 * 86400, red, red},
    };
    for (const Case& c : cases)
    {
        CTime stamp = now - CTimeSpan(c.ageSeconds);
        EXPECT_EQ(AgeColour(stamp, now), c.vehicle) << c.ageSeconds;
        EXPECT_EQ(DriverAgeColour(stamp, now), c.driver) << c.ageSeconds;
        EXPECT_EQ(AgeColour(stamp, now).alpha(), 255);
    }
    EXPECT_EQ(NoFileColour(), red);
}

TEST(StatusTexts, JobStatusAndStepTexts)
{
    const char* expected[] = {"NONE", "QUEUED", "AUTHENTICATING", "DOWNLOADING", "DOWNLOAD COMPLETED", "QUEUED"};
    for (int status = 0; status < 6; ++status)
        EXPECT_EQ(StatusToText(status), QString(expected[status])) << status;
    EXPECT_EQ(StatusToText(6), QString("ERROR"));
    EXPECT_EQ(StatusToText(-1), QString("ERROR"));

    EXPECT_EQ(StatusEventCellText("AUTHENTICATION FAILED"), QString("QUEUED"));
    EXPECT_EQ(StatusEventCellText("DOWNLOAD FAILED"), QString("QUEUED"));
    for (const char* same : {"AUTHENTICATION SUCCEEDED", "ACCESS GRANTED", "DOWNLOADING", "DOWNLOAD COMPLETED",
             "download failed"})
        EXPECT_EQ(StatusEventCellText(same), QString(same));
}

TEST(DebugLines, OnlyTheNewlinesOfEmptyLinesAreLeftOut)
{
    // The texts of one run, written one after the other.
    struct Case
    {
        std::vector<std::string> texts;
        std::string output;
    } cases[] = {
        // the library's log: a newline, the text and a newline
        {{"\n", "first", "\n", "\n", "second", "\n"}, "first\nsecond\n"},
        {{"\nfirst\n", "\nsecond\n"}, "first\nsecond\n"},
        // a text that ends in a newline of its own
        {{"\nline\n\n", "\nnext\n"}, "line\nnext\n"},
        // a banner of blank lines around a title
        {{"\n\n*** title ***\n\n"}, "*** title ***\n"},
        // a line written in pieces is ended by the next log's leading newline
        {{"length = ", "262", "\nafter\n"}, "length = 262\nafter\n"},
        {{"", "\n", ""}, ""},
        // blanks are no empty line
        {{"\n \n"}, " \n"},
    };
    for (const Case& c : cases)
    {
        bool atLineStart = true;
        std::string output;
        for (const std::string& text : c.texts)
            output += WithoutEmptyLines(text, atLineStart);
        EXPECT_EQ(output, c.output) << c.output;
    }
}
