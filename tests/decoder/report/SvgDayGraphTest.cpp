/*
 * Renders the day graphs as SVG text and compares exact fragments of it: bars for activities, a
 * point path for speeds. Bars and points are added first and render() then turns what has gathered
 * into one document, which stays valid with nothing added. Further tests parse the result as XML
 * and hold a whole day against a stored golden text.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "Golden.h"
#include "report/SvgDayGraph.h"
#include "types/ActivityChangeInfo.h"

namespace {

// Without a recovery option libxml2 returns a null document for text that is not well formed, so
// the null check is the whole verdict. xmlFreeDoc accepts null.
bool wellFormedXml(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "graph.svg", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

}  // namespace

TEST(SvgDayGraph, BarHeightsOfEveryDisplayType) {
    const QByteArray bytes(2, '\0');
    ActivityChangeInfo info{DataPointer(bytes)};
    // Heights are the factor times 80, cut to an integer: 0.3 gives 24. 0.7f lies slightly below
    // 0.7, so its product stays just under 56 and yields 55.
    const int heights[] = {24, 12, 55, 80, 16, 32, 40};
    for (int type = 0; type < 7; ++type) {
        info.displayType = type;
        EXPECT_EQ(SvgDayActivity::barHeight(float(info.heightFactor())), heights[type]) << type;
    }
}

TEST(SvgDayGraph, ActivityBarIsWrittenInMinutes) {
    SvgDayActivity graph;
    graph.add(0, 60, 1.0f, "green", "one hour");
    // A start past 1440 and a negative width are written unchanged, while markup characters in the
    // title are escaped.
    graph.add(1500, -20, 0.3f, "red", "a < b & c");
    const QString svg = graph.render();
    EXPECT_TRUE(svg.contains("\n\t\t\t<rect x='0' fill='green' width='60' height='80'><title>one hour</title></rect>"));
    EXPECT_TRUE(svg.contains("<rect x='1500' fill='red' width='-20' height='24'><title>a &lt; b &amp; c</title></rect>"));
    EXPECT_TRUE(svg.startsWith("\n<svg xmlns='http://www.w3.org/2000/svg' width='900' height='135'>"));
    EXPECT_TRUE(wellFormedXml(svg));
}

TEST(SvgDayGraph, EmptyGraphsStillDrawFrameAxisAndLegend) {
    SvgDayActivity activity;
    const QString a = activity.render();
    EXPECT_TRUE(a.contains("<polyline points='0,0 720,0 720,100 0,100 0,0' style='fill:none;'/>"));
    EXPECT_TRUE(a.contains("<text x='720' y='118'>24</text>"));
    EXPECT_TRUE(a.contains("<rect x='730' y='106' fill='purple' width='30' height='16' /><text x='765' y='120'>= unknown</text>"));
    EXPECT_EQ(a.count("<text x='"), 25 + 1 + 6);

    SvgDayVelocity velocity;
    const QString v = velocity.render();
    EXPECT_TRUE(v.startsWith("\n<svg xmlns='http://www.w3.org/2000/svg' width='800' height='135'>"));
    EXPECT_TRUE(v.contains("d='M 0 0 L ' /></g>"));
    EXPECT_TRUE(v.contains("<text x='725' y='40'>60 km/h</text>"));
    EXPECT_TRUE(wellFormedXml(a));
    EXPECT_TRUE(wellFormedXml(v));
}

TEST(SvgDayGraph, VelocityPointsAndClear) {
    SvgDayVelocity graph;
    graph.add(60, 0);
    graph.add(28800, 255);
    // Points append as "x y" plus a line break; clear() must drop them, or the second path would
    // still begin with 60 0.
    EXPECT_TRUE(graph.render().contains("d='M 0 0 L 60 0\n28800 255\n' /></g>"));
    graph.clear();
    graph.add(5, 7);
    EXPECT_TRUE(graph.render().contains("d='M 0 0 L 5 7\n' /></g>"));
}

TEST(SvgDayGraph, GoldenActivityDay) {
    SvgDayActivity graph;
    // The bars join without gaps: 0+420=420, 420+180=600, 600+10=610, 610+830=1440.
    graph.add(0, 420, 0.3f, "red", "break/rest, from 0:00 to 7:00 (7:00 h): Card inserted, driver slot, single");
    graph.add(420, 180, 1.0f, "green", "driving, from 7:00 to 10:00 (3:00 h): Card inserted, driver slot, single");
    graph.add(600, 10, 0.4f, "orange", "short break, from 10:00 to 10:10 (0:10 h): Card inserted, driver slot, single");
    graph.add(610, 830, 0.7f, "yellow", "work, from 10:10 to 24:00 (13:50 h): Card inserted, driver slot, single");
    expectGolden("day-activity.svg", graph.render().toUtf8());
}
