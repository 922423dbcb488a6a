/*
 * Builds blocks of sixty speeds, one for each second of a minute, and checks how they turn into
 * graphs or lists. The tests print through a recording reporter and then cut date and points back
 * out of the SVG text, so they check what is really drawn. Points count seconds since midnight,
 * zero points mark the time around recorded minutes, and a new day starts a new graph. A reporter
 * that refuses SVG gets the blocks as text instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "vu/VuDetailedSpeedData.h"

using namespace fixture;

namespace {

// Takes no pictures, so the speed blocks are listed instead.
class TextOnlyReporter : public RecordingReporter {
public:
    bool allowSvg() const override { return false; }
};

// One graph cut out of the report, with its points in drawing order.
struct Graph {
    QString date;
    QStringList points;  // "second speed"
};

// The graphs of a block, in order, with the points of each speed line.
std::vector<Graph> graphs(const std::vector<QByteArray>& blocks) {
    const VuDetailedSpeedData data{DataPointer(vuDetailedSpeed(blocks))};
    RecordingReporter report;
    data.printOn(report);
    std::vector<Graph> out;
    for (const QString& line : report.lines) {
        // A graph line consists of the date, this marker and the SVG. Lines without the marker are
        // no graphs and are passed over.
        const int at = line.indexOf(": raw ");
        if (at < 0) continue;
        const QString svg = line.mid(at + 6);
        // The offset 11 is the length of the searched text, so from points at the first
        // coordinate. The search for the closing quote starts there, past earlier elements that
        // end alike.
        const int from = svg.indexOf("d='M 0 0 L ") + 11;
        const int to = svg.indexOf("' />", from);
        // The last point also ends with a line break; skipping empty parts avoids a blank entry
        // after it.
        out.push_back({line.left(at), svg.mid(from, to - from).split('\n', Qt::SkipEmptyParts)});
    }
    return out;
}

// The sixty points that one block of constant speed should give, beginning at second first of the
// day.
QStringList minute(int first, int speed) {
    QStringList points;
    for (int j = 0; j < 60; ++j) points << QString("%1 %2").arg(first + j).arg(speed);
    return points;
}

}  // namespace

TEST(VuDetailedSpeed, SizeAndTitle) {
    // The middle block is filled with 0xFF. It is left out of the list, but its 64 bytes still
    // count towards the size.
    const QByteArray bytes = vuDetailedSpeed({speedBlock(utc(2024, 5, 6, 8, 0, 0), 1), QByteArray(64, '\xFF'),
                                              speedBlock(utc(2024, 5, 6, 8, 2, 0), 2)});
    const VuDetailedSpeedData data{DataPointer(bytes)};
    EXPECT_EQ(data.size(), 132 + 3 * 64);
    EXPECT_EQ(data.size(), bytes.size());
    EXPECT_EQ(data.vuDetailedSpeedBlocks.numberOfBlocks(), 2);
    EXPECT_EQ(data.title(), "Detailed Speed");
    EXPECT_EQ(data.className(), "RawVuDetailedSpeedData");
}

TEST(VuDetailedSpeed, OneBlockDrawsZeroLineAroundItsMinute) {
    const auto g = graphs({speedBlock(utc(2024, 5, 6, 8, 0, 0), 77)});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].date, "Mon May 6 2024");
    // 8:00 is second 8*3600 = 28800. The speed is held at zero up to 28799 and returns to zero at
    // 28860, right after the sixty values.
    EXPECT_EQ(g[0].points, QStringList({"60 0", "28799 0"}) + minute(28800, 77) + QStringList({"28860 0"}));

    const auto midnight = graphs({speedBlock(utc(2024, 5, 6), 255)});
    ASSERT_EQ(midnight.size(), 1u);
    // A block at second 0 leaves no room for a zero line before it, so the path starts with the
    // speeds.
    EXPECT_EQ(midnight[0].points, minute(0, 255) + QStringList({"60 0"}));
}

TEST(VuDetailedSpeed, GapsBetweenMinutes) {
    const quint32 eight = utc(2024, 5, 6, 8, 0, 0);
    // Minutes that follow directly are joined without zero points in between.
    EXPECT_EQ(graphs({speedBlock(eight, 1), speedBlock(eight + 60, 2)})[0].points,
              QStringList({"60 0", "28799 0"}) + minute(28800, 1) + minute(28860, 2) + QStringList({"28920 0"}));
    // 61 seconds apart: both zero points fall on the same second.
    EXPECT_EQ(graphs({speedBlock(eight, 1), speedBlock(eight + 61, 2)})[0].points,
              QStringList({"60 0", "28799 0"}) + minute(28800, 1) + QStringList({"28860 0", "28860 0"}) +
                  minute(28861, 2) + QStringList({"28921 0"}));
    // An earlier block is drawn where it falls, without zero points before it.
    EXPECT_EQ(graphs({speedBlock(eight, 1), speedBlock(eight - 600, 2)})[0].points,
              QStringList({"60 0", "28799 0"}) + minute(28800, 1) + minute(28200, 2) + QStringList({"28260 0"}));
}

TEST(VuDetailedSpeed, OneGraphPerDay) {
    const auto g = graphs({speedBlock(utc(2024, 5, 6, 23, 59, 30), 10), speedBlock(utc(2024, 5, 7), 20),
                           speedBlock(utc(2024, 5, 8, 12, 0, 0), 30), speedBlock(utc(2024, 5, 12, 1, 0, 0), 40)});
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].date, "Mon May 6 2024");
    // The block starts at 86370 and runs past 86400. It isn't split at midnight but stays whole in
    // the graph of the day it began.
    EXPECT_EQ(g[0].points, QStringList({"60 0", "86369 0"}) + minute(86370, 10) + QStringList({"86430 0"}));
    EXPECT_EQ(g[1].date, "Tue May 7 2024");
    // The new day starts afresh, with no zero line carried over from the graph before.
    EXPECT_EQ(g[1].points, minute(0, 20) + QStringList({"60 0"}));
    EXPECT_EQ(g[2].date, "Wed May 8 2024");
    // The days from 9 to 11 May have no blocks and get no graph.
    EXPECT_EQ(g[3].date, "Sun May 12 2024");
    EXPECT_EQ(g[3].points.first(), "60 0");
    EXPECT_EQ(g[3].points[1], "3599 0");
}

TEST(VuDetailedSpeed, WithoutPicturesTheBlocksAreListed) {
    // The speed equals the second, so the printed bytes also reveal their order.
    const QByteArray bytes = vuDetailedSpeed({speedBlock(utc(2024, 5, 6, 8, 0, 0), [](int i) { return i; })});
    const VuDetailedSpeedData data{DataPointer(bytes)};
    TextOnlyReporter text;
    data.printOn(text);
    EXPECT_EQ(text.value("speedBlockBeginDate"), "Mon May 6 08:00:00 2024 GMT");
    EXPECT_TRUE(text.value("speedsPerSecond").startsWith("00 01 02 03 "));
    EXPECT_TRUE(text.lines.contains("array vuDetailedSpeedBlocks 1"));

    const VuDetailedSpeedData empty{DataPointer(vuDetailedSpeed({}))};
    RecordingReporter pictures;
    empty.printOn(pictures);
    // Without blocks nothing is printed, not even an empty graph.
    EXPECT_TRUE(pictures.lines.isEmpty());
}

TEST(VuDetailedSpeed, HostileTimesAndCountsStayInside) {
    // A minute at the end of time after one at the start, and a count far past the data.
    const auto g = graphs({speedBlock(1, 5), speedBlock(0xFFFFFFFE, 6)});
    EXPECT_EQ(g.size(), 2u);
    QByteArray bytes = vuDetailedSpeed({speedBlock(utc(2024, 5, 6), 1)});
    // Bytes 2 and 3 hold the block count, now 65535, though the data has 132+64 = 196 bytes.
    bytes[2] = char(0xFF), bytes[3] = char(0xFF);
    const VuDetailedSpeedData data{DataPointer(bytes)};
    EXPECT_GE(data.size(), bytes.size());
    RecordingReporter report;
    // No result is compared; printing has to come to an end despite the count.
    data.printOn(report);
}
