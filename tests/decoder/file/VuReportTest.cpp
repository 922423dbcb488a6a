#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "Golden.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "types/FullCardNumber.h"

using namespace fixture;

namespace {

QByteArray renderFile(const QByteArray& bytes) {
    const ESMFile file(bytes);
    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << file;
    return report.renderReport();
}

// The report read back as HTML, for XPath counts.
class HtmlDocument {
public:
    explicit HtmlDocument(const QByteArray& page)
        : doc(htmlReadMemory(page.constData(), int(page.size()), "report.html", "UTF-8",
                             HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)),
          context(doc ? xmlXPathNewContext(doc) : nullptr) {}
    ~HtmlDocument() {
        xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
    }
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    bool parsed() const { return context != nullptr; }

    int count(const char* path) const {
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context);
        const int n = result && result->nodesetval ? result->nodesetval->nodeNr : -1;
        xmlXPathFreeObject(result);
        return n;
    }

private:
    htmlDocPtr doc;
    xmlXPathContextPtr context;
};

}  // namespace

TEST(VuReport, VehicleUnitFileMatchesGolden) {
    const QByteArray page = renderFile(vehicleUnitFile());
    ASSERT_FALSE(page.isEmpty());
    expectGolden("vehicle-unit.html", page);
}

TEST(VuReport, ReadFromAFileOnDisk) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("vehicle.ddd");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(vehicleUnitFile());
    out.close();
    const ESMFile file(path);
    ASSERT_EQ(file.blocks.size(), 9);
    EXPECT_EQ(file.suggestTitle(), "B-ZX 1234 Thu May 9 2024");
    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << file;
    EXPECT_EQ(report.renderReport(), renderFile(vehicleUnitFile()));
}

TEST(VuReport, ParsesAsHtmlWithOneSectionPerBlockAndItsGraphs) {
    const ESMFile file(vehicleUnitFile());
    ASSERT_EQ(file.blocks.size(), 9);
    const HtmlDocument html(renderFile(vehicleUnitFile()));
    ASSERT_TRUE(html.parsed());
    EXPECT_EQ(html.count("//h3/a[@name]"), 9);
    EXPECT_EQ(html.count("//ul/li/a[starts-with(@href, '#') and not(@onclick)]"), 9);
    // Day one has a driver and a co-driver graph, day two a driver graph; speed one graph per day.
    EXPECT_EQ(html.count("//svg"), 5);
    EXPECT_EQ(html.count("//svg[@width='900']"), 3);
    EXPECT_EQ(html.count("//svg[@width='800']"), 2);
    EXPECT_EQ(html.count("//svg[@width='900']//rect[@x='730']"), 3 * 6);  // the legends
    EXPECT_EQ(html.count("//svg[@width='900']//rect[not(@y)]"), 6 + 2 + 3);  // one bar per word
    EXPECT_EQ(html.count("//svg[@width='800']//path[starts-with(@d, 'M 0 0 L ')]"), 2);
    EXPECT_EQ(html.count("//svg//polyline"), 5);
}

// A browser puts each graph on the line under its label only through the
// template's rule, and only where the graph is the value of a list line.
TEST(VuReport, EveryGraphStandsUnderItsLabel) {
    const HtmlDocument html(renderFile(vehicleUnitFile()));
    ASSERT_TRUE(html.parsed());
    EXPECT_EQ(html.count("//head/style[contains(., 'li > b > svg { display: block;')]"), 1);
    EXPECT_EQ(html.count("//li/b/svg"), 5);
    EXPECT_EQ(html.count("//li[starts-with(normalize-space(text()), 'Activities Driver:')]/b/svg"), 2);
    EXPECT_EQ(html.count("//li[starts-with(normalize-space(text()), 'Activities Codriver:')]/b/svg"), 1);
}

TEST(VuReport, HolderNamesShowWhereverTheirCardAppears) {
    const QByteArray driver = fullCardNumber(0x01, 0x0D, "DHOLDER000000001");
    VuOverviewData overview;
    overview.card = driver;  // printed before the block that names the holder
    const QByteArray first = vuOverview(overview) +
                             vuActivities(utc(2024, 5, 6), 1,
                                          {cardIWRecord(name("Holder", "Hanna"), driver, utc(2024, 5, 6, 6, 0, 0), 0,
                                                        utc(2024, 5, 6, 7, 0, 0))},
                                          {}, {}, {});
    const QString page = QString::fromUtf8(renderFile(first));
    EXPECT_EQ(page.count("DHOLDER000000001 (Germany, Driver Card), card holder: Holder, Hanna"), 2) << "overview and card record";

    // A later file in the same process still knows the holder.
    const QByteArray none(18, '\xFF');
    const QByteArray later = vuEventsFaults({vuFault(0x31, 0, utc(2024, 6, 1), utc(2024, 6, 2), cardSlots(driver, none, driver, none))},
                                            {}, 0, 0, 0, {}, {});
    EXPECT_TRUE(QString::fromUtf8(renderFile(later)).contains(
        "cardNumberDriverSlot: <b>DHOLDER000000001 (Germany, Driver Card), card holder: Holder, Hanna</b>"));
}

// Prefixes of the file (every block boundary and its neighbours, and a stride
// through the rest) and seeded byte flips decode and render without a crash;
// the sanitizer build checks every read.
TEST(VuReport, TruncatedAndFlippedFilesNeverCrash) {
    const QByteArray whole = vehicleUnitFile();
    QList<int> cuts;
    const ESMFile file(whole);
    for (const auto& block : file.blocks) {
        for (int d = -3; d <= 3; ++d) cuts << block->start.offset + d;
    }
    for (int n = 0; n < whole.size(); n += 7) cuts << n;
    for (int n : cuts) {
        if (n < 0 || n > whole.size()) continue;
        ASSERT_FALSE(renderFile(whole.left(n)).isEmpty()) << n;
    }
    QRandomGenerator random(20261217);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = whole;
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i) bytes[int(random.bounded(int(bytes.size())))] = char(random.bounded(256));
        ASSERT_FALSE(renderFile(bytes).isEmpty()) << round;
    }
}
