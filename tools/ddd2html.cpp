// Renders a tachograph download file to an HTML report with the decoder:
//   ddd2html FILE.ddd REPORT.html [TEMPLATE.html]
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "file/ESMFile.h"
#include "report/HtmlReporter.h"

// Runs a one-shot conversion: parse the input, stream it into the reporter, render the page in
// memory, then write it out; exit status is 2 for wrong usage, 1 for a file failure.
int main(int argc, char** argv) {
    // argc counts the program name, so 3 or 4 means two or three arguments.
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE.ddd REPORT.html [TEMPLATE.html]\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo(input).isReadable()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const ESMFile file(input);
    HtmlReporter report(argc == 4 ? QString::fromLocal8Bit(argv[3]) : HtmlReporter::defaultTemplateFile());
    report << file;
    const QByteArray page = report.renderReport();
    // Checked before the output is opened, because WriteOnly truncates an existing report.
    if (page.isEmpty()) {
        std::fprintf(stderr, "cannot read the report template\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    // A short write counts as failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d blocks, %lld bytes of report: %s\n", int(file.blocks.size()), (long long)page.size(), argv[2]);
    return 0;
}
