/*
 * Checks the byte buffer that the messages are built on: filling it, overwriting and reading
 * bytes, copying out the payload, comparing prefixes and copying whole messages. A derived class
 * opens the protected parts, and a helper fills a message with bytes that equal their own index,
 * so a value read back also tells its position. The limit of 255 bytes and the behaviour on an
 * empty buffer get the most attention. The last test uses an allocation log to show that messages
 * do not get their memory from the global operator new.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "GlobalAllocationLog.h"
#include "messages/CMessage.h"

namespace
{
// Opens the protected parts of the base for inspection.
class TestMessage : public CMessage
{
public:
    int Length() const { return mLength; }
    unsigned char At(int index) const { return mBuffer[index]; }
    using CMessage::GetCurrentIndex;
    using CMessage::SetByteOnIndex;
    static double TrailerAxleFactor() { return _FACTOR_FMS12_WEIGHT_TRAILER_AXLE; }
    static double OdometerFactor() { return _FACTOR_FMS1_ODOMETER; }
    static double TorqueOffset() { return _OFFSET_FMS1_ENGINE_ACTUAL_ENGINE_TORQUE; }
};

TestMessage Filled(int count)
{
    TestMessage message;
    for (int i = 0; i < count; i++)
        message.AddByte(static_cast<unsigned char>(i));
    return message;
}
} // namespace

TEST(CMessage, BufferHoldsAtMost255Bytes)
{
    TestMessage full = Filled(255);
    EXPECT_EQ(full.Length(), 255);
    EXPECT_FALSE(full.AddByte(1));
    EXPECT_EQ(full.Length(), 255);

    TestMessage almost = Filled(250);
    unsigned char ten[10] = {};
    // An addition that does not fit is cut short, not refused outright: five of the ten bytes go
    // in, 250 + 5 = 255, and the result is false. Adding zero bytes succeeds even when the buffer
    // is full.
    EXPECT_FALSE(almost.AddBytes(ten, 10));
    EXPECT_EQ(almost.Length(), 255);
    EXPECT_TRUE(almost.AddBytes(ten, 0));
}

TEST(CMessage, SetByteOnIndexKeepsLengthAndIgnoresOutOfRange)
{
    TestMessage message = Filled(3);
    message.SetByteOnIndex(0xAA, 1);
    // Index 255 is the first one past the buffer and must be ignored. Neither write moves the
    // current index, which stays at 3.
    message.SetByteOnIndex(0xBB, 255);
    EXPECT_EQ(message.At(1), 0xAA);
    EXPECT_EQ(message.GetCurrentIndex(), 3u);
}

TEST(CMessage, AddHexFromStringPacksDigitPairs)
{
    TestMessage message;
    // Each pair of digits becomes one byte in reading order, so "3412" gives 0x34 and then 0x12.
    EXPECT_TRUE(message.AddHexFromString("3412"));
    ASSERT_EQ(message.Length(), 2);
    EXPECT_EQ(message.At(0), 0x34);
    EXPECT_EQ(message.At(1), 0x12);

    // With one byte of room left, the first pair is stored and the second makes the call fail.
    TestMessage full = Filled(254);
    EXPECT_FALSE(full.AddHexFromString("1122"));
    EXPECT_EQ(full.Length(), 255);
}

TEST(CMessage, Reading)
{
    TestMessage empty;
    // A value other than 0 makes it visible that a failed read clears the output.
    unsigned char byte = 0x55;
    EXPECT_FALSE(empty.ReadNextByte(byte));
    EXPECT_EQ(byte, 0);
    unsigned char* rest = nullptr;
    int count = 7;
    EXPECT_FALSE(empty.ReadRemainingBytes(rest, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rest, nullptr);

    TestMessage five = Filled(5);
    ASSERT_TRUE(five.ReadNextByte(byte));
    ASSERT_TRUE(five.ReadNextByte(byte));
    EXPECT_EQ(byte, 1);
    // Two of the five bytes have been read, so three remain, starting with value 2. The call also
    // moves the read index to the end, until ResetReadIndex rewinds it.
    ASSERT_TRUE(five.ReadRemainingBytes(rest, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rest[0], 2);
    EXPECT_FALSE(five.HasNextByte());
    five.ResetReadIndex();
    EXPECT_TRUE(five.HasNextByte());
}

TEST(CMessage, GetBinaryDataCopiesPayloadOrGivesNull)
{
    TestMessage empty;
    // The pointer starts out non-null so that the null expected for an empty message must come
    // from the call.
    unsigned char sentinel = 0;
    unsigned char* data = &sentinel;
    int count = 9;
    empty.GetBinaryData(data, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(data, nullptr);

    TestMessage three = Filled(3);
    three.GetBinaryData(data, count);
    ASSERT_EQ(count, 3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[2], 2);
    delete[] data;
}

TEST(CMessage, CheckPrefix)
{
    const unsigned char match[] = {'$', 'S', ','};
    const unsigned char differ[] = {'$', 'T', ','};
    const unsigned char nul[] = {'$', 0};
    struct Case
    {
        std::string prefix;
        const unsigned char* data;
        int length;
        int expected;
    } cases[] = {
        {"$S", match, 3, 2},
        {"$S", differ, 3, -1},
        {"$S", match, 1, 0},
        {"", differ, 3, 0},
        {"", nullptr, 0, 0},
        {std::string("$\0", 2), nul, 2, 2},
        {std::string("$\0", 2), match, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMessage::CheckPrefix(c.prefix, c.data, c.length), c.expected) << c.prefix << "/" << c.length;
}

TEST(CMessage, CopyKeepsPayloadLengthAndReadIndex)
{
    TestMessage original = Filled(4);
    unsigned char byte = 0;
    // One byte is read before copying, so the copy's next read must give 1; a copy that started
    // over would give 0.
    original.ReadNextByte(byte);
    TestMessage copy(original);
    EXPECT_EQ(copy.Length(), 4);
    EXPECT_EQ(copy.At(3), 3);
    ASSERT_TRUE(copy.ReadNextByte(byte));
    EXPECT_EQ(byte, 1);

    TestMessage assigned;
    assigned = original;
    EXPECT_EQ(assigned.Length(), 4);
    EXPECT_EQ(assigned.GetType(), "Message");
    EXPECT_FALSE(assigned.Feed(nullptr, 0));
}

TEST(CMessage, ScaleConstants)
{
    EXPECT_EQ(TestMessage::TrailerAxleFactor(), 0.5);
    EXPECT_EQ(TestMessage::OdometerFactor(), 1.0);
    EXPECT_EQ(TestMessage::TorqueOffset(), 0.0);
}

TEST(CMessage, OwnAllocationReleasesThroughBase)
{
    ScopedGlobalAllocationLog global;
    CMessage* message = new TestMessage();
    EXPECT_FALSE(global.Allocated(message));
    EXPECT_TRUE(message->AddByte(1));
    // The address is kept as an integer because the pointer value must not be used after the
    // delete.
    const auto address = reinterpret_cast<std::uintptr_t>(message);
    delete message;
    EXPECT_FALSE(global.Released(address));

    // The log does see what goes through the global functions.
    int* plain = new int(1);
    // Without this counter-check, the expectations above would also pass with a log that records
    // nothing.
    EXPECT_TRUE(global.Allocated(plain));
    const auto plainAddress = reinterpret_cast<std::uintptr_t>(plain);
    delete plain;
    EXPECT_TRUE(global.Released(plainAddress));
    EXPECT_TRUE(global.Complete());
}
