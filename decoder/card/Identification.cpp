/*
 * Decodes the card's number, issuer and validity dates together with its holder's name, birth date
 * and language, all from fixed offsets. Codes and dates are turned into text only when printed,
 * and the name and birth date are written as nested blocks.
 */
#include "card/Identification.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

// Each offset is the previous one plus the field's width: the three dates at 58, 62 and 66 take 4
// bytes each, the name takes 72 (70 to 142) and the birth date 4 (142 to 146).
Identification::Identification(const DataPointer& start)
    : CardBlock(start),
      cardIssuingMemberState(readBigEndianInt1(start + 5)),
      cardNumber(fixedString(start + 6, 16)),
      cardIssuingAuthorityName(codepageString(start + 22, 36)),
      cardIssueDate(start + 58),
      cardValidityBegin(start + 62),
      cardExpiryDate(start + 66),
      cardHolderName(start + 70),
      cardHolderBirthDate(start + 142),
      cardHolderPreferredLanguage(fixedString(start + 146, 2)) {}

QString Identification::className() const { return "Identification"; }

QString Identification::title() const { return tr("Card identification and card holder identification"); }

void Identification::printOn(Reporter& report) const {
    report.tagValuePair(tr("cardIssuingMemberState"), formatStrings::nationNumeric(cardIssuingMemberState));
    report.tagValuePair(tr("cardNumber"), cardNumber);
    report.tagValuePair(tr("cardIssuingAuthorityName"), cardIssuingAuthorityName);
    report.tagValuePair(tr("cardIssueDate"), cardIssueDate.toString());
    report.tagValuePair(tr("cardValidityBegin"), cardValidityBegin.toString());
    report.tagValuePair(tr("cardExpiryDate"), cardExpiryDate.toString());
    report.writeBlock(cardHolderName, tr("cardHolderName"));
    report.writeBlock(cardHolderBirthDate, tr("cardHolderBirthDate"));
    report.tagValuePair(tr("cardHolderPreferredLanguage"), cardHolderPreferredLanguage);
}
