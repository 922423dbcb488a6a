/*
 * Declares the card block for a single control: its type, its time, the card and vehicle involved,
 * and the download period. All values are set once by the constructor and then read by printOn().
 */
#pragma once

#include "frame/CardBlock.h"
#include "types/FullCardNumber.h"
#include "types/TimeReal.h"
#include "types/Timespan.h"
#include "types/VehicleRegistration.h"

// The last control made with the card.
class CardControlActivityDataRecord : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardControlActivityDataRecord)
public:
    explicit CardControlActivityDataRecord(const DataPointer& start);
    ~CardControlActivityDataRecord() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    // Kept as the stored byte, 0 to 255, and reported as a plain number.
    int controlType;
    TimeReal controlTime;
    FullCardNumber controlCardNumber;
    VehicleRegistration controlVehicleRegistration;
    Timespan controlDownloadPeriod;
};
