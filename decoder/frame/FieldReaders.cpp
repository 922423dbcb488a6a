/*
 * Turns bytes at a cursor into numbers and texts, and loads whole files. The text readers first
 * rule out fields of pure filler, then decode and trim. fixedString hands over to codepageString
 * when the first byte looks like a code page.
 */
#include "frame/FieldReaders.h"

#include <QDebug>
#include <QFile>

int readBigEndianInt1(const DataPointer& p) { return p[0]; }

int readBigEndianInt2(const DataPointer& p) { return (p[0] << 8) | p[1]; }

int readBigEndianInt3(const DataPointer& p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

quint32 readBigEndianInt4(const DataPointer& p) {
    // Widened before shifting, since a first byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool containsPrintable(const DataPointer& p, int n) {
    for (int i = 0; i < n; ++i) {
        const quint8 b = p[i];
        if (b > 0x20 && b != 0xFF && b != 0x3F) return true;
    }
    return false;
}

static QString latin1Trimmed(const DataPointer& p, int n) {
    return QString::fromLatin1(p.bytes(0, n)).trimmed();
}

QString codepageString(const DataPointer& p, int n) {
    if (!containsPrintable(p + 1, n - 1)) return QString();
    const QString text = latin1Trimmed(p + 1, n - 1);
    // Only logged: the first byte is left out of the text either way.
    if (p[0] > 16) qDebug() << text << "does not seem to be a codepage-string-combination";
    return text;
}

QString fixedString(const DataPointer& p, int n) {
    if (!containsPrintable(p, n)) return QString();
    const QString text = latin1Trimmed(p, n);
    // Bytes 01 41 42 give "AB", with the 01 taken as a code page.
    if (p[0] >= 1 && p[0] <= 16) {
        qDebug() << text << "might be a codepage-string combination, codepage" << int(p[0]) << "parsing as such";
        return codepageString(p, n);
    }
    return text;
}

QString hexByte(quint8 b) { return QString("%1").arg(uint(b), 2, 16, QChar('0')); }

QByteArray readFile(const QString& fileName) {
    QFile file(fileName);
    // Without bytes, ESMFile ends up with no blocks.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QByteArray data = file.readAll();
    file.close();
    return data;
}
