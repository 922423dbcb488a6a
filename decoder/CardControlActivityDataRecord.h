/*
 * Declares the card block for one control, as five public fields beside the inherited block
 * interface.
 */
#pragma once

#include "CardBlock.h"
#include "FullCardNumber.h"
#include "TimeReal.h"
#include "Timespan.h"
#include "VehicleRegistration.h"

// The last control made with the card.
class CardControlActivityDataRecord : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(CardControlActivityDataRecord)
public:
    explicit CardControlActivityDataRecord(const DataPointer& start);
    ~CardControlActivityDataRecord() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    // Members are initialised in this order, whatever a constructor's list says; none may be
    // computed from a later one.
    int controlType;
    TimeReal controlTime;
    FullCardNumber controlCardNumber;
    VehicleRegistration controlVehicleRegistration;
    Timespan controlDownloadPeriod;
};
