/*
 * Keeps a byte run as a cursor plus a length and copies the bytes only when text or an array is
 * asked for.
 */
#include "frame/RawData.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

RawData::RawData(const DataPointer& start, int length) : DataType(start), DataPointer(start), length(qMax(length, 0)) {}

RawData::RawData(const QByteArray& bytes) : RawData(DataPointer(bytes, 0), int(bytes.size())) {}

int RawData::size() const { return length; }

QString RawData::className() const { return "RawData"; }

QString RawData::toString() const {
    const QByteArray bytes = toByteArray();
    // Also true for an empty run, since 0 equals 0, and for a run wholly beyond the data, which
    // reads as zeros.
    if (bytes.count('\0') == bytes.size()) return tr("All %1 Byte are zeroed.").arg(length);
    QString text;
    // Two digits and a space per byte: 0A FF becomes "0a ff " with a space at the end.
    text.reserve(bytes.size() * 3);
    for (const char b : bytes) text += hexByte(quint8(b)) + ' ';
    return text;
}

void RawData::printOn(Reporter& report) const { report.tagValuePair("Raw data(hex encoded)", toString()); }

QByteArray RawData::toByteArray() const { return start.bytes(0, length); }
