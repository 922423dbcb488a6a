/*
 * Joins an identifier and a key held by value; unlike in KeyIdentifier, the identifier is read as
 * an authority reference without a test of byte 7.
 */
#pragma once

#include "certificates/CertificateAuthority.h"
#include "certificates/RsaPublicKey.h"

// A public key with its identifier.
class PlainCertificate : public DataType {
    Q_DECLARE_TR_FUNCTIONS(PlainCertificate)
public:
    explicit PlainCertificate(const DataPointer& start);
    ~PlainCertificate() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    CertificateAuthority keyIdentifier;
    RsaPublicKey rsaPublicKey;
};
