#pragma once

#include <QMap>

#include "frame/Block.h"

// Card number text -> holder name, learned from card insertion records; it
// lives as long as the process, so names carry over to later files.
QMap<QString, QString>& holderNameMap();
// Learns a holder; an empty card number is never registered.
void registerHolderName(const QString& cardNumber, const QString& holderName);

class RawFullCardNumber : public DataType {
    Q_DECLARE_TR_FUNCTIONS(FullCardNumber)
public:
    explicit RawFullCardNumber(const DataPointer& start);

    int size() const override;
    QString className() const override;
    QString toString() const override;
    void printOn(Reporter& report) const override;

    int cardType;
    int cardIssuingMemberState;
    QString cardNumber;

protected:
    ~RawFullCardNumber() = default;
};

// A card number shown with its holder's name when the name is known.
class FullCardNumber : public RawFullCardNumber {
public:
    explicit FullCardNumber(const DataPointer& start) : RawFullCardNumber(start) {}
    ~FullCardNumber() = default;

    QString toString() const override;
};
