#pragma once

#include <QByteArray>
#include <QtGlobal>

// A position in a download file held in memory. Every read is checked against
// the data: a byte outside it reads as 0, so a truncated or hostile file can
// never make the decoder touch memory it does not own.
class DataPointer {
public:
    DataPointer() = default;
    DataPointer(const QByteArray& data, int offset = 0) : data(data), offset(offset) {}

    // The byte at offset + i, or 0 outside the data.
    quint8 operator[](int i) const {
        const qint64 at = qint64(offset) + i;
        if (at < 0 || at >= data.size()) return 0;
        return quint8(data.constData()[at]);
    }

    DataPointer operator+(int n) const { return DataPointer(data, clampedOffset(qint64(offset) + n)); }
    DataPointer operator-(int n) const { return DataPointer(data, clampedOffset(qint64(offset) - n)); }
    DataPointer& operator+=(int n) {
        offset = clampedOffset(qint64(offset) + n);
        return *this;
    }

    // Zero or negative once the cursor has reached or passed the end.
    int bytesLeft() const { return int(qint64(data.size()) - offset); }
    int distance(const DataPointer& from) const { return offset - from.offset; }

    // count bytes from offset + n; bytes outside the data read as 0, a negative count as none.
    QByteArray bytes(int n, int count) const;

    QByteArray data;
    int offset = 0;

private:
    // Cursors far past the data stay far past it without overflowing.
    static int clampedOffset(qint64 value) {
        const qint64 limit = qint64(1) << 30;
        return int(qBound(-limit, value, limit));
    }
};
