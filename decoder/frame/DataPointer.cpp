/*
 * Copies a run of bytes, leaving zeros for the parts outside the data.
 */
#include "frame/DataPointer.h"

#include <cstring>

QByteArray DataPointer::bytes(int n, int count) const {
    if (count <= 0) return QByteArray();
    QByteArray result(count, '\0');
    const qint64 first = qint64(offset) + n;
    const qint64 from = qMax<qint64>(first, 0);
    const qint64 to = qMin<qint64>(first + count, data.size());
    // With 10 bytes of data, first 8 and count 4, two bytes are copied.
    if (from < to) std::memcpy(result.data() + (from - first), data.constData() + from, size_t(to - from));
    return result;
}
