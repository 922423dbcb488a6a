/*
 * Declares the fixed-size field that names the application and the kind of equipment a certificate
 * holder is authorised for.
 */
#pragma once

#include "frame/RawData.h"

class CertificateHolderAuthorization : public DataType {
    Q_DECLARE_TR_FUNCTIONS(CertificateHolderAuthorization)
public:
    explicit CertificateHolderAuthorization(const DataPointer& start);
    ~CertificateHolderAuthorization() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    RawData tachographApplicationId;
    int equipmentType;
};
