/*
 * Feeds HtmlReporter with hand-made records and compares the markup it writes, mostly character by
 * character. A block written at the top level becomes a numbered section with an entry in the
 * contents list; with nestLevel raised to 1 it becomes a list item instead. The sections, the
 * contents list and the title are collected first and renderReport() then puts them into the
 * template, so blocks and title have to be set before that call. Section plays the top-level
 * blocks and Item the entries of lists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ByteBuilder.h"
#include "RecordingReporter.h"
#include "frame/FieldReaders.h"
#include "frame/RawData.h"
#include "frame/Subblocks.h"
#include "report/HtmlReporter.h"

namespace {

// A record with a one-line text built from its first byte, for list tests.
class Item : public DataType {
public:
    explicit Item(const DataPointer& start) : DataType(start) {}
    ~Item() = default;
    int size() const override { return 2; }
    QString className() const override { return "Item"; }
    // An empty text means the item has no one-line form, and the reporter then writes its values
    // openly instead of behind a show link.
    QString toString() const override { return text; }
    void printOn(Reporter& report) const override { report.tagValuePair("value", readValue()); }
    // Takes the first of the item's two bytes, so a u16 of 0x0700 reads as 7.
    int readValue() const { return start[0]; }
    QString text;
};

// A top-level stand-in whose title and value come from the test.
class Section : public DataType {
public:
    // There are no bytes behind a section: it gets an empty DataPointer and reports size 0.
    Section(const QString& heading, const QString& value) : DataType(DataPointer()), heading(heading), value(value) {}
    ~Section() = default;
    int size() const override { return 0; }
    QString className() const override { return "Section"; }
    QString title() const override { return heading; }
    void printOn(Reporter& report) const override { report.tagValuePair("name", value); }
    QString heading;
    QString value;
};

// Gives the markup as it stands before any template is applied. The flush moves what bodyStream
// still holds into report.body.
QString body(HtmlReporter& report) {
    report.bodyStream.flush();
    return QString::fromUtf8(report.body);
}

// Each test gets a fixture object of its own and with it a fresh temporary directory, which is
// removed when the test ends.
class HtmlReporterTest : public ::testing::Test {
protected:
    QString writeTemplate(const QByteArray& text) {
        const QString path = QDir(dir.path()).filePath("template.html");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The QFile closes as it goes out of scope, so the text is on disk before the path is
        // used. A second call in the same test would replace the first template, as the path is
        // the same.
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(HtmlReporterTest, ValuesTagsAndTitlesFromTheFileAreEscaped) {
    HtmlReporter report(writeTemplate("<title>$title</title>$links|$content"));
    report.writeBlock(Section("A&B <i>", "<script>alert('x')</script> & \"q\""), "");
    report.setTitle("Smith <b>$content</b>");
    const QString page = QString::fromUtf8(report.renderReport());
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("<i>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;"));
    // The placeholder name inside the title has to come out as plain text, not replaced by the
    // sections.
    EXPECT_TRUE(page.contains("<title>Smith &lt;b&gt;$content&lt;/b&gt;</title>"));
    EXPECT_TRUE(page.contains("<li><a href='#1'>A&amp;B &lt;i&gt;</a></li>"));
}

TEST_F(HtmlReporterTest, RawPathKeepsMarkup) {
    HtmlReporter report;
    // This path does no escaping, as graphs are markup already. A text read from a file must be
    // escaped before it is passed here.
    report.tagRawValuePair("graph", "<svg width='10'><rect/></svg>");
    EXPECT_EQ(body(report), "\n<li>graph: <b><svg width='10'><rect/></svg></b></li>");
}

TEST_F(HtmlReporterTest, SectionsAreNumberedAndLinked) {
    HtmlReporter report(writeTemplate("$links"));
    report.writeBlock(Section("First", "1"), "");
    report.writeBlock(Section("Second", "2"), "");
    // A section without a heading still uses up a number, so the anchors and the contents list
    // stay in step.
    report.writeBlock(Section("", "3"), "");
    EXPECT_EQ(body(report),
              "\n<h3><a name='1'>First</a></h3><ul>\n<li>name: <b>1</b></li></ul>"
              "\n<h3><a name='2'>Second</a></h3><ul>\n<li>name: <b>2</b></li></ul>"
              "\n<h3><a name='3'></a></h3><ul>\n<li>name: <b>3</b></li></ul>");
    EXPECT_EQ(QString::fromUtf8(report.renderReport()),
              "<h3>Content</h3><ul><li><a href='#1'>First</a></li><li><a href='#2'>Second</a></li>"
              "<li><a href='#3'></a></li></ul>");
}

TEST_F(HtmlReporterTest, NestedItemsAndLists) {
    // Three items of 2 bytes with the values 7, 0 and 9. The middle one is all zeros and so counts
    // as filler in the lists below.
    const QByteArray bytes = ByteBuilder().u16(0x0700).u16(0x0000).u16(0x0900);
    HtmlReporter report;
    // Raising the level by hand makes writeBlock() treat the items as nested, without a
    // surrounding section.
    report.nestLevel = 1;
    Item item{DataPointer(bytes)};
    item.text = "a&b";
    report.writeBlock(item, "");
    report.writeBlock(item, "tag");
    // The four calls cover each mix of text and tag. Link numbers advance only for the two items
    // with a text, since the other two have nothing to show or hide.
    item.text.clear();
    report.writeBlock(item, "");
    report.writeBlock(item, "plain");
    EXPECT_EQ(body(report),
              "\n<li>a&amp;b (<a href='#link1' name='link1' onclick='return toggle_visibility(1);' id='link1'>show</a>)"
              "<ul name='toggled1' style='display:none' id='toggled1'>\n<li>value: <b>7</b></li></ul></li>"
              "\n<li>tag: <b>a&amp;b</b> (<a href='#link2' name='link2' onclick='return toggle_visibility(2);' id='link2'>show</a>)"
              "<ul name='toggled2' style='display:none' id='toggled2'>\n<li>value: <b>7</b></li></ul></li>"
              "\n<li><ul>\n<li>value: <b>7</b></li></ul></li>"
              "\n<li>plain: <ul>\n<li>value: <b>7</b></li></ul></li>");

    // A new reporter starts again at link 1.
    HtmlReporter lists;
    lists.nestLevel = 1;
    const Subblocks<Item> three = Subblocks<Item>::fromLength(DataPointer(bytes), 6);
    ASSERT_EQ(three.numberOfBlocks(), 2);
    // The true flag opens the list at once: its style is empty and the link reads "hide". The
    // filler item is missing from the count of 2.
    lists.writeArray(three, "things", true);
    // An empty list becomes a plain sentence with no link, so it takes no number.
    lists.writeArray(Subblocks<Item>::fromCount(DataPointer(bytes), 0), "none", false);
    EXPECT_EQ(body(lists),
              "\n<li>2 things (<a href='#link1' name='link1' onclick='return toggle_visibility(1);' id='link1'>hide</a>)"
              "<ul name='toggled1' style='' id='toggled1'>"
              "\n<li><ul>\n<li>value: <b>7</b></li></ul></li>\n<li><ul>\n<li>value: <b>9</b></li></ul></li></ul></li>"
              "<li>No none.</li>");
}

TEST_F(HtmlReporterTest, TemplateIsFilledInOnePass) {
    // Unknown names and stray dollar signs must pass through unchanged. The heading, value and
    // title carry placeholder names too, which a second pass over the filled page would expand.
    HtmlReporter report(writeTemplate("[$title][$show][$hide][$version][$dollar $5 $]\n$content\n$links"));
    report.writeBlock(Section("Heading $links", "$title $content"), "");
    report.setTitle("Holder $hide");
    const QString page = QString::fromUtf8(report.renderReport());
    // The check stops inside the version text, so a change in what follows the program name does
    // not break the test.
    EXPECT_TRUE(page.startsWith("[Holder $hide][show][hide][Zolvex Tacho report generator"));
    EXPECT_TRUE(page.contains("][$dollar $5 $]\n"));
    EXPECT_TRUE(page.contains("<a name='1'>Heading $links</a>"));
    EXPECT_TRUE(page.contains("<li>name: <b>$title $content</b></li>"));
    EXPECT_TRUE(page.endsWith("<li><a href='#1'>Heading $links</a></li></ul>"));
    // Rendering leaves the writer as it was.
    EXPECT_EQ(report.renderReport(), page.toUtf8());
}

TEST_F(HtmlReporterTest, MissingTemplateOrPlaceholders) {
    HtmlReporter missing(QDir(dir.path()).filePath("absent.html"));
    missing.writeBlock(Section("A", "1"), "");
    // An empty page is how the caller learns that the template could not be read; the collected
    // sections do not appear without it.
    EXPECT_TRUE(missing.renderReport().isEmpty());
    // A template may leave placeholders out: the contents list is then dropped and the rest is
    // filled as usual.
    HtmlReporter noLinks(writeTemplate("<body>$content</body>"));
    noLinks.writeBlock(Section("A", "1"), "");
    EXPECT_EQ(QString::fromUtf8(noLinks.renderReport()), "<body>\n<h3><a name='1'>A</a></h3><ul>\n<li>name: <b>1</b></li></ul></body>");
}

TEST_F(HtmlReporterTest, ShippedTemplateHasEveryPlaceholderAndTheScript) {
    const QByteArray page = readFile(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    ASSERT_FALSE(page.isEmpty());
    for (const char* name : {"$title", "$content", "$show", "$hide", "$links", "$version"})
        EXPECT_TRUE(page.contains(name)) << name;
    // The show and hide links call this function from their onclick, so without it the lists that
    // start hidden could not be opened.
    EXPECT_TRUE(page.contains("function toggle_visibility(id)"));
    // The page is written as UTF-8, and a browser that is not told so could show names with
    // umlauts wrongly.
    EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
    // The build puts a copy next to the programs, where the writer looks by default.
    EXPECT_EQ(readFile(HtmlReporter::defaultTemplateFile()), page);
}
