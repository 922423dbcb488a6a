/*
 * Collects text written through a stream into a string. The stream is flushed before the string is
 * read or emptied, which keeps the two in step.
 */
#include "report/PictureGenerator.h"

#include <QIODevice>

PictureGenerator::PictureGenerator() : stream(&buffer, QIODevice::ReadWrite) {
    stream.setEncoding(QStringConverter::Utf8);
}

QString PictureGenerator::render() { return body(); }

void PictureGenerator::clear() {
    stream.flush();
    buffer.clear();
}

const QString& PictureGenerator::body() {
    stream.flush();
    return buffer;
}
