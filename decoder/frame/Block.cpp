/*
 * Supplies the defaults that items inherit: empty texts, comparison over raw bytes, and printing
 * through the virtual printOn().
 */
#include "frame/Block.h"

#include "frame/Reporter.h"

QString Block::title() const { return QString(); }

QString Block::toString() const { return QString(); }

bool DataType::operator==(const DataType& other) const {
    // Only this item's size counts, so a shorter item can equal the start of a longer one.
    const int n = size();
    for (int i = 0; i < n; ++i) {
        if (start[i] != other.start[i]) return false;
    }
    return true;
}

bool DataType::operator!=(const DataType& other) const { return !(*this == other); }

bool DataType::isDefaultValue() const {
    const int n = size();
    // The three filler values may be mixed, and an item of size 0 counts as default.
    for (int i = 0; i < n; ++i) {
        const quint8 b = start[i];
        if (b != 0x00 && b != 0xFF && b != 0x20) return false;
    }
    return true;
}

Reporter& operator<<(Reporter& report, const Block& item) {
    item.printOn(report);
    return report;
}

Reporter& operator<<(Reporter& report, const DataType& item) {
    item.printOn(report);
    return report;
}
