#pragma once

#include <vector>

#include "ByteBuilder.h"

namespace fixture {

// s c p aa ttttttttttt
inline int activityWord(int slot, int crew, int absent, int activity, int minute) {
    return slot << 15 | crew << 14 | absent << 13 | activity << 11 | minute;
}

inline QByteArray activityWords(const std::vector<int>& words) {
    ByteBuilder b;
    for (int w : words) b.u16(w);
    return b;
}

// One day of a driver card's activity buffer; its length is the header and the words.
inline QByteArray dailyRecord(int previousLength, quint32 date, int presenceBcd, int distance,
                              const std::vector<int>& words) {
    const int length = 12 + 2 * int(words.size());
    return sized(ByteBuilder().u16(previousLength).u16(length).u32(date).u16(presenceBcd).u16(distance).raw(activityWords(words)),
                 length, "CardActivityDailyRecord");
}

// The data of a driver-card activity file (0x0504): the records written one
// after the other into a cyclic buffer of bufferSize bytes from position
// first on, wrapping round the buffer's end; the rest of the buffer is zero.
inline QByteArray cyclicActivity(int bufferSize, int first, const std::vector<QByteArray>& records) {
    QByteArray buffer(bufferSize, '\0');
    int at = first;
    int newest = first;
    for (const QByteArray& record : records) {
        newest = at;
        for (char c : record) {
            buffer[at] = c;
            at = (at + 1) % bufferSize;
        }
    }
    return ByteBuilder().u16(first).u16(newest).raw(buffer);
}

}  // namespace fixture
