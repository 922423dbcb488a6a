/*
 * Keeps the layout and printing in a base class and leaves the derived class only to make it
 * creatable.
 */
#pragma once

#include "certificates/CertificateAuthority.h"
#include "frame/RawData.h"

// A certificate as stored: nothing is deciphered or verified.
class RawEncryptedCertificate : public DataType {
    Q_DECLARE_TR_FUNCTIONS(EncryptedCertificate)
public:
    explicit RawEncryptedCertificate(const DataPointer& start);

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    RawData sign;
    RawData cndash;
    CertificateAuthority certificateAuthorityReference;

protected:
    // Protected, so this class cannot be a plain variable or be deleted through its own type,
    // which has no virtual destructor.
    ~RawEncryptedCertificate() = default;
};

class EncryptedCertificate : public RawEncryptedCertificate {
public:
    explicit EncryptedCertificate(const DataPointer& start) : RawEncryptedCertificate(start) {}
    ~EncryptedCertificate() = default;
};
