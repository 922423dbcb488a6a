/*
 * Declares one card block that covers both the card and its holder, since their data follow each
 * other in the same body.
 */
#pragma once

#include "frame/CardBlock.h"
#include "types/BcdDate.h"
#include "types/Name.h"
#include "types/TimeReal.h"

// The card's identification and its holder's.
class Identification : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(Identification)
public:
    explicit Identification(const DataPointer& start);
    ~Identification() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    int cardIssuingMemberState;
    QString cardNumber;
    QString cardIssuingAuthorityName;
    TimeReal cardIssueDate;
    TimeReal cardValidityBegin;
    TimeReal cardExpiryDate;
    Name cardHolderName;
    // Stored as a BCD date, not as a TimeReal like the three card dates above.
    BcdDate cardHolderBirthDate;
    QString cardHolderPreferredLanguage;
};
