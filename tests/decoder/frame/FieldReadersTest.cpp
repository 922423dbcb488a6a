/*
 * Pins the lowest layer of the decoder: integers, strings and raw runs of bytes read through a
 * DataPointer, a cursor that may stand outside its data. Reads beyond either end give zeros, so
 * readers need no bounds check of their own. The string tests also collect the Qt debug log,
 * because a doubtful code page is reported there while the text is still returned.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <QStringList>

#include "ByteBuilder.h"
#include "frame/FieldReaders.h"
#include "frame/RawData.h"

namespace {

// Collects qDebug output while alive.
class DebugCapture {
public:
    // current is set before the handler is installed, since handle() dereferences it; the
    // destructor undoes both in reverse. Keep one capture alive at a time, as the inner of two
    // would leave current null.
    DebugCapture() { current = this; previous = qInstallMessageHandler(&DebugCapture::handle); }
    ~DebugCapture() { qInstallMessageHandler(previous); current = nullptr; }
    QStringList messages;

private:
    // Qt takes a plain function pointer, so the handler is static and reaches the object through
    // current.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { current->messages << text; }
    static inline DebugCapture* current = nullptr;
    QtMessageHandler previous = nullptr;
};

// A bare literal ends at its first zero byte when converted, so callers with zeros in their data
// pass a length.
DataPointer at(const QByteArray& bytes) { return DataPointer(bytes, 0); }

}  // namespace

TEST(FieldReaders, BigEndianIntegersAreUnsigned) {
    EXPECT_EQ(readBigEndianInt1(at(QByteArray("\xFF", 1))), 255);
    EXPECT_EQ(readBigEndianInt2(at(QByteArray("\x12\x34", 2))), 4660);
    EXPECT_EQ(readBigEndianInt3(at(QByteArray("\xFF\xFF\xFF", 3))), 16777215);
    EXPECT_EQ(readBigEndianInt4(at(QByteArray("\xFF\xFF\xFF\xFF", 4))), 4294967295u);
    EXPECT_EQ(readBigEndianInt4(at(QByteArray("\x01\x02\x03\x04", 4))), 0x01020304u);
}

TEST(FieldReaders, ReadsOutsideTheDataGiveZero) {
    const QByteArray bytes("\x12\x34", 2);
    DataPointer p(bytes, 1);
    // The cursor is on the last byte: 0x34 becomes the high byte and the missing low byte counts
    // as 0.
    EXPECT_EQ(readBigEndianInt2(p), 0x3400);
    EXPECT_EQ(readBigEndianInt4(p + 100), 0u);
    EXPECT_EQ((p - 5)[0], 0);
    // The result has the requested length, with zeros for bytes outside the data. The next check
    // does the same in front of it: p - 2 is offset -1, which gives 00 12 34.
    EXPECT_EQ(p.bytes(0, 3), QByteArray("\x34\0\0", 3));
    EXPECT_EQ((p - 2).bytes(0, 3), QByteArray("\0\x12\x34", 3));
    EXPECT_TRUE(p.bytes(0, -4).isEmpty());
    // A cursor pushed absurdly far stays past the end instead of wrapping round.
    DataPointer far = p;
    // In 32 bits the four steps would add up to -4 and leave the offset at -3, where bytesLeft()
    // would be positive.
    for (int i = 0; i < 4; ++i) far += 0x7FFFFFFF;
    EXPECT_LT(far.bytesLeft(), 0);
    EXPECT_EQ(far[0], 0);
}

TEST(FieldReaders, CursorArithmetic) {
    const QByteArray bytes(10, 'x');
    DataPointer p(bytes, 4);
    EXPECT_EQ(p.bytesLeft(), 6);
    EXPECT_EQ(p.distance(p), 0);
    EXPECT_EQ((p + 3).distance(p), 3);
    p += 12;
    // Offset 16 in 10 bytes gives -6: the value is not clamped at 0, so it tells how far the
    // cursor has overshot.
    EXPECT_EQ(p.bytesLeft(), -6);
}

TEST(FieldReaders, DefaultValueMeansOnlyFillerBytes) {
    EXPECT_TRUE(RawData(at(QByteArray("\x20\x00\xFF\x20", 4)), 4).isDefaultValue());
    EXPECT_FALSE(RawData(at(QByteArray("\x20\x00\x01\x20", 4)), 4).isDefaultValue());
    EXPECT_TRUE(RawData(at(QByteArray()), 0).isDefaultValue());
    const QByteArray bytes("abcabd", 6);
    // Equality goes by content, not position: "ab" occurs at 0 and at 3, while the third bytes, c
    // and d, differ.
    EXPECT_TRUE(RawData(at(bytes), 2) == RawData(at(bytes) + 3, 2));
    EXPECT_TRUE(RawData(at(bytes), 3) != RawData(at(bytes) + 3, 3));
}

TEST(FieldReaders, ContainsPrintable) {
    EXPECT_FALSE(containsPrintable(at("????"), 4));
    EXPECT_FALSE(containsPrintable(at("    "), 4));
    EXPECT_FALSE(containsPrintable(at(QByteArray(4, '\xFF')), 4));
    EXPECT_TRUE(containsPrintable(at("!"), 1));
    EXPECT_FALSE(containsPrintable(at("A"), 0));
}

TEST(FieldReaders, FixedString) {
    DebugCapture debug;
    EXPECT_EQ(fixedString(at(QByteArray(17, ' ')), 17), "");
    EXPECT_EQ(fixedString(at(ByteBuilder().text("AB", 17)), 17), "AB");
    EXPECT_TRUE(debug.messages.isEmpty());
    // The first byte, 0x01, is taken as a code page and the remaining three bytes as the text,
    // with one message in the log.
    EXPECT_EQ(fixedString(at("\x01XYZ"), 4), "XYZ");
    ASSERT_EQ(debug.messages.size(), 1);
    EXPECT_TRUE(debug.messages[0].contains("might be a codepage-string combination, codepage 1 parsing as such"));
    // Latin-1 bytes keep their code points.
    EXPECT_EQ(fixedString(at("M\xFCller"), 6), QString::fromUtf8("Müller"));
}

TEST(FieldReaders, CodepageString) {
    DebugCapture debug;
    EXPECT_EQ(codepageString(at(ByteBuilder().codepageText("Smith", 36)), 36), "Smith");
    EXPECT_TRUE(debug.messages.isEmpty());
    // 0x41 is a letter where the code page belongs. The text is still decoded, and the doubt is
    // only logged.
    EXPECT_EQ(codepageString(at(ByteBuilder().codepageText("Smith", 36, 0x41)), 36), "Smith");
    ASSERT_EQ(debug.messages.size(), 1);
    EXPECT_TRUE(debug.messages[0].contains("does not seem to be a codepage-string-combination"));
    debug.messages.clear();
    // The same odd code page stays unreported when no printable text follows it. The 9 bytes are
    // the code page, four of empty text and four 0xFF.
    EXPECT_EQ(codepageString(at(ByteBuilder().u8(0x41).text("", 4).fill(4, 0xFF)), 9), "");
    EXPECT_TRUE(debug.messages.isEmpty());
}

TEST(FieldReaders, HexByteAndMissingFile) {
    EXPECT_EQ(hexByte(0x0A), "0a");
    EXPECT_EQ(hexByte(0xFF), "ff");
    EXPECT_EQ(hexByte(0x00), "00");
    EXPECT_TRUE(readFile("/nonexistent/folder/file.ddd").isEmpty());
}
