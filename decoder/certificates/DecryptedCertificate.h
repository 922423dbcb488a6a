/*
 * Holds the fields of one certificate by value, all filled by the constructor, so an object can be
 * printed as soon as it exists.
 */
#pragma once

#include "certificates/CertificateAuthority.h"
#include "certificates/CertificateHolderAuthorization.h"
#include "certificates/KeyIdentifier.h"
#include "certificates/RsaPublicKey.h"
#include "types/TimeReal.h"

// The content of a deciphered certificate.
class DecryptedCertificate : public DataType {
    Q_DECLARE_TR_FUNCTIONS(DecryptedCertificate)
public:
    explicit DecryptedCertificate(const DataPointer& start);
    ~DecryptedCertificate() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    int certificateProfileIdentifier;
    CertificateAuthority certificateAuthorityReference;
    CertificateHolderAuthorization certificateHolderAuthorization;
    TimeReal endOfValidity;
    // Picks one of two layouts from its own byte 7, which is byte 27 of the certificate.
    KeyIdentifier certificateHolderReference;
    RsaPublicKey rsaPublicKey;
};
