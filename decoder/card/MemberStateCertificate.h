/*
 * Declares a card block for one encrypted certificate, with the same layout as CardCertificate but
 * its own name and title.
 */
#pragma once

#include "certificates/EncryptedCertificate.h"
#include "frame/CardBlock.h"

class MemberStateCertificate : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(MemberStateCertificate)
public:
    explicit MemberStateCertificate(const DataPointer& start);
    ~MemberStateCertificate() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    EncryptedCertificate certificate;
};
