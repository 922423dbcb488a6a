#pragma once

#include "frame/RawData.h"

// The reference of the certification authority whose key signed a certificate.
class CertificateAuthority : public DataType {
    Q_DECLARE_TR_FUNCTIONS(CertificateAuthority)
public:
    explicit CertificateAuthority(const DataPointer& start);
    ~CertificateAuthority() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    int nationNumeric;
    QString nationAlpha;
    int keySerialNumber;
    RawData additionalInfo;
    int caIdentifer;
};
