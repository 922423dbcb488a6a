/*
 * Describes one key area in two independent ways: RawRsaPublicKey names the two numbers inside it,
 * while RsaPublicKey only marks where the area starts.
 */
#pragma once

#include "frame/Block.h"

// A big number of a public key; it is not decoded.
class BigNumber {
public:
    BigNumber(const DataPointer&, int) {}
    QString toString() const { return "not implemented"; }
};

class RawRsaPublicKey : public DataType {
    Q_DECLARE_TR_FUNCTIONS(RsaPublicKey)
public:
    explicit RawRsaPublicKey(const DataPointer& start);
    ~RawRsaPublicKey() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    BigNumber n;
    BigNumber e;
};

// The certificate classes hold this type. The key bytes stay reachable through start, and
// comparison works on them although no field is stored.
class RsaPublicKey : public DataType {
    Q_DECLARE_TR_FUNCTIONS(RsaPublicKey)
public:
    explicit RsaPublicKey(const DataPointer& start) : DataType(start) {}
    ~RsaPublicKey() = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;
};
