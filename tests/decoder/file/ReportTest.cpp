/*
 * Sends whole files through ESMFile and a reporter and checks the outcome: golden pages, escaping
 * of file texts, cut and damaged input, and the command line tool. render() fills the template and
 * gives the finished page, while body() stops at the collected sections, which is enough for
 * sweeps over thousands of inputs. Where two files must read alike, the lines of a
 * RecordingReporter are compared instead of markup. The template and the tool are located through
 * the environment variables ZOLVEX_SOURCE_DIR and ZOLVEX_BINARY_DIR, which have to be set before
 * the tests run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "DriverCardFixture.h"
#include "Golden.h"
#include "RecordingReporter.h"
#include "VuByteBuilder.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "types/FullCardNumber.h"

using namespace fixture;

namespace {

// With the variable unset the path would begin at the root directory and no template would be
// found. The page then comes back empty, which is why tests assert that it is not before looking
// inside.
QString sourceTemplate() { return QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html"; }

QByteArray render(const QByteArray& bytes) {
    const ESMFile file(bytes);
    HtmlReporter report(sourceTemplate());
    report << file;
    return report.renderReport();
}

// The report body of a file, without the template.
QByteArray body(const QByteArray& bytes) {
    const ESMFile file(bytes);
    HtmlReporter report{QString()};
    report << file;
    // Text can still sit in the stream's buffer, so body is complete only after the flush.
    report.bodyStream.flush();
    return report.body;
}

// Damaged files log many doubtful code pages; the sweeps do not need them.
class QuietDebug {
public:
    // The message handler belongs to the whole process. The previous one is kept and put back by
    // the destructor, so other tests log as usual even when an ASSERT leaves the test early.
    QuietDebug() : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
    ~QuietDebug() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

}  // namespace

TEST(Report, DriverCardFileMatchesGolden) {
    const QByteArray page = render(driverCardFile());
    ASSERT_FALSE(page.isEmpty());
    expectGolden("driver-card.html", page);
    // Every show/hide link has its list.
    const QString text = QString::fromUtf8(page);
    // Link numbers count up from 1 without gaps, so the loop ends at the first number that has no
    // link.
    for (int i = 1; text.contains(QString("toggle_visibility(%1)").arg(i)); ++i)
        EXPECT_TRUE(text.contains(QString("id='toggled%1'").arg(i))) << i;
}

TEST(Report, FileTextsStayText) {
    ByteBuilder bytes;
    // These texts carry markup as well as the template's own placeholder names. One page thus
    // shows that markup is escaped and that a $content or $title from the file is not expanded.
    bytes.raw(cardBlock(0x0520, identification(0x0D, "<img src=x>", "$content", 0, 0, 0,
                                               name("<script>alert(1)</script>", "$links & $title"),
                                               QByteArray(4, '\0'), "de")));
    bytes.raw(cardBlock(0x0505, ByteBuilder().u16(0).raw(vehicleRecord(1, 2, utc(2024, 1, 1), 0,
                                                                        vehicleRegistration(1, "'\"><b>"), 0))));
    const QString page = QString::fromUtf8(render(bytes));
    ASSERT_FALSE(page.isEmpty());
    EXPECT_FALSE(page.contains("<script>alert"));
    EXPECT_FALSE(page.contains("<img"));
    EXPECT_FALSE(page.contains("'\"><b>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;, $links &amp; $title"));
    EXPECT_TRUE(page.contains("cardIssuingAuthorityName: <b>$content</b>"));
    EXPECT_TRUE(page.contains("&#39;&quot;&gt;&lt;b&gt;"));
    // The contents list appears once, where the template asks for it.
    EXPECT_EQ(page.count("<h3>Content</h3>"), 1);
}

// Every prefix of the file and a few thousand seeded byte flips decode and
// render without a crash (the sanitizer build checks every read).
TEST(Report, TruncatedFilesRenderShorterReports) {
    QuietDebug quiet;
    const QByteArray whole = driverCardFile();
    // The bound is measured from the complete file rather than written down as a number, so it
    // follows the fixture when that changes.
    const qsizetype fullBody = body(whole).size();
    // A cut signature can turn into a block of its own, but nothing grows without bound.
    for (int n = 0; n < whole.size(); ++n) ASSERT_LE(body(whole.left(n)).size(), 2 * fullBody) << n;
}

TEST(Report, FlippedBytesNeverCrash) {
    QuietDebug quiet;
    const QByteArray whole = driverCardFile();
    // The fixed seed produces the same damage on each run, so a failing round number is enough to
    // repeat the case.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = whole;
        // bounded(4) gives 0 to 3, hence one to four writes per round. A write can hit the same
        // place twice or store the value already there, so some rounds change less.
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i) bytes[int(random.bounded(int(bytes.size())))] = char(random.bounded(256));
        ASSERT_FALSE(body(bytes).isEmpty()) << round;
    }
}

// A card downloaded through the vehicle unit is 0x76 0x06 and the card's own
// files: after the head's section it reads exactly as the card file, whole,
// cut short anywhere or damaged, and a download of both slots holds two.
TEST(Report, CardDownloadedThroughTheVehicleUnitReadsAsTheCardFile) {
    QuietDebug quiet;
    const QByteArray head("\x76\x06", 2);
    const QString headLine = "  [Card downloaded through the vehicle unit] ";
    const auto lines = [](const QByteArray& bytes) {
        RecordingReporter report;
        report << ESMFile(bytes);
        // The title goes in as the last line so that comparing two lists covers it too. The lambda
        // returns by value, so the list outlives the local reporter.
        return report.lines << "title " + report.title;
    };
    const QByteArray card = driverCardFile();
    QStringList whole = lines(card);
    // The equalities below would also hold for two nearly empty reports; the line count shows that
    // the card is really decoded.
    ASSERT_GT(whole.size(), 100);
    EXPECT_EQ(lines(head + card), QStringList(headLine) + whole);
    QStringList both = QStringList(headLine) + whole;
    // A report has one title line, at its very end. The copy for the first slot must drop its own
    // before the second slot's lines are added.
    both.removeLast();
    EXPECT_EQ(lines(head + card + head + card), both + QStringList(headLine) + whole);

    for (int n = 0; n < card.size(); ++n) {
        const QByteArray part = card.left(n);
        // At n = 0 the file is the head alone: the expected lines are the head's section and the
        // title line of an empty file.
        ASSERT_EQ(lines(head + part), QStringList(headLine) + lines(part)) << n;
    }
    QRandomGenerator random(20261217);
    for (int round = 0; round < 500; ++round) {
        QByteArray damaged = card;
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i) damaged[int(random.bounded(int(damaged.size())))] = char(random.bounded(256));
        // Both sides decode the same damage, so what is asked for is equal reading, not a
        // particular result.
        ASSERT_EQ(lines(head + damaged), QStringList(headLine) + lines(damaged)) << round;
    }

}

TEST(Report, CardDownloadedThroughTheVehicleUnitMatchesGolden) {
    const QByteArray day1 = dailyRecord(0, utc(2024, 5, 6), 0x0001, 480,
                                        {activityWord(0, 0, 0, 2, 0), activityWord(0, 0, 0, 3, 360),
                                         activityWord(0, 0, 0, 0, 630), activityWord(0, 0, 0, 3, 675),
                                         activityWord(0, 0, 0, 2, 1020)});
    // Taking the previous record's size from day1 keeps the chain right when words are added to or
    // removed from that day.
    const QByteArray day2 = dailyRecord(int(day1.size()), utc(2024, 5, 7), 0x0002, 0, {activityWord(0, 0, 1, 0, 0)});
    const QByteArray file = QByteArray("\x76\x06", 2) + driverCardFile() +
                            cardBlock(0x0504, cyclicActivity(400, 0, {day1, day2}), true);
    const QByteArray page = render(file);
    ASSERT_FALSE(page.isEmpty());
    const QString text = QString::fromUtf8(page);
    EXPECT_TRUE(text.contains("<h3><a name='1'>Card downloaded through the vehicle unit</a></h3>"));
    // The head takes section number 1, so the card's own sections start at 2 and its fourth one
    // carries number 5.
    EXPECT_TRUE(text.contains("<a name='5'>Card identification and card holder identification</a>"));
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("<title>Mustermann, Erika Mon May 6 2024 to Tue May 7 2024</title>"));
    expectGolden("card-through-vehicle-unit.html", page);
}

TEST(Report, CommandLineToolRendersAFile) {
    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath("card.ddd");
    const QString output = QDir(dir.path()).filePath("card.html");
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(driverCardFile());
    // Closing writes out buffered bytes, so the tool started below sees the whole file.
    file.close();
    const QString tool = QString(qgetenv("ZOLVEX_BINARY_DIR")) + "/bin/ddd2html";
    QProcess process;
    process.start(tool, {input, output});
    // This is false when the tool cannot be started or needs more than 30 seconds; the path in the
    // message helps to tell a wrong binary directory.
    ASSERT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile report(output);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The tool gets no template argument, so the one it finds by itself must give the same bytes
    // as the template in the source tree.
    EXPECT_EQ(report.readAll(), render(driverCardFile()));

    process.start(tool, {QDir(dir.path()).filePath("missing.ddd"), output});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
}
