#pragma once

#include <QCoreApplication>
#include <QSharedPointer>
#include <QString>

#include "frame/DataPointer.h"

class Reporter;

// An item decoded from a download file: it knows its first byte and how many
// bytes it covers. No item has a virtual destructor: items live by value in
// their holders, and top-level blocks in shared pointers made for their
// concrete class (makeBlockPointer), so none is ever deleted through a base.
class Block {
    Q_DECLARE_TR_FUNCTIONS(Block)
public:
    explicit Block(const DataPointer& start) : start(start) {}
    Block(const Block&) = default;
    Block& operator=(const Block&) = default;

    virtual int size() const = 0;
    virtual QString className() const = 0;
    virtual QString title() const;
    virtual QString toString() const;
    virtual void printOn(Reporter& report) const = 0;

    DataPointer start;

protected:
    ~Block() = default;
};

// The base of every value and record.
class DataType : public Block {
public:
    explicit DataType(const DataPointer& start) : Block(start) {}
    DataType(const DataType&) = default;
    DataType& operator=(const DataType&) = default;

    // Compares file bytes over this item's size, not decoded fields.
    virtual bool operator==(const DataType& other) const;
    virtual bool operator!=(const DataType& other) const;
    // True when every byte is 0x00, 0xFF or 0x20 (filler).
    virtual bool isDefaultValue() const;

protected:
    ~DataType() = default;
};

// The only way a report writer makes an item write its fields.
Reporter& operator<<(Reporter& report, const Block& item);
Reporter& operator<<(Reporter& report, const DataType& item);

// Makes the shared pointer that owns a decoded item; it records T's own
// destructor, which is what makes the missing virtual destructors safe.
template <class T, class... Args>
QSharedPointer<T> makeBlockPointer(Args&&... args) {
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdelete-non-abstract-non-virtual-dtor"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
#endif
    return QSharedPointer<T>(new T(std::forward<Args>(args)...), [](T* item) { delete item; });
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}
