/*
 * Builds byte strings for tachograph fixtures. The writer's methods append to one buffer and
 * return the writer itself, so that fields chain in file order. The record functions nest: names,
 * registrations and card numbers are finished bytes that go into larger records. A part of the
 * wrong length is therefore caught in the record that takes it, where sized() compares the sum of
 * the fields with the expected length and ends the process on a mismatch. The field values
 * themselves are not checked.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Writes download-file bytes, big-endian, following the record layouts of the
// tachograph data dictionary. Record writers check their size against the
// layout's, so a fixture cannot drift from the format unnoticed.
class ByteBuilder {
public:
    // Keeps only the low eight bits, so a larger value loses its upper part without notice; the
    // wider writers rely on this when they pass shifted values.
    ByteBuilder& u8(int v) { bytes.append(char(v & 0xFF)); return *this; }
    ByteBuilder& u16(int v) { return u8(v >> 8).u8(v); }
    // For example, 123456 is 0x01E240 and goes out as 01 E2 40.
    ByteBuilder& u24(int v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    ByteBuilder& u32(quint32 v) { return u8(int(v >> 24)).u8(int(v >> 16)).u8(int(v >> 8)).u8(int(v)); }
    ByteBuilder& fill(int n, int v) { bytes.append(QByteArray(n, char(v))); return *this; }
    ByteBuilder& raw(const QByteArray& b) { bytes.append(b); return *this; }
    // n bytes of Latin-1 text, padded with pad.
    ByteBuilder& text(const QString& s, int n, char pad = ' ') {
        // Cut first, so the pad count cannot fall below zero; Latin-1 has one byte per character,
        // so the cut never splits one.
        QByteArray b = s.toLatin1().left(n);
        b.append(QByteArray(n - b.size(), pad));
        return raw(b);
    }
    // A code-page byte, then n - 1 bytes of text.
    ByteBuilder& codepageText(const QString& s, int n, int codepage = 1) { return u8(codepage).text(s, n - 1); }

    int size() const { return int(bytes.size()); }
    // Lets a finished chain be passed where a QByteArray is expected, such as to raw() or sized().
    operator QByteArray() const { return bytes; }

    QByteArray bytes;
};

namespace fixture {

// Stops at once when a fixture does not have the size of its layout.
inline QByteArray sized(const QByteArray& record, int expected, const char* what) {
    if (record.size() != expected) qFatal("%s fixture has %d bytes, not %d", what, int(record.size()), expected);
    return record;
}

// Seconds since 1970 for a UTC date and time.
inline quint32 utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // The unsigned 32-bit result is what u32() takes; a time before 1970 would wrap to a large
    // value.
    return quint32(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
}

// Each part is a code-page byte and 35 characters, so longer names are cut at 35.
inline QByteArray name(const QString& surname, const QString& firstNames) {
    return sized(ByteBuilder().codepageText(surname, 36).codepageText(firstNames, 36), 72, "Name");
}

inline QByteArray vehicleRegistration(int nation, const QString& number) {
    return sized(ByteBuilder().u8(nation).codepageText(number, 14), 15, "VehicleRegistration");
}

inline QByteArray fullCardNumber(int cardType, int nation, const QString& number) {
    return sized(ByteBuilder().u8(cardType).u8(nation).text(number, 16), 18, "FullCardNumber");
}

inline QByteArray extendedSerialNumber(quint32 serial, int month, int year, int equipment, int manufacturer) {
    return sized(ByteBuilder().u32(serial).u8(month).u8(year).u8(equipment).u8(manufacturer), 8,
                 "ExtendedSerialNumber");
}

// A card elementary file: header and data, and when signed a signature block
// of the same identifier with 128 bytes.
inline QByteArray cardBlock(int fileId, const QByteArray& data, bool signedBlock = false) {
    ByteBuilder b;
    // The header takes five bytes, so 10 data bytes give a block of 15, or 148 with the
    // signature's own header and 128 bytes. The length field has 16 bits and wraps for data above
    // 65535 bytes.
    b.u16(fileId).u8(0).u16(int(data.size())).raw(data);
    if (signedBlock) b.u16(fileId).u8(1).u16(128).fill(128, 0x5A);
    return b;
}

// Data parts of the driver-card files.

inline QByteArray iccIdentification(int clockStop, const QByteArray& serial) {
    // The other fields take 17 bytes, so serial must have exactly 8 to reach 25.
    return sized(ByteBuilder().u8(clockStop).raw(serial).fill(8, 0x11).u8(0x22).fill(5, 0x33).u16(0x0102), 25,
                 "CardIccIdentification");
}

inline QByteArray chipIdentification() {
    return sized(ByteBuilder().u32(0xA1B2C3D4).u32(0x01020304), 8, "CardChipIdentification");
}

inline QByteArray applicationIdentification(int cardType, int version, int activityLength, int vehicles, int places) {
    return sized(ByteBuilder().u8(cardType).u16(version).u8(12).u8(24).u16(activityLength).u16(vehicles).u8(places),
                 10, "DriverCardApplicationIdentification");
}

// registration is the 15-byte result of vehicleRegistration(): 1 + 4 + 4 + 15 = 24.
inline QByteArray eventRecord(int type, quint32 begin, quint32 end, const QByteArray& registration) {
    return sized(ByteBuilder().u8(type).u32(begin).u32(end).raw(registration), 24, "CardEventRecord");
}

inline QByteArray vehicleRecord(int odometerBegin, int odometerEnd, quint32 firstUse, quint32 lastUse,
                                const QByteArray& registration, int counterBcd) {
    // counterBcd is written as it stands, so a counter of 123 has to be passed as 0x0123.
    return sized(ByteBuilder().u24(odometerBegin).u24(odometerEnd).u32(firstUse).u32(lastUse).raw(registration).u16(counterBcd),
                 31, "CardVehicleRecord");
}

inline QByteArray placeRecord(quint32 entry, int entryType, int country, int region, int odometer) {
    return sized(ByteBuilder().u32(entry).u8(entryType).u8(country).u8(region).u24(odometer), 10, "PlaceRecord");
}

inline QByteArray specificConditionRecord(quint32 entry, int type) {
    return sized(ByteBuilder().u32(entry).u8(type), 5, "SpecificConditionRecord");
}

inline QByteArray currentUse(quint32 sessionOpen, const QByteArray& registration) {
    return sized(ByteBuilder().u32(sessionOpen).raw(registration), 19, "CardCurrentUse");
}

inline QByteArray controlActivity(int type, quint32 time, const QByteArray& card, const QByteArray& registration,
                                  quint32 periodBegin, quint32 periodEnd) {
    // card takes 18 bytes and registration 15: 1 + 4 + 18 + 15 + 4 + 4 = 46.
    return sized(ByteBuilder().u8(type).u32(time).raw(card).raw(registration).u32(periodBegin).u32(periodEnd), 46,
                 "CardControlActivityDataRecord");
}

inline QByteArray identification(int nation, const QString& cardNumber, const QString& authority, quint32 issue,
                                 quint32 validityBegin, quint32 expiry, const QByteArray& holder,
                                 const QByteArray& birthBcd, const QString& language) {
    // The other fields add up to 139 bytes, which leaves 4 for birthBcd; holder is the 72-byte
    // result of name().
    return sized(ByteBuilder()
                     .u8(nation)
                     .text(cardNumber, 16)
                     .codepageText(authority, 36)
                     .u32(issue)
                     .u32(validityBegin)
                     .u32(expiry)
                     .raw(holder)
                     .raw(birthBcd)
                     .text(language, 2),
                 143, "Identification");
}

inline QByteArray drivingLicense(const QString& authority, int nation, const QString& number) {
    return sized(ByteBuilder().codepageText(authority, 36).u8(nation).text(number, 16), 53,
                 "CardDrivingLicenseInformation");
}

inline QByteArray certificateAuthority(int nation, const QString& letters, int keySerial, int info, int caId) {
    return sized(ByteBuilder().u8(nation).text(letters, 3).u8(keySerial).u16(info).u8(caId), 8, "CertificateAuthority");
}

inline QByteArray certificate(int signByte, const QByteArray& authority) {
    // signByte lets the filler of one certificate differ from another's; the 8 bytes of authority
    // stand in plain form at the end.
    return sized(ByteBuilder().fill(128, signByte).fill(58, 0xC5).raw(authority), 194, "EncryptedCertificate");
}

}  // namespace fixture
