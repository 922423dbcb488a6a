#pragma once

#include <QByteArray>
#include <QString>

#include "frame/DataPointer.h"

// Big-endian readers; bytes outside the data read as 0.
int readBigEndianInt1(const DataPointer& p);
int readBigEndianInt2(const DataPointer& p);
int readBigEndianInt3(const DataPointer& p);
quint32 readBigEndianInt4(const DataPointer& p);

// True when one of the n bytes is above 0x20 and is neither 0xFF nor '?'.
bool containsPrintable(const DataPointer& p, int n);
// A text field whose first byte is a code page; the rest is read as ISO 8859-1.
QString codepageString(const DataPointer& p, int n);
// A text field without a code-page byte.
QString fixedString(const DataPointer& p, int n);

QString hexByte(quint8 b);

// The whole file, or nothing when it cannot be opened.
QByteArray readFile(const QString& fileName);
