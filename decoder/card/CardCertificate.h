/*
 * Declares a card block whose body is a single encrypted certificate, filled in by the constructor
 * and readable as a public field.
 */
#pragma once

#include "certificates/EncryptedCertificate.h"
#include "frame/CardBlock.h"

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
