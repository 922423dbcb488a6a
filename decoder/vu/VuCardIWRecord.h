/*
 * Splits the card record into a raw class, which holds the decoded fields and prints them, and a
 * final class whose constructor adds the holder-name registration. Code that decodes a record
 * should create the final class.
 */
#pragma once

#include "frame/Block.h"
#include "types/BcdDate.h"
#include "types/FullCardNumber.h"
#include "types/Name.h"
#include "types/TimeReal.h"
#include "types/VehicleRegistration.h"

// One insertion and withdrawal of a card in a vehicle unit, 129 bytes.
class RawVuCardIWRecord : public DataType {
    // The translation context carries the derived class's name, so tags are looked up under
    // VuCardIWRecord although this class prints them.
    Q_DECLARE_TR_FUNCTIONS(VuCardIWRecord)
public:
    explicit RawVuCardIWRecord(const DataPointer& start);
    RawVuCardIWRecord(const RawVuCardIWRecord&) = default;
    RawVuCardIWRecord& operator=(const RawVuCardIWRecord&) = default;

    int size() const override;
    QString className() const override;
    void printOn(Reporter& report) const override;

    Name cardHolderName;
    FullCardNumber cardNumber;
    BcdDate cardExpiryDate;
    TimeReal cardInsertionTime;
    int vehicleOdometerValueAtInsertion;
    int cardSlotNumber;
    TimeReal cardWithdrawalTime;
    int vehicleOdometerValueAtWithdrawal;
    VehicleRegistration previousVehicleRegistration;
    TimeReal previousCardWithdrawalTime;
    int manualInputFlag;

protected:
    // Protected, so a raw record exists only as the base of another class.
    ~RawVuCardIWRecord() = default;
};

// Also teaches the holder-name map the card's holder.
class VuCardIWRecord final : public RawVuCardIWRecord {
public:
    explicit VuCardIWRecord(const DataPointer& start);
    VuCardIWRecord(const VuCardIWRecord&) = default;
    VuCardIWRecord& operator=(const VuCardIWRecord&) = default;
    ~VuCardIWRecord() = default;
};
