/*
 * Draws two kinds of day graph as inline SVG on a shared frame of 720 by 100 units. The add
 * methods append bars or points to the inherited stream in natural units, minutes or seconds
 * across and upward-growing heights. render then wraps that body in a transform that scales it to
 * the frame and turns it upright, and adds the axes and a legend or speed scale. Rendering does
 * not empty the body, so clear must come between two days drawn with the same object.
 */
#include "report/SvgDayGraph.h"

#include <QCoreApplication>

#include "report/HtmlReporter.h"

// Because the text is kept, its translated caption stays in the language that was active at the
// first call.
QString SvgDayGraph::axes() {
    // The same for every graph: built once.
    static const QString text = buildAxes();
    return text;
}

QString SvgDayGraph::buildAxes() {
    QString text;
    text.reserve(2400);
    text += QLatin1String("\n\t\t<g style='text-anchor:middle;font-size:16px;'>");
    // An hour is 30 units wide, so 24 hours fill the 720 of the frame. The loop runs to 24
    // inclusive because the right edge needs a label too: hour 6 stands at 180, hour 24 at 720.
    for (int i = 0; i <= 24; ++i) {
        text += QLatin1String("\n\t\t\t<text x='") + QString::number(30 * i) + QLatin1String("' y='118'>") +
            QString::number(i) + QLatin1String("</text>");
    }
    text += QLatin1String("\n\t\t\t<text x='360' y='132'>") +
        HtmlReporter::escape(QCoreApplication::translate("SvgDayGraph", "Time of day (UTC)")) + QLatin1String("</text>");
    text += QLatin1String("\n\t\t</g>");
    text += QLatin1String("\n\t\t<g style='stroke:black;stroke-width:2;'>");
    for (int j = 0; j <= 24; ++j) {
        const QString x = QString::number(30 * j);
        text += QLatin1String("\n\t\t\t<line x1='") + x + QLatin1String("' y1='100' x2='") + x +
            QLatin1String("' y2='104'/>");
    }
    text += QLatin1String("\n\t\t\t<polyline points='0,0 720,0 720,100 0,100 0,0' style='fill:none;'/>");
    text += QLatin1String("\n\t\t</g>");
    return text;
}

// The shift of 10 to the right leaves room for the "0" label, which is centred on x = 0 and would
// otherwise be cut in half. The height of 135 takes in the caption, whose baseline is at 132.
QString SvgDayGraph::svgFrame(const QString& body, int width) {
    return QLatin1String("\n<svg xmlns='http://www.w3.org/2000/svg' width='") + QString::number(width) +
        QLatin1String("' height='135'>\n\t<g transform='translate(10,0)'>") + body + QLatin1String("\n\t</g>\n</svg>");
}

int SvgDayActivity::barHeight(float heightFactor) {
    // Widened to double before scaling, so 0.7f gives 55, not 56.
    return static_cast<int>(static_cast<double>(heightFactor) * 80.0);
}

// The rectangle has no y and so starts at 0, the base line once render has flipped the group. The
// title element is what browsers show as a tooltip.
void SvgDayActivity::add(int x, int width, float heightFactor, const QString& colour, const QString& title) {
    stream << "\n\t\t\t<rect x='" << QString::number(x) << "' fill='" << HtmlReporter::escape(colour) << "' width='"
           << QString::number(width) << "' height='" << QString::number(barHeight(heightFactor)) << "'><title>"
           << HtmlReporter::escape(title) << "</title></rect>";
}

QString SvgDayActivity::legend() {
    static const QString text = buildLegend();
    return text;
}

QString SvgDayActivity::buildLegend() {
    struct Row {
        int boxY;
        const char* colour;
        int textY;
        const char* text;
    };
    // Rows run from the bottom up in steps of 20, with the text baseline 14 below the top of its
    // box. The colours repeat those of the activity table in ActivityChangeInfo.cpp, so a change
    // there belongs here too.
    static const Row rows[] = {
        {106, "purple", 120, QT_TRANSLATE_NOOP("SvgDayActivity", "unknown")},
        {86, "red", 100, QT_TRANSLATE_NOOP("SvgDayActivity", "break/rest")},
        {66, "orange", 80, QT_TRANSLATE_NOOP("SvgDayActivity", "short break")},
        {46, "yellow", 60, QT_TRANSLATE_NOOP("SvgDayActivity", "working")},
        {26, "green", 40, QT_TRANSLATE_NOOP("SvgDayActivity", "driving")},
        {6, "black", 20, QT_TRANSLATE_NOOP("SvgDayActivity", "available")},
    };
    QString text = QLatin1String("\n\t\t<g style='text-anchor:left;font-size:16px;'>");
    for (const Row& row : rows) {
        text += QLatin1String("\n\t\t\t<rect x='730' y='") + QString::number(row.boxY) + QLatin1String("' fill='") +
            QLatin1String(row.colour) + QLatin1String("' width='30' height='16' /><text x='765' y='") +
            QString::number(row.textY) + QLatin1String("'>= ") +
            HtmlReporter::escape(QCoreApplication::translate("SvgDayActivity", row.text)) + QLatin1String("</text>");
    }
    text += QLatin1String("\n\t\t</g>");
    return text;
}

// The translation applies first, then the scale: x is halved, as 1440 minutes share 720 units, and
// y becomes 100 - y. A bar at minute 480, 60 wide and 80 high, covers x 240 to 270 and y 100 up to
// 20. The width of 900 makes room for the legend, which starts at 730.
QString SvgDayActivity::render() {
    return svgFrame(QLatin1String("\n\t\t<g transform='scale(0.5,-1) translate(0,-100)'>") + body() +
            QLatin1String("\n\t\t</g>") + axes() + legend(),
        900);
}

// Each point is "second speed"; the line breaks merely separate the coordinate pairs of the path
// that render opens.
void SvgDayVelocity::add(int second, int speed) {
    stream << QString::number(second) << ' ' << QString::number(speed) << '\n';
}

// These lines are in frame units, outside the flipped group, so a speed v belongs at y = 100 - v:
// 80 km/h at 20 and 60 km/h at 40.
QString SvgDayVelocity::speedScale() {
    return QStringLiteral(
        "\n\t\t<g style='stroke:black;stroke-width:1px;'>"
        "\n\t\t\t<line x1='0' y1='40' x2='720' y2='40'/>"
        "\n\t\t\t<line x1='0' y1='20' x2='720' y2='20'/>"
        "\n\t\t</g>"
        "\n\t\t<g style='stroke:black;stroke-width:2px;'>"
        "\n\t\t\t<line x1='720' y1='40' x2='724' y2='40'/>"
        "\n\t\t\t<line x1='720' y1='20' x2='724' y2='20'/>"
        "\n\t\t\t<line x1='720' y1='100' x2='724' y2='100'/>"
        "\n\t\t</g>"
        "\n\t\t<g style='text-anchor:left;font-size:16px;'>"
        "\n\t\t\t<text x='725' y='100'>0 km/h</text>"
        "\n\t\t\t<text x='725' y='20'>80 km/h</text>"
        "\n\t\t\t<text x='725' y='40'>60 km/h</text>"
        "\n\t\t</g>");
}

// The factor 0.0083333 is 720 / 86400, frame units per second of the day, so second 43200 (noon)
// lands at x = 360. Speed is not scaled: 1 km/h is one unit.
QString SvgDayVelocity::render() {
    return svgFrame(speedScale() +
            QLatin1String("<g transform='scale(0.0083333,-1) translate(0,-100)'><path style='stroke:#dd2200' d='M 0 0 L ") +
            body() + QLatin1String("' /></g>") + axes(),
        800);
}
