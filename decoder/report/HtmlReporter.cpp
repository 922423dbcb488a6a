/*
 * Builds an HTML page in two parallel streams, the body and the table of contents, and joins them
 * through a template at the end. writeBlockImpl gives a block at nesting level 1 a heading and a
 * matching contents entry, and turns deeper blocks into nested list items. collapsible and
 * arrayStart leave lists open that a later step has to close. renderReport flushes both streams
 * and lets fillTemplate put the parts in place of the placeholders.
 */
#include "report/HtmlReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "frame/Block.h"
#include "frame/FieldReaders.h"

namespace {

const char generatorLine[] = "Zolvex Tacho report generator 1.21 (2026-12-16)";

// Fills the placeholders in one pass over the template's own text, so text
// that a replacement brings in is never read as a placeholder.
QByteArray fillTemplate(const QByteArray& page, const QHash<QByteArray, QByteArray>& values) {
    // No name is the beginning of another, so the order of the tests does not matter. A new
    // "$link" would have to come after "$links", or it would match there and leave an "s" behind.
    // A name with no entry in values is replaced by nothing.
    static const QByteArray names[] = {"$title", "$content", "$show", "$hide", "$links", "$version"};
    QByteArray result;
    qsizetype room = page.size();
    for (const QByteArray& value : values) room += value.size();
    // The title stands twice in the page.
    result.reserve(room + values.value("$title").size());
    qsizetype at = 0;
    while (at < page.size()) {
        const qsizetype dollar = page.indexOf('$', at);
        if (dollar < 0) {
            result.append(page.mid(at));
            break;
        }
        result.append(page.mid(at, dollar - at));
        at = dollar;
        bool matched = false;
        for (const QByteArray& name : names) {
            if (page.mid(dollar, name.size()) == name) {
                result.append(values.value(name));
                at += name.size();
                matched = true;
                break;
            }
        }
        // A dollar that starts no known name is ordinary text, so "$5" stays "$5". Without the
        // step forward the search would find the same dollar again and never end.
        if (!matched) {
            result.append('$');
            ++at;
        }
    }
    return result;
}

}  // namespace

// The list opened here stays open while blocks add their entries; renderReport closes it.
HtmlReporter::HtmlReporter(const QString& templateFile)
    : linkStream(&links, QIODevice::ReadWrite), templateFile(templateFile) {
    linkStream.setEncoding(QStringConverter::Utf8);
    linkStream << "<h3>" << tr("Content") << "</h3><ul>";
}

QString HtmlReporter::defaultTemplateFile() {
    QString folder;
    // applicationDirPath needs an application object. Without one, the folder comes from the link
    // that Linux keeps to the running program.
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
    return QDir(folder).filePath("template.html");
}

QString HtmlReporter::escape(const QString& text) {
    // Most texts need nothing escaped: hand them back without a copy.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '&' || u == '<' || u == '>' || u == '"' || u == '\'') {
            plain = false;
            break;
        }
    }
    if (plain) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void HtmlReporter::tagValuePair(const QString& tag, const QString& value) {
    bodyStream << "\n<li>" << escape(tag) << ": <b>" << escape(value) << "</b></li>";
}

void HtmlReporter::tagRawValuePair(const QString& tag, const QString& markup) {
    bodyStream << "\n<li>" << escape(tag) << ": <b>" << markup << "</b></li>";
}

bool HtmlReporter::allowSvg() const { return true; }

// Opens a list item and an inner list, and the caller must close both with "</ul></li>". The text
// goes in as markup, so callers escape it first. The counter gives each list its own number, which
// ties the link to the list it toggles. Passing all values in one arg call keeps a "%2" inside the
// text from being replaced.
QString HtmlReporter::collapsible(const QString& text, bool shown) {
    ++collapseCount;
    return QString("\n<li>%1 (<a href='#link%2' name='link%2' onclick='return toggle_visibility(%2);' id='link%2'>%3</a>)"
                   "<ul name='toggled%2' style='%4' id='toggled%2'>")
        .arg(text, QString::number(collapseCount), shown ? tr("hide") : tr("show"), shown ? QString() : QString("display:none"));
}

void HtmlReporter::writeBlockImpl(const Block& item, const QString& tag) {
    // The same number serves as link target in the contents and as anchor in the body, so both
    // must be written from one count.
    if (nestLevel == 1) {
        ++linkCount;
        const QString anchor = QString::number(linkCount);
        const QString heading = escape(tag);
        linkStream << "<li><a href='#" << anchor << "'>" << heading << "</a></li>";
        bodyStream << "\n<h3>" << QString("<a name='%1'>%2</a>").arg(anchor, heading) << "</h3>" << "<ul>";
        *this << item;
        bodyStream << "</ul>";
        return;
    }
    // A block with a text becomes a list that starts hidden under that text; one with only a tag,
    // or with neither, gets a plain open list. All three leave the same two elements open, so one
    // closing line fits them.
    const QString text = item.toString();
    if (!text.isEmpty()) {
        const QString head = tag.isEmpty() ? escape(text) : QString("%1: <b>%2</b>").arg(escape(tag), escape(text));
        bodyStream << collapsible(head, false);
    } else if (!tag.isEmpty()) {
        bodyStream << "\n<li>" << escape(tag) << ": <ul>";
    } else {
        bodyStream << "\n<li><ul>";
    }
    *this << item;
    bodyStream << "</ul></li>";
}

// A count of zero or less writes a complete item and opens nothing. arrayEnd must therefore get
// the same count, or its closing tags will not match.
void HtmlReporter::arrayStart(int count, const QString& what, bool defaultShown) {
    if (count <= 0) {
        bodyStream << "<li>" << tr("No %1.").arg(escape(what)) << "</li>";
        return;
    }
    bodyStream << collapsible(QString("%1 %2").arg(count).arg(escape(what)), defaultShown);
}

void HtmlReporter::arrayEnd(int count) {
    if (count > 0) bodyStream << "</ul></li>";
}

QByteArray HtmlReporter::renderReport() {
    bodyStream.flush();
    linkStream.flush();
    const QByteArray page = readFile(templateFile);
    // An empty template gives an empty result, not a bare body.
    if (page.isEmpty()) return QByteArray();
    QHash<QByteArray, QByteArray> values;
    values.insert("$title", escape(title).toUtf8());
    values.insert("$content", body);
    values.insert("$show", tr("show").toUtf8());
    values.insert("$hide", tr("hide").toUtf8());
    // The closing tag goes on a copy, so links itself stays open and rendering again does not add
    // a second one.
    values.insert("$links", links + "</ul>");
    values.insert("$version", generatorLine);
    return fillTemplate(page, values);
}
