/*
 * Builds the activity data of a driver card and the blocks of a vehicle-unit download on top of
 * the writers in ByteBuilder.h. Record functions give pieces of fixed length; block functions put
 * a count before each list, join the pieces and pass the result to vuBlock(), which adds the two
 * leading bytes and, unless told otherwise, a filler signature. vehicleUnitFile() chains such
 * blocks into one sample download. Nothing here keeps state, so the same arguments give the same
 * bytes.
 */
#pragma once

#include <vector>

#include "ByteBuilder.h"

namespace fixture {

// s c p aa ttttttttttt
inline int activityWord(int slot, int crew, int absent, int activity, int minute) {
    // Activity 3 at minute 400 with the other fields 0 gives 3 << 11 | 400 = 6544, or 0x1990. No
    // field is masked: a minute above 2047 or an activity above 3 would spill into the bits to its
    // left.
    return slot << 15 | crew << 14 | absent << 13 | activity << 11 | minute;
}

inline QByteArray activityWords(const std::vector<int>& words) {
    ByteBuilder b;
    for (int w : words) b.u16(w);
    return b;
}

// One day of a driver card's activity buffer; its length is the header and the words.
inline QByteArray dailyRecord(int previousLength, quint32 date, int presenceBcd, int distance,
                              const std::vector<int>& words) {
    // The fixed fields take 12 bytes and each word two, so three words give 18. The value is both
    // written into the record and used to check its size.
    const int length = 12 + 2 * int(words.size());
    return sized(ByteBuilder().u16(previousLength).u16(length).u32(date).u16(presenceBcd).u16(distance).raw(activityWords(words)),
                 length, "CardActivityDailyRecord");
}

// The data of a driver-card activity file (0x0504): the records written one
// after the other into a cyclic buffer of bufferSize bytes from position
// first on, wrapping round the buffer's end; the rest of the buffer is zero.
inline QByteArray cyclicActivity(int bufferSize, int first, const std::vector<QByteArray>& records) {
    QByteArray buffer(bufferSize, '\0');
    // first is used as an index before any wrapping, so it must lie within the buffer.
    int at = first;
    int newest = first;
    for (const QByteArray& record : records) {
        // Ends up as the start of the last record, not its end; with no records it stays equal to
        // first.
        newest = at;
        for (char c : record) {
            buffer[at] = c;
            // In a 20-byte buffer with first = 14, a 16-byte record fills 14 to 19 and then 0 to
            // 9, and the next one starts at 10. Records longer in total than the buffer overwrite
            // the earliest bytes.
            at = (at + 1) % bufferSize;
        }
    }
    // Both positions count from the start of the buffer, not from these four leading bytes.
    return ByteBuilder().u16(first).u16(newest).raw(buffer);
}

// Vehicle-unit blocks: 0x76, TREP, data and (for TREP 1 to 5) a 128-byte signature.

inline QByteArray vuBlock(int trep, const QByteArray& data, bool signedBlock = true) {
    ByteBuilder b;
    b.u8(0x76).u8(trep).raw(data);
    // Filler that supplies the length: n data bytes give a block of n + 130 bytes, or n + 2
    // unsigned.
    if (signedBlock) b.fill(128, 0x5B);
    return b;
}

// Writes no count, so the callers put one in front; an empty list gives no bytes.
inline QByteArray joined(const std::vector<QByteArray>& parts) {
    QByteArray all;
    for (const QByteArray& part : parts) all += part;
    return all;
}

inline QByteArray companyLock(quint32 lockIn, quint32 lockOut, const QString& name, const QString& address,
                              const QByteArray& card) {
    return sized(ByteBuilder().u32(lockIn).u32(lockOut).codepageText(name, 36).codepageText(address, 36).raw(card), 98,
                 "VuCompanyLocksRecord");
}

inline QByteArray vuControl(int type, quint32 time, const QByteArray& card, quint32 begin, quint32 end) {
    return sized(ByteBuilder().u8(type).u32(time).raw(card).u32(begin).u32(end), 31, "VuControlActivityRecord");
}

// The defaults describe a complete overview, so a caller sets just the fields it cares about.
// locks and controls start empty and take finished records from companyLock() and vuControl().
struct VuOverviewData {
    QString vin = "WDB9634031L123456";
    QByteArray registration = vehicleRegistration(0x0D, "B-ZX 1234");
    quint32 current = utc(2024, 5, 9, 14, 30, 0);
    quint32 downloadableBegin = utc(2024, 1, 1, 0, 0, 1);
    quint32 downloadableEnd = utc(2024, 5, 9, 14, 0, 0);
    int slotsStatus = 0x21;
    quint32 downloading = utc(2024, 4, 1, 8, 0, 0);
    QByteArray card = fullCardNumber(0x04, 0x0D, "C000000012345601");
    QString company = "Spedition Beispiel GmbH";
    std::vector<QByteArray> locks;
    std::vector<QByteArray> controls;
};

inline QByteArray vuOverview(const VuOverviewData& o) {
    ByteBuilder b;
    b.raw(certificate(0x11, certificateAuthority(0xFD, "EC", 1, 0xFFFF, 1)));
    b.raw(certificate(0x22, certificateAuthority(0x0D, "D", 1, 0xFFFF, 1)));
    b.text(o.vin, 17).raw(o.registration).u32(o.current).u32(o.downloadableBegin).u32(o.downloadableEnd);
    b.u8(o.slotsStatus).u32(o.downloading).raw(o.card).codepageText(o.company, 36);
    // Each count has one byte, so a list may hold at most 255 records; 256 would be written as 0.
    // Without records the data is 493 bytes long.
    b.u8(int(o.locks.size())).raw(joined(o.locks)).u8(int(o.controls.size())).raw(joined(o.controls));
    return vuBlock(0x01, b);
}

// holder and card are the 72-byte and 18-byte results of name() and fullCardNumber(); the other
// fields add 39 bytes to make 129.
inline QByteArray cardIWRecord(const QByteArray& holder, const QByteArray& card, quint32 insertion, int slot,
                               quint32 withdrawal, int odometerIn = 1000, int odometerOut = 1200,
                               const QByteArray& previous = vehicleRegistration(0x06, "1-ABC-123"),
                               quint32 previousWithdrawal = 0, int manual = 0) {
    return sized(ByteBuilder()
                     .raw(holder)
                     .raw(card)
                     .raw(QByteArray("\x20\x27\x12\x31", 4))
                     .u32(insertion)
                     .u24(odometerIn)
                     .u8(slot)
                     .u32(withdrawal)
                     .u24(odometerOut)
                     .raw(previous)
                     .u32(previousWithdrawal)
                     .u8(manual),
                 129, "VuCardIWRecord");
}

inline QByteArray vuPlace(const QByteArray& card, const QByteArray& place) {
    return sized(ByteBuilder().raw(card).raw(place), 28, "VuPlaceDailyWorkPeriodRecord");
}

inline QByteArray vuActivities(quint32 day, int odometer, const std::vector<QByteArray>& cards,
                               const std::vector<int>& words, const std::vector<QByteArray>& places,
                               const std::vector<QByteArray>& conditions) {
    ByteBuilder b;
    // A reader reaches a list only by stepping over those before it, so order and counts must
    // match the data. The count of places has one byte, the others two. Two cards, eight words,
    // two places and one condition take 7 + 260 + 18 + 57 + 7 = 349 bytes.
    b.u32(day).u24(odometer);
    b.u16(int(cards.size())).raw(joined(cards));
    b.u16(int(words.size())).raw(activityWords(words));
    b.u8(int(places.size())).raw(joined(places));
    b.u16(int(conditions.size())).raw(joined(conditions));
    return vuBlock(0x02, b);
}

// One minute of speeds; speed(i) gives second i.
template <class Speed>
QByteArray speedBlock(quint32 begin, Speed speed) {
    ByteBuilder b;
    b.u32(begin);
    // speed is called with 0 to 59 in rising order, and each result is cut to one byte.
    for (int i = 0; i < 60; ++i) b.u8(speed(i));
    return sized(b, 64, "VuDetailedSpeedBlock");
}

inline QByteArray speedBlock(quint32 begin, int constant) {
    // An int argument prefers this overload to the template, while the lambda can only match the
    // template, so the call does not recurse.
    return speedBlock(begin, [constant](int) { return constant; });
}

inline QByteArray vuDetailedSpeed(const std::vector<QByteArray>& blocks) {
    return vuBlock(0x04, ByteBuilder().u16(int(blocks.size())).raw(joined(blocks)));
}

inline QByteArray cardSlots(const QByteArray& driverBegin, const QByteArray& coDriverBegin, const QByteArray& driverEnd,
                            const QByteArray& coDriverEnd) {
    // Only the sum is checked, so each argument should be an 18-byte card number; an empty slot
    // needs 18 filler bytes, not an empty array.
    return sized(driverBegin + coDriverBegin + driverEnd + coDriverEnd, 72, "CardSlots");
}

inline QByteArray vuFault(int type, int purpose, quint32 begin, quint32 end, const QByteArray& cards) {
    return sized(ByteBuilder().u8(type).u8(purpose).u32(begin).u32(end).raw(cards), 82, "VuFaultRecord");
}

inline QByteArray vuEvent(int type, int purpose, quint32 begin, quint32 end, const QByteArray& cards, int similar) {
    return sized(ByteBuilder().u8(type).u8(purpose).u32(begin).u32(end).raw(cards).u8(similar), 83, "VuEventRecord");
}

// Holds a single 18-byte card number instead of the 72 bytes of cardSlots(): 13 + 18 = 31.
inline QByteArray vuOverspeeding(int type, int purpose, quint32 begin, quint32 end, int maxSpeed, int averageSpeed,
                                 const QByteArray& card, int similar) {
    return sized(ByteBuilder().u8(type).u8(purpose).u32(begin).u32(end).u8(maxSpeed).u8(averageSpeed).raw(card).u8(similar),
                 31, "VuOverspeedingEventRecord");
}

inline QByteArray vuTimeAdjustment(quint32 oldTime, quint32 newTime, const QString& name, const QString& address,
                                   const QByteArray& card) {
    return sized(ByteBuilder().u32(oldTime).u32(newTime).text(name, 36).text(address, 36).raw(card), 98,
                 "VuTimeAdjustmentRecord");
}

inline QByteArray vuEventsFaults(const std::vector<QByteArray>& faults, const std::vector<QByteArray>& events,
                                 quint32 lastControl, quint32 firstSince, int numberSince,
                                 const std::vector<QByteArray>& overspeeds, const std::vector<QByteArray>& adjustments) {
    ByteBuilder b;
    b.u8(int(faults.size())).raw(joined(faults));
    b.u8(int(events.size())).raw(joined(events));
    // These nine bytes are written even when no overspeeding records follow.
    b.u32(lastControl).u32(firstSince).u8(numberSince);
    b.u8(int(overspeeds.size())).raw(joined(overspeeds));
    b.u8(int(adjustments.size())).raw(joined(adjustments));
    return vuBlock(0x03, b);
}

inline QByteArray vuCalibration(int purpose, const QString& workshop, const QByteArray& card, const QString& vin,
                                const QByteArray& registration, int w, int k, int l, const QString& tyre, int speed,
                                int oldOdometer, int newOdometer, quint32 oldTime, quint32 newTime, quint32 next) {
    // Texts are cut or padded to their width and cannot break the size, but card and registration
    // must bring exactly 18 and 15 bytes.
    return sized(ByteBuilder()
                     .u8(purpose)
                     .codepageText(workshop, 36)
                     .codepageText("Werkstattweg 1, Hamburg", 36)
                     .raw(card)
                     .u32(utc(2027, 6, 30))
                     .text(vin, 17)
                     .raw(registration)
                     .u16(w)
                     .u16(k)
                     .u16(l)
                     .text(tyre, 15)
                     .u8(speed)
                     .u24(oldOdometer)
                     .u24(newOdometer)
                     .u32(oldTime)
                     .u32(newTime)
                     .u32(next),
                 167, "VuCalibrationRecord");
}

inline QByteArray vuTechnical(const std::vector<QByteArray>& calibrations) {
    ByteBuilder b;
    // Everything but the calibrations has a fixed size, 137 bytes with the count, so two
    // calibrations make 137 + 2 * 167 = 471 data bytes.
    b.codepageText("Tacho Werke AG", 36).codepageText("Industriestrasse 5, Villingen", 36).text("1381.1234567890", 16);
    b.raw(extendedSerialNumber(0x00123456, 0x03, 0x19, 0x06, 0xA1)).text("0203", 4);
    b.u32(utc(2019, 3, 1, 10, 0, 0)).u32(utc(2019, 2, 15)).text("e1-84", 8);
    b.raw(extendedSerialNumber(0x00ABCDEF, 0x02, 0x19, 0x07, 0xA1)).text("e1-85", 8).u32(utc(2019, 4, 2, 9, 0, 0));
    b.u8(int(calibrations.size())).raw(joined(calibrations));
    return vuBlock(0x05, b);
}

inline QByteArray block11Record(const QByteArray& card, quint32 begin, quint32 end, int duration, int payloadByte) {
    return sized(ByteBuilder().raw(card).u32(begin).u32(end).u16(duration).fill(30, payloadByte), 58, "Block11Record");
}

inline QByteArray block11(const std::vector<QByteArray>& records) {
    // Here 15 filler bytes come before the count, and no signature follows: one record gives 2 +
    // 15 + 2 + 58 = 77 bytes.
    return vuBlock(0x11, ByteBuilder().fill(15, 0xA5).u16(int(records.size())).raw(joined(records)), false);
}

inline QByteArray block13(const std::vector<QByteArray>& records) {
    // Takes the same records as block 0x11 but has 30 filler bytes before the count, so one record
    // gives 92 bytes.
    return vuBlock(0x13, ByteBuilder().fill(30, 0xB6).u16(int(records.size())).raw(joined(records)), false);
}

// A synthetic vehicle-unit download with every block kind: the overview with
// a company lock and two controls, two days of activities with card
// insertions and places, detailed speed over two days, events and faults,
// technical data with two calibrations, blocks 0x11 and 0x13 and a trailing
// block of an unknown kind.
inline QByteArray vehicleUnitFile() {
    const QByteArray company = fullCardNumber(0x04, 0x0D, "C000000012345601");
    const QByteArray driver = fullCardNumber(0x01, 0x0D, "DF00000012345600");
    const QByteArray coDriver = fullCardNumber(0x01, 0x0D, "DF00000098765400");
    const QByteArray control = fullCardNumber(0x03, 0x0D, "CTRL000000000001");
    const QByteArray workshop = fullCardNumber(0x02, 0x0D, "W000000000000042");
    // Stands for an empty card slot, with the 18 bytes that cardSlots() needs to reach 72.
    const QByteArray none = ByteBuilder().fill(18, 0xFF);
    const QByteArray registration = vehicleRegistration(0x0D, "B-ZX 1234");

    // The defaults repeat the company card and registration above and the VIN given to the
    // calibrations; change them together to keep the sample consistent.
    VuOverviewData overview;
    overview.locks = {companyLock(utc(2024, 1, 2, 8, 0, 0), 0xFFFFFFFF, "Spedition Beispiel GmbH", "Hafenstrasse 1 & 2", company)};
    overview.controls = {vuControl(0xC0, utc(2024, 3, 5, 10, 0, 0), control, utc(2024, 2, 5), utc(2024, 3, 5)),
                         vuControl(0x20, utc(2024, 4, 5, 11, 0, 0), control, 0, 0)};

    ByteBuilder file;
    file.raw(vuOverview(overview));
    // Minutes 372 and 1065 are 06:12 and 17:45, in step with the first card's insertion and
    // withdrawal. The words for slot 1 follow those for slot 0 and start again at minute 0.
    file.raw(vuActivities(
        utc(2024, 5, 6), 123456,
        {cardIWRecord(name("Mustermann", "Erika"), driver, utc(2024, 5, 6, 6, 12, 0), 0, utc(2024, 5, 6, 17, 45, 30)),
         cardIWRecord(name("Beispiel", "Max"), coDriver, utc(2024, 5, 5, 20, 0, 0), 1, 0)},
        {activityWord(0, 0, 1, 0, 0), activityWord(0, 0, 0, 2, 372), activityWord(0, 0, 0, 3, 400),
         activityWord(0, 0, 0, 0, 640), activityWord(0, 0, 0, 3, 650), activityWord(0, 0, 1, 0, 1065),
         activityWord(1, 1, 0, 1, 0), activityWord(1, 1, 0, 0, 700)},
        {vuPlace(driver, placeRecord(utc(2024, 5, 6, 6, 12, 0), 0x00, 0x0D, 0x00, 123500)),
         vuPlace(driver, placeRecord(utc(2024, 5, 6, 17, 45, 0), 0x01, 0x0F, 0x05, 123900))},
        {specificConditionRecord(utc(2024, 5, 6, 12, 0, 0), 0x03)}));
    // Minutes 420 and 900 are 07:00 and 15:00, again the card's times. The two empty lists still
    // write their counts, three bytes in all.
    file.raw(vuActivities(utc(2024, 5, 7), 123900,
                          {cardIWRecord(name("Mustermann", "Erika"), driver, utc(2024, 5, 7, 7, 0, 0), 0,
                                        utc(2024, 5, 7, 15, 0, 0))},
                          {activityWord(0, 0, 1, 0, 0), activityWord(0, 0, 0, 3, 420), activityWord(0, 0, 1, 0, 900)},
                          {}, {}));
    // The ramp runs from 50 at second 0 to 79 at second 59, as i / 2 drops the remainder. The
    // first two blocks are adjoining minutes; the others leave gaps, the last one across a change
    // of day.
    file.raw(vuDetailedSpeed({speedBlock(utc(2024, 5, 6, 8, 0, 0), [](int i) { return 50 + i / 2; }),
                              speedBlock(utc(2024, 5, 6, 8, 1, 0), 80), speedBlock(utc(2024, 5, 6, 9, 0, 0), 85),
                              speedBlock(utc(2024, 5, 7, 7, 30, 0), 40)}));
    file.raw(vuEventsFaults(
        {vuFault(0x35, 0x00, utc(2024, 5, 6, 9, 0, 0), utc(2024, 5, 6, 9, 5, 0), cardSlots(driver, none, driver, none))},
        {vuEvent(0x05, 0x03, utc(2024, 5, 6, 11, 0, 0), utc(2024, 5, 6, 11, 2, 0), cardSlots(driver, coDriver, none, coDriver), 2)},
        utc(2024, 4, 1, 8, 0, 0), utc(2024, 4, 2, 10, 0, 0), 3,
        {vuOverspeeding(0x07, 0x01, utc(2024, 5, 6, 9, 10, 0), utc(2024, 5, 6, 9, 11, 30), 0x5A, 0x55, driver, 1)},
        {vuTimeAdjustment(utc(2024, 3, 1, 12, 0, 0), utc(2024, 3, 1, 12, 1, 0), "Werkstatt Nord", "Werkstattweg 1", workshop)}));
    file.raw(vuTechnical({vuCalibration(0x02, "Werkstatt Nord", workshop, "WDB9634031L123456", registration, 8000, 8000,
                                        25600, "315/80 R22.5", 90, 0, 12, utc(2019, 4, 2, 9, 0, 0), utc(2019, 4, 2, 9, 0, 0),
                                        utc(2021, 4, 2)),
                          vuCalibration(0x04, "Werkstatt Sued", workshop, "WDB9634031L123456", registration, 8012, 8012,
                                        25610, "315/80 R22.5", 90, 0xFFFFFF, 99000, utc(2021, 3, 30, 9, 0, 0),
                                        utc(2021, 3, 30, 9, 0, 0), utc(2023, 3, 30))}));
    file.raw(block11({block11Record(driver, utc(2024, 5, 6, 6, 0, 0), utc(2024, 5, 6, 7, 0, 0), 0x012C, 0x01)}));
    file.raw(block13({block11Record(coDriver, utc(2024, 5, 6, 6, 0, 0), 0, 60, 0x02)}));
    // Adds 8 bytes, which brings the whole file to 3144.
    file.raw(vuBlock(0x07, ByteBuilder().fill(6, 0xEE), false));
    return file;
}

}  // namespace fixture
