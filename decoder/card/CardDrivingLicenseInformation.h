/*
 * Declares a card block for one driving licence; its text fields are decoded on construction,
 * while the nation is kept as its numeric code.
 */
#pragma once

#include "frame/CardBlock.h"

class CardDrivingLicenseInformation : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardDrivingLicenseInformation)
public:
    explicit CardDrivingLicenseInformation(const DataPointer& start);
    ~CardDrivingLicenseInformation() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    QString drivingLicenseIssuingAuthorithy;
    int drivingLicenseIssuingNation;
    QString drivingLicenseNumber;
};
