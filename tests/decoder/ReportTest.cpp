/*
 * Renders whole card files to HTML and checks the outcome against a stored page, for escaped
 * texts, for cut or altered input and through the command-line tool. The function render goes
 * through the template and returns the full page, while body returns only the inner markup and is
 * used by the sweeps with their many runs. The environment must name the source directory for the
 * template and golden file, and the binary directory for the tool.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "DriverCardFixture.h"
#include "ESMFile.h"
#include "FullCardNumber.h"
#include "Golden.h"
#include "HtmlReporter.h"

using namespace fixture;

namespace {

QString sourceTemplate() { return QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/template.html"; }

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
    // Moves text still held by the stream into body before it is returned.
    report.bodyStream.flush();
    return report.body;
}

// Damaged files log many doubtful code pages; the sweeps do not need them.
class QuietDebug {
public:
    // The message handler is process-wide, so the former one is kept and put back by the
    // destructor, also when an ASSERT leaves the test early.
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
    // Ends at the first number that no link uses, so it relies on links being numbered from 1
    // without gaps.
    for (int i = 1; text.contains(QString("toggle_visibility(%1)").arg(i)); ++i)
        EXPECT_TRUE(text.contains(QString("id='toggled%1'").arg(i))) << i;
}

TEST(Report, FileTextsStayText) {
    // The texts look like markup or like template placeholders such as $content. Both have to
    // reach the page as plain text, the placeholders without being filled in.
    ByteBuilder bytes;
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
    const qsizetype fullBody = body(whole).size();
    // A cut signature can turn into a block of its own, but nothing grows without bound.
    for (int n = 0; n < whole.size(); ++n) ASSERT_LE(body(whole.left(n)).size(), 2 * fullBody) << n;
}

TEST(Report, FlippedBytesNeverCrash) {
    QuietDebug quiet;
    const QByteArray whole = driverCardFile();
    // The fixed seed repeats the same flips on each run, so a failing round can be replayed.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = whole;
        // One to four writes; two may hit the same byte or store the value already there.
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i) bytes[int(random.bounded(int(bytes.size())))] = char(random.bounded(256));
        ASSERT_FALSE(body(bytes).isEmpty()) << round;
    }
}

TEST(Report, CommandLineToolRendersAFile) {
    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath("card.ddd");
    const QString output = QDir(dir.path()).filePath("card.html");
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(driverCardFile());
    // Closing writes out buffered bytes before the other process reads the file.
    file.close();
    const QString tool = QString(qgetenv("ZOLVEX_BINARY_DIR")) + "/bin/ddd2html";
    QProcess process;
    process.start(tool, {input, output});
    // This also fails when the tool could not be started, hence the path in the message.
    ASSERT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile report(output);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // Byte equality also requires the tool's template to have the same content as the one in the
    // source tree.
    EXPECT_EQ(report.readAll(), render(driverCardFile()));

    // The first run's output still exists, so the exit code is what tells the failure.
    process.start(tool, {QDir(dir.path()).filePath("missing.ddd"), output});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
}
