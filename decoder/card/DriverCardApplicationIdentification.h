/*
 * Declares a card block that describes the card's own layout: its type, its structure version and
 * the capacities of its record lists.
 */
#pragma once

#include "frame/CardBlock.h"

class DriverCardApplicationIdentification : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(DriverCardApplicationIdentification)
public:
    explicit DriverCardApplicationIdentification(const DataPointer& start);
    ~DriverCardApplicationIdentification() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    int typeOfTachographCardId;
    RawData cardStructureVersion;
    int noOfEventsPerType;
    int noOfFaultsPerType;
    /* A size in bytes, unlike the neighbouring fields, which count records. */
    int activityStructureLength;
    int noOfCardVehicleRecords;
    int noOfCardPlaceRecords;
};
