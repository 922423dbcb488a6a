#pragma once

#include <QCoreApplication>

#include "frame/Reporter.h"

// Writes the report as HTML: one section per top-level block, a table of
// contents and collapsible lists, poured into a template at the end. Every
// text from the file is escaped; only tagRawValuePair writes markup.
class HtmlReporter : public Reporter {
    Q_DECLARE_TR_FUNCTIONS(HtmlReporter)
public:
    // templateFile: the report template; by default the copy next to the program.
    explicit HtmlReporter(const QString& templateFile = defaultTemplateFile());
    ~HtmlReporter() = default;

    void tagValuePair(const QString& tag, const QString& value) override;
    using Reporter::tagValuePair;
    QByteArray renderReport() override;
    bool allowSvg() const override;
    void writeBlockImpl(const Block& item, const QString& tag) override;
    void arrayStart(int count, const QString& what, bool defaultShown) override;
    void arrayEnd(int count) override;
    void tagRawValuePair(const QString& tag, const QString& markup) override;

    QString collapsible(const QString& text, bool shown);

    static QString defaultTemplateFile();
    static QString escape(const QString& text);

    int linkCount = 0;
    int collapseCount = 0;
    QByteArray links;
    QTextStream linkStream;
    QString templateFile;
};
