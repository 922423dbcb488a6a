/*
 * Decodes a counted list of one-minute speed blocks and prints it either as a plain array or as
 * one graph per UTC day. The derived printOn falls back to the raw listing when the report takes
 * no SVG. Otherwise it walks the blocks in stored order, collecting points until a block falls on
 * a later day.
 */
#include "vu/VuDetailedSpeedData.h"

#include <limits>

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "report/SvgDayGraph.h"
#include "types/DateTexts.h"

// The two-byte count at offset 2 precedes the blocks at offset 4.
RawVuDetailedSpeedData::RawVuDetailedSpeedData(const DataPointer& start)
    : VuBlock(start),
      vuDetailedSpeedBlocks(Subblocks<VuDetailedSpeedBlock>::fromCount(start + 4, readBigEndianInt2(start + 2))) {}

// 4 bytes before the blocks and 128 behind them make 132.
int RawVuDetailedSpeedData::size() const { return 132 + vuDetailedSpeedBlocks.size(); }

QString RawVuDetailedSpeedData::className() const { return "RawVuDetailedSpeedData"; }

QString RawVuDetailedSpeedData::title() const { return tr("Detailed Speed"); }

void RawVuDetailedSpeedData::printOn(Reporter& report) const {
    report.writeArray(vuDetailedSpeedBlocks, tr("vuDetailedSpeedBlocks"), true);
}

namespace {

// Seconds far outside any day (blocks from a hostile file) still fit the graph's ints.
int graphSecond(qint64 second) {
    // The 60 held back at the top leaves room for the additions of up to 60 seconds in printOn.
    return int(qBound(qint64(std::numeric_limits<int>::min()), second, qint64(std::numeric_limits<int>::max() - 60)));
}

QDateTime midnightOf(const QDateTime& time) { return QDateTime(time.date(), QTime(0, 0), Qt::UTC); }

}  // namespace

void VuDetailedSpeedData::printOn(Reporter& report) const {
    if (!report.allowSvg()) {
        RawVuDetailedSpeedData::printOn(report);
        return;
    }
    const QVector<VuDetailedSpeedBlock>& blocks = vuDetailedSpeedBlocks.records;
    if (blocks.isEmpty()) return;
    SvgDayVelocity graph;
    QDateTime day = midnightOf(blocks.first().speedBlockBeginDate.dateTime);
    int previous = 0;
    for (const VuDetailedSpeedBlock& block : blocks) {
        const QDateTime begin = block.speedBlockBeginDate.dateTime;
        int second = graphSecond(day.secsTo(begin));
        // The finished day drops to zero and is written before the graph is reused. The new day is
        // taken from the block itself, so days without blocks get no graph.
        if (second >= 86400) {
            graph.add(previous + 60, 0);
            report.tagRawValuePair(textDate(day.date()), graph.render());
            day = midnightOf(begin);
            second = graphSecond(day.secsTo(begin));
            graph.clear();
            previous = 0;
        }
        // With the previous minute at 28800, a block at 28860 follows directly, while one at 29400
        // puts zeros at 28860 and 29399.
        if (second > previous + 60) {
            // Back to zero over the gap since the previous minute.
            graph.add(previous + 60, 0);
            graph.add(second - 1, 0);
        }
        for (int j = 0; j < 60; ++j) graph.add(second + j, block.speed(j));
        previous = second;
    }
    // The loop writes a graph only on a change of day, so the last one is closed and written here.
    graph.add(previous + 60, 0);
    report.tagRawValuePair(textDate(day.date()), graph.render());
}
