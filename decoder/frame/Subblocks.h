#pragma once

#include <QString>
#include <QVector>

#include "frame/Block.h"
#include "frame/Reporter.h"

// A run of fixed-layout records read by byte length or by count. Filler
// records are dropped but their bytes still count, so what follows is found.
// A run never reads on past the end of the data: a length or count from the
// file that points beyond it stops the list there.
template <class T>
class Subblocks : public DataType {
public:
    explicit Subblocks(const DataPointer& start) : DataType(start) {}
    Subblocks(const Subblocks&) = default;
    Subblocks& operator=(const Subblocks&) = default;
    ~Subblocks() = default;

    static Subblocks fromLength(const DataPointer& start, int length) {
        Subblocks list(start);
        DataPointer cursor = start;
        while (cursor.distance(start) < length && cursor.bytesLeft() > 0) {
            if (!list.add(cursor, T(cursor))) break;
        }
        list.consumed = cursor.distance(start);
        return list;
    }

    static Subblocks fromCount(const DataPointer& start, int count) {
        Subblocks list(start);
        DataPointer cursor = start;
        for (int i = 0; i < count && cursor.bytesLeft() > 0; ++i) {
            if (!list.add(cursor, T(cursor))) break;
        }
        list.consumed = cursor.distance(start);
        return list;
    }

    // Keeps record unless it is filler and moves the cursor past it; false
    // (and nothing moved) for a record without bytes, which would never end a run.
    bool add(DataPointer& cursor, const T& record) {
        const int n = record.T::size();
        if (n <= 0) return false;
        if (!record.T::isDefaultValue()) records.append(record);
        cursor += n;
        return true;
    }

    int numberOfBlocks() const { return int(records.size()); }
    const T& operator[](int i) const { return records[i]; }

    int size() const override { return consumed; }
    QString className() const override { return "Subblocks"; }
    void printOn(Reporter& report) const override { report.writeArray(*this, title(), true); }

    QVector<T> records;
    int consumed = 0;
};

template <class T>
void Reporter::writeArray(const Subblocks<T>& list, const QString& what, bool defaultShown) {
    arrayStart(list.numberOfBlocks(), what, defaultShown);
    ++nestLevel;
    for (const T& record : list.records) writeBlock(record, QString());
    --nestLevel;
    arrayEnd(list.numberOfBlocks());
}
