/*
 * Holds the shared part of report writing: the text stream, the nesting level and the choice of
 * heading.
 */
#include "frame/Reporter.h"

#include "frame/Block.h"

// The stream buffers, so body is complete only after bodyStream is flushed.
Reporter::Reporter() : bodyStream(&body, QIODevice::ReadWrite) {
    bodyStream.setEncoding(QStringConverter::Utf8);
}

void Reporter::tagValuePair(const QString& tag, int value) { tagValuePair(tag, QString("%1").arg(value)); }

void Reporter::writeBlock(const Block& item, const QString& tag) {
    ++nestLevel;
    const QString heading = item.title();
    // A given tag wins over the item's own title.
    if (tag.isEmpty() && !heading.isEmpty())
        writeBlockImpl(item, heading);
    else
        writeBlockImpl(item, tag);
    --nestLevel;
}

void Reporter::setTitle(const QString& text) { title = text; }

void Reporter::arrayStart(int, const QString&, bool) {}

void Reporter::arrayEnd(int) {}
