/*
 * Builds one complete driver-card download in memory, so that the report tests and the block tests
 * work on the same bytes. Helpers from ByteBuilder.h make the data of each block, cardBlock wraps
 * it with its tag, and the results are appended in turn, so the order of the calls is the order in
 * which a decoder meets the blocks. A stored page and a list of class names are compared with this
 * content, so changing a value or moving a block changes those expectations too.
 */
#pragma once

#include "ByteBuilder.h"

namespace fixture {

// A synthetic driver-card download with every card block of the
// identification, event, vehicle, place, condition and certificate families.
inline QByteArray driverCardFile() {
    const QByteArray registration = vehicleRegistration(0x0D, "B-ZX 1234");
    const QByteArray other = vehicleRegistration(0x06, "1-ABC-123");
    ByteBuilder file;
    file.raw(cardBlock(0x0002, iccIdentification(0x3C, extendedSerialNumber(0x00BC614E, 0x05, 0x07, 0x01, 0xA1))));
    file.raw(cardBlock(0x0005, chipIdentification()));
    // A last argument of true makes cardBlock append a signature after the data. The two blocks
    // before this one and the certificates at the end go without.
    file.raw(cardBlock(0x0501, applicationIdentification(0x01, 0x0100, 0x2A30, 84, 112), true));
    file.raw(cardBlock(0x0520,
                       identification(0x0D, "DF00000012345600", "KBA Flensburg", utc(2020, 3, 1), utc(2020, 3, 1),
                                      utc(2025, 2, 28, 23, 59, 59), name("Mustermann", "Erika"),
                                      QByteArray("\x19\x75\x03\x21", 4), "de"),
                       true));
    file.raw(cardBlock(0x0521, drivingLicense("Stadt Hamburg", 0x0D, "HH123456789"), true));
    ByteBuilder events;
    events.raw(eventRecord(0x05, utc(2024, 5, 6, 10, 0, 0), utc(2024, 5, 6, 12, 30, 15), registration));
    // One empty 24-byte record slot of zeros, and below one of 0xFF: the decoder has to drop both
    // kinds of filler.
    events.fill(24, 0x00);
    events.raw(eventRecord(0x21, utc(2024, 5, 7, 8, 0, 0), 0, other));
    events.fill(24, 0xFF);
    file.raw(cardBlock(0x0502, events, true));
    file.raw(cardBlock(0x0503, ByteBuilder().fill(72, 0x00), true));
    ByteBuilder vehicles;
    // Position of the newest record, counted from 0, so 1 means the second vehicle.
    vehicles.u16(0x0001);
    vehicles.raw(vehicleRecord(123456, 123956, utc(2024, 5, 6, 6, 0, 0), utc(2024, 5, 6, 17, 0, 0), registration, 0x0123));
    // This use runs past midnight into 8 May, while the first one stays within a day.
    vehicles.raw(vehicleRecord(50000, 50210, utc(2024, 5, 7, 7, 0, 0), utc(2024, 5, 8, 9, 1, 1), other, 0x0042));
    vehicles.fill(31, 0x00);
    file.raw(cardBlock(0x0505, vehicles, true));
    ByteBuilder places;
    // The newest-record position takes one byte here, not two as for vehicles.
    places.u8(1);
    places.raw(placeRecord(utc(2024, 5, 6, 6, 0, 0), 0x00, 0x0D, 0x00, 123456));
    places.raw(placeRecord(utc(2024, 5, 6, 17, 0, 0), 0x01, 0x0F, 0x05, 123956));
    places.fill(10, 0xFF);
    file.raw(cardBlock(0x0506, places, true));
    file.raw(cardBlock(0x0507, currentUse(utc(2024, 5, 8, 6, 30, 0), registration), true));
    file.raw(cardBlock(0x0508,
                       controlActivity(0xC0, utc(2024, 5, 8, 9, 0, 0), fullCardNumber(0x03, 0x0D, "CTRL0000000001"),
                                       registration, utc(2024, 4, 8), utc(2024, 5, 8)),
                       true));
    file.raw(cardBlock(0x050E, ByteBuilder().u32(utc(2024, 5, 8)), true));
    ByteBuilder conditions;
    conditions.raw(specificConditionRecord(utc(2024, 5, 6, 20, 0, 0), 0x03));
    conditions.fill(5, 0x00);
    file.raw(cardBlock(0x0522, conditions, true));
    file.raw(cardBlock(0xC100, certificate(0x00, certificateAuthority(0x0D, "D", 1, 0xFFFF, 1))));
    file.raw(cardBlock(0xC108, certificate(0x7E, certificateAuthority(0xFD, "EC", 1, 0xFFFF, 1))));
    return file;
}

}  // namespace fixture
