/*
 * Declares a card block whose one field of its own is a certificate, with its own title and
 * printing.
 */
#pragma once

#include "CardBlock.h"
#include "EncryptedCertificate.h"

class CardCertificate : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardCertificate)
public:
    explicit CardCertificate(const DataPointer& start);
    ~CardCertificate() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    EncryptedCertificate certificate;
};
