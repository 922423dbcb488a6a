/*
 * Pins down how script text or a script file becomes a list of hex APDU strings, and how the bytes
 * of a smart card's answer to reset are split into groups, parameters and historical bytes. The
 * two parsers are tested independently of each other. Both keep the result of a parse inside the
 * object, so the getters answer for the latest one and several tests parse repeatedly with one
 * object. Both also take writable buffers, which is why constant test data is copied first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/CApduProcesser.h"
#include "link/CAtr.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "TempFolder.h"

namespace
{
// Copies the strings out, so the result stays valid after a later Parse empties the list. Each
// index below the count must give a non-null pointer, since a std::string cannot be built from
// null.
std::vector<std::string> Apdus(CApduProcesser& processer)
{
    std::vector<std::string> apdus;
    for (int i = 0; i < processer.GetApduCount(); ++i)
        apdus.emplace_back(processer.GetApdu(i));
    return apdus;
}
} // namespace

TEST(ApduProcesser, ScriptFormsYieldUpperCaseApdus)
{
    struct Case
    {
        std::string text;
        int result;
        std::vector<std::string> apdus;
    };
    // A result of 1 does not mean that an APDU was added: "abc" and "zz" both succeed with an
    // empty list. Spaces, "-" and ":" between digits are dropped. The limit is 1024 digits for one
    // piece, so 1025 gives 0, while pieces already accepted before it stay in the list.
    const std::vector<Case> cases = {
        {"00a4020c020002", 1, {"00A4020C020002"}},
        {"00 a4-02:0c", 1, {"00A4020C"}},
        {"abc", 1, {}},          // odd digit count: nothing added
        {"zz", 1, {}},           // no digit at all
        {"", 1, {}},
        {"0A0B;0C0D;", 1, {"0A0B", "0C0D"}},
        {"0A0B;0C0D", 1, {"0A0B"}}, // text after the last ";" is ignored
        {std::string(1025, 'A'), 0, {}},
        {std::string(1024, 'a'), 1, {std::string(1024, 'A')}},
        {"0A0B;" + std::string(1025, 'A') + ";0C0D;", 0, {"0A0B"}}, // stops at the failing piece
    };
    CDebugCapture quiet;
    for (const Case& c : cases)
    {
        CApduProcesser processer;
        std::string text = c.text;
        EXPECT_EQ(processer.Parse(text.data()), c.result) << c.text.substr(0, 40);
        EXPECT_EQ(Apdus(processer), c.apdus) << c.text.substr(0, 40);
        // The count is the first index past the end, so this and -1 test both borders.
        EXPECT_EQ(processer.GetApdu(processer.GetApduCount()), nullptr);
        EXPECT_EQ(processer.GetApdu(-1), nullptr);
    }
}

TEST(ApduProcesser, ExpectedAnswersKeptApartAndParseEmptiesOnlyApdus)
{
    CApduProcesser processer;
    std::string expected = "# exp: 9000";
    EXPECT_EQ(processer.Parse(expected.data()), 1);
    EXPECT_EQ(processer.GetApduCount(), 0);
    ASSERT_NE(processer.GetExpected(0), nullptr);
    EXPECT_STREQ(processer.GetExpected(0), "9000");

    // The second Parse drops "0102" before it adds "0304", while the expected answer from the very
    // first call outlives both.
    std::string first = "0102";
    processer.Parse(first.data());
    std::string second = "0304";
    processer.Parse(second.data());
    EXPECT_EQ(Apdus(processer), std::vector<std::string>{"0304"});
    EXPECT_STREQ(processer.GetExpected(0), "9000");
    EXPECT_EQ(processer.GetExpected(1), nullptr);
}

TEST(ApduProcesser, ScriptFileHandsEveryEndedLineToTheList)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/script.txt";
    ASSERT_TRUE(WriteWholeFile(path, "00a4;\r\n0b0c\n# exp: 6A82\nDDEE"));
    CApduProcesser processer;
    std::string text = path;
    // Parse is given a path here instead of script text and reads the file behind it. A line needs
    // no ";" of its own: "0b0c" is ended by its line feed alone.
    EXPECT_EQ(processer.Parse(text.data()), 1);
    // The text after the last line end is not read.
    EXPECT_EQ(Apdus(processer), (std::vector<std::string>{"00A4", "0B0C"}));
    EXPECT_STREQ(processer.GetExpected(0), "6A82");

    // With no line end at all there is no line to read, and the result is 0, the same as for a
    // missing file.
    const std::string unended = folder.Path() + "/unended.txt";
    ASSERT_TRUE(WriteWholeFile(unended, "00a4"));
    EXPECT_EQ(processer.ParseFile(unended.c_str()), 0);
    EXPECT_EQ(processer.ParseFile((folder.Path() + "/missing").c_str()), 0);
}

TEST(Atr, ParsesCharactersGroupsAndHistoricalBytes)
{
    // The second byte, 02, has a high half of 0, so no interface characters follow, and a low half
    // of 2, so two historical bytes do.
    unsigned char simple[] = {0x3B, 0x02, 0x14, 0x50};
    CAtr atr(simple, 4);
    EXPECT_EQ(atr.Parse(simple, 4), CAtr::ATR_OK);
    unsigned int value = 0;
    atr.GetLength(value);
    EXPECT_EQ(value, 4u);
    atr.GetProtocolCount(value);
    // The first group counts even when it has no characters.
    EXPECT_EQ(value, 1u);
    // Four bits hold the number of historical bytes, so 15 is the most there can be.
    unsigned char historical[15];
    ASSERT_EQ(atr.GetHistoricalCharacters(historical, value), CAtr::ATR_OK);
    ASSERT_EQ(value, 2u);
    EXPECT_EQ(historical[0], 0x14);
    EXPECT_EQ(historical[1], 0x50);
    unsigned char character = 0;
    EXPECT_EQ(atr.GetInterfaceCharacter(1, CAtr::INTERFACE_TA, character), CAtr::ATR_NOT_PRESENT);
    EXPECT_EQ(atr.GetCheckCharacter(character), CAtr::ATR_NOT_PRESENT);
    int convention = -1;
    EXPECT_EQ(atr.GetCodingConvention(convention), CAtr::ATR_OK);
    EXPECT_EQ(convention, 0);

    // TA1 = 0x95 (FI 9, DI 5), TB1, TC1, TD1 naming T=1 with TA2..TD2, TD2 naming T=1 again, TCK.
    unsigned char full[] = {0x3B, 0xF2, 0x95, 0x25, 0x03, 0xF1, 0x11, 0x07, 0x00, 0x01, 0xAA, 0xBB, 0x5C};
    // F2 announces TA1 to TD1 and two historical bytes. TD1 = F1 announces four more characters,
    // and TD2 = 01 announces none, so AA BB are the historical bytes and 5C is the check
    // character.
    ASSERT_EQ(atr.Parse(full, sizeof full), CAtr::ATR_OK);
    atr.GetLength(value);
    EXPECT_EQ(value, sizeof full);
    atr.GetProtocolCount(value);
    // TD2 opens a third group although no characters follow in it.
    EXPECT_EQ(value, 3u);
    int protocol = -1;
    // A group's protocol is named by the TD character of the group before it. Group 1 has none
    // before it, and group 4 would need a TD3.
    EXPECT_EQ(atr.GetProtocolOfGroup(2, protocol), CAtr::ATR_OK);
    EXPECT_EQ(protocol, 1);
    EXPECT_EQ(atr.GetProtocolOfGroup(1, protocol), CAtr::ATR_NOT_PRESENT);
    EXPECT_EQ(atr.GetProtocolOfGroup(4, protocol), CAtr::ATR_NOT_PRESENT);
    EXPECT_EQ(atr.GetInterfaceCharacter(2, CAtr::INTERFACE_TB, character), CAtr::ATR_OK);
    EXPECT_EQ(character, 0x07);
    ASSERT_EQ(atr.GetCheckCharacter(character), CAtr::ATR_OK);
    EXPECT_EQ(character, 0x5C);

    double parameter = 0;
    atr.GetTransmissionParameter(CAtr::PARAMETER_F, parameter);
    EXPECT_EQ(parameter, 512);
    atr.GetTransmissionParameter(CAtr::PARAMETER_D, parameter);
    EXPECT_EQ(parameter, 16);
    // TB1 = 25 holds II in bits 5 and 6, giving 1, and PI1 = 5 in its low five bits.
    atr.GetTransmissionParameter(CAtr::PARAMETER_I, parameter); // II = 1
    EXPECT_EQ(parameter, 50);
    atr.GetTransmissionParameter(CAtr::PARAMETER_P, parameter); // PI2 wins over PI1
    EXPECT_EQ(parameter, 7);
    atr.GetTransmissionParameter(CAtr::PARAMETER_N, parameter);
    EXPECT_EQ(parameter, 3);
    unsigned long clock = 0;
    atr.GetMaxClock(clock);
    EXPECT_EQ(clock, 5000000ul);

    // An answer to reset has at most 33 bytes, the first character included.
    unsigned char rebuilt[33];
    atr.GetBytes(rebuilt, value);
    EXPECT_EQ(std::vector<unsigned char>(rebuilt, rebuilt + value), std::vector<unsigned char>(full, full + sizeof full));
}

TEST(Atr, DefaultsWithoutInterfaceCharacters)
{
    unsigned char simple[] = {0x3B, 0x00};
    CAtr atr(simple, 2);
    double parameter = 0;
    const std::vector<std::pair<CAtr::EParameter, double>> defaults = {
        {CAtr::PARAMETER_F, 372}, {CAtr::PARAMETER_D, 1}, {CAtr::PARAMETER_I, 50},
        {CAtr::PARAMETER_P, 5}, {CAtr::PARAMETER_N, 0}};
    for (const auto& [name, expected] : defaults)
    {
        EXPECT_EQ(atr.GetTransmissionParameter(name, parameter), CAtr::ATR_OK);
        EXPECT_EQ(parameter, expected) << name;
    }
    // The raw character stays absent: only GetTransmissionParameter fills in a default.
    unsigned char character = 0;
    EXPECT_EQ(atr.GetCharacterValue(CAtr::CHARACTER_FI, character), CAtr::ATR_NOT_PRESENT);
    unsigned int count = 0;
    unsigned char historical[15];
    EXPECT_EQ(atr.GetHistoricalCharacters(historical, count), CAtr::ATR_NOT_PRESENT);
}

TEST(Atr, MalformedAndInverseConvention)
{
    CAtr atr(nullptr, 0);
    const std::vector<std::vector<unsigned char>> malformed = {
        {0x3B},
        {},
        {0x3B, 0x12},                   // TA1 announced, missing
        {0x3B, 0x03, 0x01},             // three historical bytes announced, one there
        {0x3B, 0x80, 0x01},             // T=1 named, check character missing
        // Eight groups announced by the TD chain.
        {0x3B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
    };
    // The loop copies each vector because Parse needs a writable pointer.
    for (auto bytes : malformed)
        EXPECT_EQ(atr.Parse(bytes.data(), static_cast<unsigned int>(bytes.size())), CAtr::ATR_MALFORMED) << bytes.size();
    // Seven groups are the most there are.
    std::vector<unsigned char> seven = {0x3B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    // The second byte and TD1 to TD5 are 80, each announcing one more TD, and TD6 = 00 ends the
    // chain: six TD characters plus the first group make seven. All of them name T=0, so no check
    // character is required.
    EXPECT_EQ(atr.Parse(seven.data(), static_cast<unsigned int>(seven.size())), CAtr::ATR_OK);
    unsigned int groups = 0;
    atr.GetProtocolCount(groups);
    EXPECT_EQ(groups, 7u);

    // 3F 00 as an inverse-convention card reads it in direct convention.
    unsigned char inverse[] = {0x03, 0xFF};
    // Reversing the bits of 03 gives C0, and inverting that gives 3F; FF becomes 00 in the same
    // way.
    ASSERT_EQ(atr.Parse(inverse, 2), CAtr::ATR_OK);
    int convention = -1;
    atr.GetCodingConvention(convention);
    EXPECT_EQ(convention, 1);
    unsigned char bytes[33];
    unsigned int length = 0;
    // GetBytes hands back the converted bytes, not the ones passed to Parse.
    atr.GetBytes(bytes, length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0x00);
}
