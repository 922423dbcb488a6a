/*
 * Decodes card numbers and adds the holder's name where one is known. Names reach a map shared by
 * the whole process through registerHolderName, and FullCardNumber looks them up by card number
 * when its text is made. A name registered after the card number was decoded therefore still
 * shows.
 */
#include "types/FullCardNumber.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

QMap<QString, QString>& holderNameMap() {
    // Created on the first call, so it is ready however early it is used.
    static QMap<QString, QString> names;
    return names;
}

void registerHolderName(const QString& cardNumber, const QString& holderName) {
    // A later name for the same card number replaces the earlier one.
    if (!cardNumber.isEmpty()) holderNameMap().insert(cardNumber, holderName);
}

// Type at byte 0, member state at byte 1, then 16 characters of number: 18 bytes in all.
RawFullCardNumber::RawFullCardNumber(const DataPointer& start)
    : DataType(start),
      cardType(readBigEndianInt1(start)),
      cardIssuingMemberState(readBigEndianInt1(start + 1)),
      cardNumber(fixedString(start + 2, 16)) {}

int RawFullCardNumber::size() const { return 18; }

QString RawFullCardNumber::className() const { return "RawFullCardNumber"; }

QString RawFullCardNumber::toString() const {
    return QString("%1 (%2, %3)")
        .arg(cardNumber, formatStrings::nationNumeric(cardIssuingMemberState), formatStrings::equipmentType(cardType));
}

void RawFullCardNumber::printOn(Reporter& report) const {
    report.tagValuePair(tr("cardType"), formatStrings::equipmentType(cardType));
    report.tagValuePair(tr("cardIssuingMemberState"), formatStrings::nationNumeric(cardIssuingMemberState));
    report.tagValuePair(tr("cardNumber"), cardNumber);
}

QString FullCardNumber::toString() const {
    // An empty number never picks up a holder, whatever the map holds.
    if (cardNumber.isEmpty()) return QString();
    const auto found = holderNameMap().constFind(cardNumber);
    if (found != holderNameMap().constEnd()) return tr("%1, card holder: %2").arg(RawFullCardNumber::toString(), *found);
    return RawFullCardNumber::toString();
}
