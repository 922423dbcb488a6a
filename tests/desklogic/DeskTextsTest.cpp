#include <gtest/gtest.h>

#include "agecolours.h"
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
