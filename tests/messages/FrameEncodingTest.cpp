/*
 * Checks the bytes that BuildBytesToSend makes from a message. Mode 1 wraps the payload and its
 * two CRC bytes in 0x7E flags and escapes flag and escape bytes in between; the other modes tried,
 * 0 and 7, just append CR LF. Encode makes the call and frees the result, so the tests can compare
 * whole frames as vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CCRCnew.h"
#include "messages/CMessage.h"
#include "platform/DebugOutput.h"
#include "messages/FrameEncoding.h"

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes Encode(int mode, const Bytes& payload)
{
    CMessage message;
    message.AddBytes(payload.data(), static_cast<int>(payload.size()));
    unsigned char* out = nullptr;
    int count = -1;
    // The callee allocates the array and hands it over, so it is copied and then released with
    // delete[].
    BuildBytesToSend(mode, &message, out, count);
    Bytes result(out, out + count);
    delete[] out;
    return result;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string SampleFms1()
{
    std::string text = "$FMS1,43800,102,0";
    for (int i = 0; i < 17; ++i)
        text += ",0";
    return text;
}
} // namespace

TEST(FrameEncoding, EmptyMessageIsFlagsAroundTheEmptyCrc)
{
    EXPECT_EQ(Encode(1, {}), (Bytes{0x7E, 0xFF, 0xFF, 0x7E}));
}

TEST(FrameEncoding, CrcTravelsLowByteFirst)
{
    Bytes frame = Encode(1, Text(SampleFms1()));
    // Two flags and two CRC bytes make the extra four, which holds because no byte of this frame
    // needs escaping.
    ASSERT_EQ(frame.size(), SampleFms1().size() + 4);
    EXPECT_EQ(frame.front(), 0x7E);
    EXPECT_EQ(Bytes(frame.begin() + 1, frame.end() - 3), Text(SampleFms1()));
    EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), (Bytes{0x04, 0x38, 0x7E}));
}

TEST(FrameEncoding, FlagAndEscapeBytesAreEscapedAndTraced)
{
    CDebugCapture capture;
    Bytes payload{0x24, 0x7E, 0x41, 0x7D};
    unsigned int crc = CCRCnew::GetInstance()->Compute_crc(payload.data(), payload.size());
    Bytes expected{0x7E, 0x24, 0x7D, 0x5E, 0x41, 0x7D, 0x5D};
    // Bits 8 to 15 of Compute_crc's result come first in the frame. Both CRC bytes follow the
    // payload's escaping rule, so the expected frame is right whatever the CRC turns out to be.
    for (unsigned char value : {static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)})
    {
        if (value == 0x7E || value == 0x7D)
        {
            expected.push_back(0x7D);
            expected.push_back(value == 0x7E ? 0x5E : 0x5D);
        }
        else
        {
            expected.push_back(value);
        }
    }
    expected.push_back(0x7E);
    EXPECT_EQ(Encode(1, payload), expected);
    // Indexes count the bytes already inserted.
    EXPECT_TRUE(capture.Contains("Apply ESCAPING on index 2\n"));
    // The 0x7D at payload index 3 is traced as 5: the opening flag and the escape inserted for the
    // 0x7E each move it by one.
    EXPECT_TRUE(capture.Contains("Apply ESCAPING on index 5\n"));
}

TEST(FrameEncoding, CrcBytesAreEscapedToo)
{
    CDebugCapture capture;
    // Find a short payload whose CRC holds a flag byte.
    CCRCnew* crc = CCRCnew::GetInstance();
    for (int i = 0; i < 100000; ++i)
    {
        Bytes payload = Text("$" + std::to_string(i));
        unsigned int value = crc->Compute_crc(payload.data(), payload.size());
        if ((value & 0xFF) != 0x7E && (value >> 8) != 0x7E)
            continue;
        Bytes frame = Encode(1, payload);
        // Two flags, two CRC bytes and one escape. The payload is a dollar sign and digits, which
        // need no escape.
        EXPECT_EQ(frame.size(), payload.size() + 5);
        for (size_t j = 1; j + 1 < frame.size(); ++j)
            EXPECT_NE(frame[j], 0x7E) << "at " << j;
        return;
    }
    FAIL() << "no payload with a flag byte in its CRC";
}

TEST(FrameEncoding, LineModeAppendsCrLfOnly)
{
    EXPECT_EQ(Encode(0, Text("check,1")), Text("check,1\r\n"));
    EXPECT_EQ(Encode(7, Bytes{0x7E}), (Bytes{0x7E, 0x0D, 0x0A}));
    EXPECT_EQ(Encode(0, {}), (Bytes{0x0D, 0x0A}));
}

TEST(FrameEncoding, NullMessageGivesNothing)
{
    unsigned char marker = 0;
    unsigned char* out = &marker;
    int count = 99;
    // Called directly, since Encode would delete[] the untouched pointer, here the address of a
    // local.
    BuildBytesToSend(1, nullptr, out, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, &marker);
}
