#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

// Writes download-file bytes, big-endian, following the record layouts of the
// tachograph data dictionary. Record writers check their size against the
// layout's, so a fixture cannot drift from the format unnoticed.
class ByteBuilder {
public:
    ByteBuilder& u8(int v) { bytes.append(char(v & 0xFF)); return *this; }
    ByteBuilder& u16(int v) { return u8(v >> 8).u8(v); }
    ByteBuilder& u24(int v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    ByteBuilder& u32(quint32 v) { return u8(int(v >> 24)).u8(int(v >> 16)).u8(int(v >> 8)).u8(int(v)); }
    ByteBuilder& fill(int n, int v) { bytes.append(QByteArray(n, char(v))); return *this; }
    ByteBuilder& raw(const QByteArray& b) { bytes.append(b); return *this; }
    // n bytes of Latin-1 text, padded with pad.
    ByteBuilder& text(const QString& s, int n, char pad = ' ') {
        QByteArray b = s.toLatin1().left(n);
        b.append(QByteArray(n - b.size(), pad));
        return raw(b);
    }
    // A code-page byte, then n - 1 bytes of text.
    ByteBuilder& codepageText(const QString& s, int n, int codepage = 1) { return u8(codepage).text(s, n - 1); }

    int size() const { return int(bytes.size()); }
    operator QByteArray() const { return bytes; }

    QByteArray bytes;
};

// Checks that a record fixture has the size of its layout.
inline QByteArray sized(const QByteArray& record, int expected, const char* what) {
    EXPECT_EQ(record.size(), expected) << what << " fixture has the wrong size";
    return record;
}

namespace fixture {

// Seconds since 1970 for a UTC date and time.
quint32 utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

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
    b.u16(fileId).u8(0).u16(int(data.size())).raw(data);
    if (signedBlock) b.u16(fileId).u8(1).u16(128).fill(128, 0x5A);
    return b;
}

}  // namespace fixture
