/*
 * Chooses the class that decodes a block from its first bytes alone. topLevelBlockFactory tells
 * vehicle-unit from card data by one byte and hands the same cursor on, and the chosen constructor
 * reads the rest. Each pointer is made for the concrete class, so converting it to a base pointer
 * keeps the right deletion.
 */
#include "file/TopLevelBlockFactory.h"

#include "card/CardCertificate.h"
#include "card/CardChipIdentification.h"
#include "card/CardControlActivityDataRecord.h"
#include "card/CardCurrentUse.h"
#include "card/CardDriverActivity.h"
#include "card/CardDrivingLicenseInformation.h"
#include "card/CardEventData.h"
#include "card/CardFaultData.h"
#include "card/CardIccIdentification.h"
#include "card/CardPlaceDailyWorkPeriod.h"
#include "card/CardVehiclesUsed.h"
#include "card/DriverCardApplicationIdentification.h"
#include "card/Identification.h"
#include "card/LastCardDownload.h"
#include "card/MemberStateCertificate.h"
#include "card/SpecificConditions.h"
#include "frame/FieldReaders.h"
#include "vu/Block11.h"
#include "vu/VuActivities.h"
#include "vu/VuCardDownload.h"
#include "vu/VuDetailedSpeedData.h"
#include "vu/VuEventsFaults.h"
#include "vu/VuOverview.h"
#include "vu/VuTechnical.h"
#include "vu/VuUnknownBlock.h"

QSharedPointer<TopLevelBlock> topLevelBlockFactory(const DataPointer& p) {
    // Past the end p[0] reads as 0, so an exhausted cursor goes to cardBlockFactory, which returns
    // null.
    if (p[0] == 0x76) return vuBlockFactory(p);
    return cardBlockFactory(p);
}

QSharedPointer<CardBlock> cardBlockFactory(const DataPointer& p) {
    // The header takes 5 bytes: two for the identifier, one for the type and two for the length.
    // Exactly 5 bytes left is enough, as the length may be 0.
    if (p.bytesLeft() <= 4) return QSharedPointer<CardBlock>();
    // The type byte p[2] plays no part in the choice. Bytes 05 20 give 0x0520 and so
    // Identification.
    switch (readBigEndianInt2(p)) {
    case 0x0002: return makeBlockPointer<CardIccIdentification>(p);
    case 0x0005: return makeBlockPointer<CardChipIdentification>(p);
    case 0x0501: return makeBlockPointer<DriverCardApplicationIdentification>(p);
    case 0x0502: return makeBlockPointer<CardEventData>(p);
    case 0x0503: return makeBlockPointer<CardFaultData>(p);
    case 0x0504: return makeBlockPointer<CardDriverActivity>(p);
    case 0x0505: return makeBlockPointer<CardVehiclesUsed>(p);
    case 0x0506: return makeBlockPointer<CardPlaceDailyWorkPeriod>(p);
    case 0x0507: return makeBlockPointer<CardCurrentUse>(p);
    case 0x0508: return makeBlockPointer<CardControlActivityDataRecord>(p);
    case 0x050E: return makeBlockPointer<LastCardDownload>(p);
    case 0x0520: return makeBlockPointer<Identification>(p);
    case 0x0521: return makeBlockPointer<CardDrivingLicenseInformation>(p);
    case 0x0522: return makeBlockPointer<SpecificConditions>(p);
    case 0xC100: return makeBlockPointer<CardCertificate>(p);
    case 0xC108: return makeBlockPointer<MemberStateCertificate>(p);
    // An unknown identifier still gets a block, since the generic header holds the length that
    // split() needs to reach the next one.
    default: return makeBlockPointer<CardBlock>(p);
    }
}

QSharedPointer<VuBlock> vuBlockFactory(const DataPointer& p) {
    // Tested again because this function can be called without topLevelBlockFactory. Two bytes are
    // needed, as a missing p[1] would read as 0 and fall to the default case.
    if (p.bytesLeft() < 2 || p[0] != 0x76) return QSharedPointer<VuBlock>();
    switch (p[1]) {
    case 0x01: return makeBlockPointer<VuOverview>(p);
    case 0x02: return makeBlockPointer<VuActivities>(p);
    case 0x03: return makeBlockPointer<VuEventsFaults>(p);
    case 0x04: return makeBlockPointer<VuDetailedSpeedData>(p);
    case 0x05: return makeBlockPointer<VuTechnical>(p);
    case 0x06: return makeBlockPointer<VuCardDownload>(p);
    case 0x11: return makeBlockPointer<Block11>(p);
    case 0x13: return makeBlockPointer<Block13>(p);
    // Takes any other second byte, so once the test above is passed the result is never null.
    default: return makeBlockPointer<VuUnknownBlock>(p);
    }
}
