/*
 * Covers the MD5 helper and the application settings, above all the last user name, which is held
 * in memory for the whole process and in lastuser.txt in the data folder. The fixture points
 * XDG_DATA_HOME at a temporary folder and clears both places before each test. A name in memory
 * wins over the file, so a test that wants the file read empties the name first and then writes
 * the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model/CAppSettings.h"
#include "model/CMD5.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "TempFolder.h"

namespace
{
// Returns the permission bits, or 0 when stat fails, which matches none of the expected modes.
unsigned Mode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A private data folder, and no last user known in this process.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder must exist before the first CAppSettings, whose constructor creates the
        // last-user file in it.
        ASSERT_TRUE(CreateOneFolder(mTemp.Path() + "/ZolvexTacho"));
        CAppSettings reset;
        reset.SetZolvexUsername("");
        // Comes last, because constructing the settings and setting a name both write this file.
        DeleteFilePath(LastUserFile());
    }
    std::string LastUserFile() const { return GetDataFolder() + "/lastuser.txt"; }

    TempFolder mTemp;
    // Declared after mTemp, since members are built in this order and this one needs its path.
    ScopedEnv mXdg{"XDG_DATA_HOME", mTemp.Path().c_str()};
};
} // namespace

TEST(MD5, KnownDigestsInUpperCase)
{
    // The 80-digit text is longer than one 64-byte MD5 block, so the state has to carry over
    // between blocks.
    struct
    {
        const char* text;
        const char* digest;
    } const cases[] = {
        {"", "D495655882F9D46F63A4F23FEACB0C09"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
    {
        CMD5 hasher;
        EXPECT_EQ(hasher.GetHashString(c.text), c.digest) << c.text;
    }
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(CMD5::ToHex(bytes, sizeof bytes), "000FA5FF");
}

TEST_F(AppSettingsTest, DefaultsAndCopies)
{
    CAppSettings settings;
    EXPECT_EQ(settings.GetDBID(), -1);
    for (const std::string& text : {settings.GetZolvexUsername(), settings.GetZolvexPassword(),
             settings.GetZolvexServer(), settings.GetZolvexServerPort(), settings.GetLastExportPath(),
             settings.GetLastCompanyCard(), settings.GetAutoExportPath(), settings.GetAutoExportTrigger(),
             settings.GetAutoExportLastTime()})
        EXPECT_TRUE(text.empty()) << text;
    EXPECT_TRUE(settings.GetExportTimeLimit());
    EXPECT_EQ(settings.GetExportTimeLimitDays(), 60);
    EXPECT_FALSE(settings.GetExportFileDateFirst());

    settings.SetDBID(7);
    settings.SetZolvexServer("host");
    CAppSettings copy(settings);
    EXPECT_EQ(copy.GetDBID(), 7);
    CAppSettings assigned;
    assigned = settings;
    EXPECT_EQ(assigned.GetDBID(), 7);
    EXPECT_EQ(assigned.GetZolvexServer(), "host");
}

TEST_F(AppSettingsTest, PasswordIsKeptOnlyAsDigest)
{
    CAppSettings settings;
    settings.SetZolvexPassword("secret");
    EXPECT_EQ(settings.GetZolvexPassword(), "5EF50BDFAEBA5BE9DABDC9804099A663");
    // An empty password is hashed as well, and so differs from the empty default.
    // SetZolvexMD5Password below stores its text as it is, without hashing.
    settings.SetZolvexPassword("");
    EXPECT_EQ(settings.GetZolvexPassword(), "D495655882F9D46F63A4F23FEACB0C09");
    settings.SetZolvexMD5Password("stored");
    EXPECT_EQ(settings.GetZolvexPassword(), "stored");
}

TEST_F(AppSettingsTest, MissingLastUserFileIsCreatedEmptyAndOwnerOnly)
{
    ASSERT_FALSE(PathExists(LastUserFile()));
    CAppSettings settings;
    EXPECT_TRUE(PathExists(LastUserFile()));
    EXPECT_EQ(Mode(LastUserFile()), 0600u);
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), "");
}

TEST_F(AppSettingsTest, LastUserFileIsWrittenExactlyAndReadTrimmed)
{
    CAppSettings settings;
    settings.SetZolvexUsername("  fleet user \r\n\t ");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(LastUserFile(), content));
    EXPECT_EQ(content, "  fleet user \r\n\t ");
    EXPECT_EQ(Mode(LastUserFile()), 0600u);
    EXPECT_EQ(settings.GetZolvexUsername(), "  fleet user \r\n\t ");
    // The name in memory is the one set; a fresh read trims the file's text.
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), "  fleet user \r\n\t ");

    // Empties the name in memory, so that the call below reads the file. Trimming takes trailing
    // whitespace alone; the two leading spaces stay.
    settings.SetZolvexUsername("");
    ASSERT_TRUE(WriteWholeFile(LastUserFile(), "  fleet user \r\n\t "));
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), "  fleet user");
}

TEST_F(AppSettingsTest, LastUserFileReadsAtMost1024Bytes)
{
    // Appended in place: GCC misreads a temporary's short buffer in operator+.
    const std::string us(1020, 'u'), vs(1020, 'v');
    std::string name = us;
    // 1020 + 3 + 10 is 1033 characters, and the first 1024 end with a single x.
    name.append("   ").append(10, 'x');
    ASSERT_TRUE(WriteWholeFile(LastUserFile(), name));
    std::string kept = us;
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), kept.append("   x"));

    CAppSettings reset;
    reset.SetZolvexUsername("");
    std::string tailed = vs;
    // 1020 letters and four spaces fill the 1024 bytes, so "tail" is cut off before trimming,
    // which then takes the spaces too.
    ASSERT_TRUE(WriteWholeFile(LastUserFile(), tailed.append("    tail")));
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), vs);
}

TEST_F(AppSettingsTest, NoDataFolderMeansNoName)
{
    // Overrides the fixture's value within this test. The missing folder is neither created nor an
    // error; the name is just empty.
    ScopedEnv elsewhere("XDG_DATA_HOME", (mTemp.Path() + "/missing").c_str());
    CAppSettings settings;
    EXPECT_EQ(CAppSettings::GetLastKnownUser(), "");
    EXPECT_FALSE(PathExists(GetDataFolder()));
}
