/*
 * Pins down the edge cases of the tokenizer, the number and hex conversions and the recursive
 * folder creation. The text tests compare tables or small fixed buffers. The folder test works in
 * a temporary folder and builds up files and folders step by step, so the order of its calls
 * matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale>

#include "base/CStringTokenizer.h"
#include "platform/Files.h"
#include "base/StringHelpers.h"
#include "TempFolder.h"

TEST(CStringTokenizer, NextTokenThenDefaultForEverAndReset)
{
    CStringTokenizer tokens("a,b", ',', "x");
    EXPECT_EQ(tokens.GetTokenCount(), 2);
    EXPECT_TRUE(tokens.HasMoreTokens());
    EXPECT_EQ(tokens.NextToken(), "a");
    EXPECT_EQ(tokens.NextToken(), "b");
    EXPECT_FALSE(tokens.HasMoreTokens());
    EXPECT_EQ(tokens.NextToken(), "x");
    EXPECT_EQ(tokens.NextToken(), "x");
    EXPECT_EQ(tokens.GetToken(5), "x");
    EXPECT_EQ(tokens.GetToken(-1), "x");
    EXPECT_EQ(tokens.GetToken(1), "b");
    tokens.Reset();
    EXPECT_EQ(tokens.NextToken(), "a");
}

TEST(CStringTokenizer, EmptyPiecesCount)
{
    // There is one piece more than there are separators: "a,,b" has two commas and gives three
    // pieces, and even "" gives one empty piece.
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {""}},
        {",", {"", ""}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {"abc", {"abc"}},
    };
    for (const Case& c : cases)
    {
        CStringTokenizer tokens(c.text, ',', "?");
        std::vector<std::string> pieces;
        while (tokens.HasMoreTokens())
            pieces.push_back(tokens.NextToken());
        EXPECT_EQ(pieces, c.pieces) << '"' << c.text << '"';
    }
}

TEST(StringHelpers, IntConversions)
{
    // Leading blanks are skipped and reading stops at the first non-digit, so "  17abc" gives 17,
    // while "- 3" gives 0 because a blank follows the sign. Values too large are held at the int
    // limit: 99999999999 gives 2147483647.
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {
        {"  17abc", 17}, {"", 0}, {"-42", -42}, {"+8", 8}, {"\t\n 5", 5}, {"abc", 0}, {"- 3", 0},
        {"007", 7},      {"2147483647", 2147483647}, {"99999999999", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.value) << '"' << c.text << '"';

    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(1234567), "1234567");
}

TEST(StringHelpers, ConversionsIgnoreProcessLocale)
{
    // A grouping locale must not put separators into numbers.
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale object owns the facet and deletes it, so the new needs no matching delete.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    std::string text = IntToString(1234567);
    int value = StringToInt("1234567");
    // Put back before the checks, so that failure messages and later tests don't run under the
    // grouping locale.
    std::locale::global(previous);
    EXPECT_EQ(text, "1234567");
    EXPECT_EQ(value, 1234567);
}

TEST(StringHelpers, HexRoundTrip)
{
    unsigned char bytes[2] = {0, 0};
    EXPECT_EQ(HexToBytes(bytes, "0aFF", 4), 1);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);

    // Room for four digits and the terminator; the 'x' filling shows that HexDump writes the NUL
    // itself.
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(HexDump(text, bytes, 2), 1);
    EXPECT_STREQ(text, "0AFF");

    unsigned char odd[2] = {0x55, 0x55};
    HexToBytes(odd, "123", 3); // the last odd character is ignored
    EXPECT_EQ(odd[0], 0x12);
    EXPECT_EQ(odd[1], 0x55);

    char empty[1] = {'x'};
    HexDump(empty, bytes, 0);
    EXPECT_STREQ(empty, "");
}

TEST(StringHelpers, CreateDirectoryRecursively)
{
    TempFolder temp;
    const std::string& root = temp.Path();

    EXPECT_TRUE(CreateDirectoryRecursively(root));

    std::string file = JoinPath(root, "file");
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    // Cleared so that an old errno value can't pass for the result of the call.
    errno = 0;
    EXPECT_FALSE(CreateDirectoryRecursively(file));
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_FALSE(CreateDirectoryRecursively(JoinPath(file, "below/deeper")));
    EXPECT_EQ(errno, ENOTDIR) << std::strerror(errno);

    std::string one = JoinPath(root, "one");
    EXPECT_TRUE(CreateDirectoryRecursively(one));
    EXPECT_TRUE(PathIsFolder(one));

    std::string deep = root + "/a/b/c";
    EXPECT_TRUE(CreateDirectoryRecursively(deep));
    EXPECT_TRUE(PathIsFolder(deep));

    // The parent step makes the folder, so the final creation of the same
    // folder fails.
    std::string trailing = root + "/t/";
    EXPECT_FALSE(CreateDirectoryRecursively(trailing));
    EXPECT_TRUE(PathIsFolder(root + "/t"));
    // The folder now exists from the failed call, so the same path succeeds.
    EXPECT_TRUE(CreateDirectoryRecursively(trailing));
}
