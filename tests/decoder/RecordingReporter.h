#pragma once

#include <QStringList>

#include <ostream>

#include "frame/Block.h"
#include "frame/Reporter.h"

// A report writer that keeps every call as one line of text, indented by the
// nesting level, so tests can compare what an item writes.
class RecordingReporter : public Reporter {
public:
    ~RecordingReporter() = default;

    void tagValuePair(const QString& tag, const QString& value) override { add(tag + ": " + value); }
    using Reporter::tagValuePair;
    void tagRawValuePair(const QString& tag, const QString& markup) override { add(tag + ": raw " + markup); }
    QByteArray renderReport() override { return lines.join('\n').toUtf8(); }
    bool allowSvg() const override { return true; }
    void writeBlockImpl(const Block& item, const QString& tag) override {
        add("[" + tag + "] " + item.toString());
        *this << item;
    }
    void arrayStart(int count, const QString& what, bool defaultShown) override {
        add(QString("array %1 %2%3").arg(what).arg(count).arg(defaultShown ? "" : " hidden"));
    }
    void arrayEnd(int count) override { add(QString("end %1").arg(count)); }

    // The value written under tag (the first such line), or a null string.
    QString value(const QString& tag) const {
        const QString key = tag + ": ";
        for (const QString& line : lines) {
            QString bare = line;
            while (bare.startsWith(' ')) bare.remove(0, 1);
            if (bare.startsWith(key)) return bare.mid(key.size());
        }
        return QString();
    }

    QStringList lines;

private:
    void add(const QString& text) { lines.append(QString(nestLevel * 2, ' ') + text); }
};

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
