/*
 * Checks how a download configuration is read from text separated by bars, filled through setters
 * and turned into bytes. Serialized, TimeBytes and Flags reduce a configuration to values that are
 * easy to compare. Cases that depend on the current time read the clock before and after
 * construction and require the stored time to lie between. The fixed timestamps hold for the
 * Brussels time zone, so the tests depend on that setting.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "messages/CRemoteDownloadDataConfiguration.h"

// Tests run with TZ=Europe/Brussels.
namespace
{
using Bytes = std::vector<unsigned char>;
using Time = CRemoteDownloadDataConfiguration::Time;

// The pointer and length start with values Serialize must overwrite, so an untouched output cannot
// pass for an empty one. A null result becomes an empty vector, and the returned array is released
// here.
Bytes Serialized(const CRemoteDownloadDataConfiguration& configuration)
{
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    int length = -1;
    configuration.Serialize(data, length);
    Bytes bytes;
    if (data)
        bytes.assign(data, data + length);
    delete[] data;
    return bytes;
}

// Gives the low 32 bits, highest byte first: 100 becomes 0, 0, 0, 100 and -1 becomes four 0xFF
// bytes.
Bytes TimeBytes(Time value)
{
    auto low = static_cast<std::uint32_t>(value);
    return {static_cast<unsigned char>(low >> 24), static_cast<unsigned char>(low >> 16),
            static_cast<unsigned char>(low >> 8), static_cast<unsigned char>(low)};
}

std::string Flags(CRemoteDownloadDataConfiguration& c)
{
    std::string flags;
    for (bool flag : {c.GetOverview(), c.HasDays(), c.HasPeriods(), c.GetEvents(), c.GetSpeed(), c.GetTechnical(),
                      c.GetDriverSlot(), c.GetCoDriverSlot()})
        flags += flag ? '1' : '0';
    return flags;
}
} // namespace

TEST(DownloadConfiguration, ParseTable)
{
    // Flags: overview, days, periods, events, speed, technical, driver, co-driver.
    struct Case
    {
        // Fields are overview, activities, events, speed, technical, driver and co-driver.
        // Activity 1 gives a day, 2 to 5 a period, and a text of exactly 29 characters (14 + 1 +
        // 14) a period with its own limits; 6 and -1 give neither.
        const char* text;
        // Switches are read as numbers and must equal 1: " 1", "01", "+1" and "1x" count as set,
        // "2" and "true" do not. Missing fields stay off and an eighth field is ignored.
        const char* flags;
    } cases[] = {
        {"", "00000000"},
        {"0|0|0|0|0|0|0", "00000000"},
        {"0|0|0|0|0|1|0", "00000010"},
        {"1|0|1|0|1|0|0", "10010100"},
        {"1|1|1|1|1|1|1", "11011111"},
        {"0|2|0|0|0|0|0", "00100000"},
        {"0|5|0|0|0|0|0", "00100000"},
        {"0|6|0|0|0|0|0", "00000000"},
        {"0|-1|0|0|0|0|0", "00000000"},
        {"2|0|true|0|0|0|0", "00000000"},
        {" 1|0|01|+1|1x|0|0", "10011100"},
        {"1|0|1", "10010000"},
        {"0|0|0|0|0|0|1|1", "00000001"},
        {"1|2024010108300_20240103171500|1|0|0|0|0", "10010000"},   // 28 characters
        {"1|202401010830000_20240103171500|1|0|0|0|0", "10010000"}, // 30 characters
        {"0|20240101083000_20240103171500|0|0|0|0|0", "00100000"},
        // No valid calendar time: no activities, the rest still read.
        {"1|20241301083000_20240103171500|1|0|0|0|0", "10010000"},
        {"1|20240132083000_20240103171500|1|0|0|0|0", "10010000"},
        {"1|20240230083000_20240103171500|1|0|0|0|0", "10010000"},
        {"1|20240101086000_20240103171500|1|0|0|0|0", "10010000"},
        {"1|18000101083000_20240103171500|1|0|0|0|0", "10010000"},
        {"1|abcdefghijklmn_opqrstuvwxyzAB|1|0|0|0|0", "10010000"},
    };
    for (const Case& c : cases)
    {
        CRemoteDownloadDataConfiguration configuration(c.text);
        // The quotes make an empty text or a leading blank visible in the failure message.
        EXPECT_EQ(Flags(configuration), c.flags) << '"' << c.text << '"';
    }
}

TEST(DownloadConfiguration, RelativeActivitiesEndNow)
{
    struct Case
    {
        const char* text;
        // Length in seconds: 7, 14, 21 and 31 days for activities 2 to 5.
        Time span;
    } cases[] = {
        {"0|2|0|0|0|0|0", 604800},
        {"0|3|0|0|0|0|0", 1209600},
        {"0|4|0|0|0|0|0", 1814400},
        {"0|5|0|0|0|0|0", 2678400},
    };
    for (const Case& c : cases)
    {
        Time before = std::time(nullptr);
        CRemoteDownloadDataConfiguration configuration(c.text);
        Time after = std::time(nullptr);
        ASSERT_EQ(configuration.GetPeriods().size(), 1u) << c.text;
        Time from = 0, to = 0;
        configuration.GetFirstPeriod(from, to);
        EXPECT_GE(to, before);
        EXPECT_LE(to, after);
        EXPECT_EQ(to - from, c.span);
        // Item 0x02 has length 0x0A: marker 0x02 with four bytes for the start, then marker 0x03
        // with four bytes for the end.
        Bytes expected = {0x02, 0x0A, 0x02};
        for (unsigned char b : TimeBytes(from))
            expected.push_back(b);
        expected.push_back(0x03);
        for (unsigned char b : TimeBytes(to))
            expected.push_back(b);
        EXPECT_EQ(Serialized(configuration), expected);
    }

    Time before = std::time(nullptr);
    CRemoteDownloadDataConfiguration today("1|1|0|0|0|0|0");
    Time after = std::time(nullptr);
    ASSERT_EQ(today.GetDays().size(), 1u);
    // The stored day is the current moment, not midnight, so it must fall between the two clock
    // readings.
    Time day = today.GetDays().front();
    EXPECT_GE(day, before);
    EXPECT_LE(day, after);
    // The overview item has length 0. The activity item has length 5: marker 0x01 and a four-byte
    // time.
    Bytes expected = {0x01, 0x00, 0x02, 0x05, 0x01};
    for (unsigned char b : TimeBytes(day))
        expected.push_back(b);
    EXPECT_EQ(Serialized(today), expected);
}

TEST(DownloadConfiguration, PeriodTextTakesNoonLocalTime)
{
    CRemoteDownloadDataConfiguration configuration("1|20240101083000_20240103171500|1|0|1|0|0");
    Time from = 0, to = 0;
    // The hour is replaced by 12 while the minutes stay: 08:30 becomes 12:30 and 17:15 becomes
    // 12:15. Brussels is an hour ahead of UTC in January, so the first is 11:30 UTC.
    configuration.GetFirstPeriod(from, to);
    EXPECT_EQ(from, 1704108600); // 2024-01-01 12:30:00 in Brussels
    EXPECT_EQ(to, 1704280500);   // 2024-01-03 12:15:00 in Brussels

    Bytes expected = {0x01, 0x00, 0x02, 0x0A, 0x02};
    for (unsigned char b : TimeBytes(from))
        expected.push_back(b);
    expected.push_back(0x03);
    for (unsigned char b : TimeBytes(to))
        expected.push_back(b);
    // Events (0x03) and technical (0x05) follow with length 0; speed is off and leaves no item.
    for (unsigned char b : {0x03, 0x00, 0x05, 0x00})
        expected.push_back(b);
    EXPECT_EQ(Serialized(configuration), expected);
    // Two bytes of overview, twelve of period, two of events and two of technical.
    EXPECT_EQ(expected.size(), 18u);

    // Summer time is the calendar's business: noon stays noon.
    CRemoteDownloadDataConfiguration summer("0|20240701000000_20240630000000|0|0|0|0|0");
    // The offset is two hours in July, so noon is 10:00 UTC.
    summer.GetFirstPeriod(from, to);
    EXPECT_EQ(from, 1719828000); // 2024-07-01 12:00:00 CEST
    EXPECT_EQ(to, 1719741600);   // stored in the given order, not sorted
}

TEST(DownloadConfiguration, SerializeAllItemsAndNothing)
{
    CRemoteDownloadDataConfiguration nothing("0|0|0|0|0|0|0");
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    int length = -1;
    nothing.Serialize(data, length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);

    CRemoteDownloadDataConfiguration all("1|20240101083000_20240103171500|1|1|1|1|1");
    // Overview 2, period 12, events, speed and technical 2 each, and the two card slots 3 each: 26
    // bytes.
    EXPECT_EQ(Serialized(all).size(), 26u);
}

TEST(DownloadConfiguration, SettersAndCursor)
{
    CRemoteDownloadDataConfiguration configuration;
    EXPECT_EQ(Flags(configuration), "00000000");
    int index = -1;
    Time day = -1;
    // Before a current day is set, the cursor reports index 0 and time 0, replacing both starting
    // values of -1.
    configuration.GetCurrentDay(index, day);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(day, 0);

    configuration.SetOverview(true);
    configuration.SetEvents(true);
    configuration.SetSpeed(true);
    configuration.SetTechnical(true);
    configuration.SetCardSlot(2, true);
    // Slot 2 is the co-driver; slot 3 matches no card and changes nothing, so the driver flag
    // below stays 0.
    configuration.SetCardSlot(3, true);
    configuration.AddDay(-1);
    configuration.AddPeriod(100, 200);
    EXPECT_EQ(Flags(configuration), "11111101");
    EXPECT_EQ(configuration.GetDays().front(), -1);

    // Days and periods share one activity item, days first: length 0x0F is 5 bytes for the day
    // plus 10 for the period. The card item carries slot 2 as its single value.
    Bytes expected = {0x01, 0x00, 0x02, 0x0F, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 100, 0x03, 0, 0, 0, 200,
                      0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x01, 0x02};
    EXPECT_EQ(Serialized(configuration), expected);

    configuration.SetCurrentDay(0, 1704106800);
    configuration.GetCurrentDay(index, day);
    // The cursor returns the time given to SetCurrentDay, not the -1 that AddDay stored.
    EXPECT_EQ(day, 1704106800);
}
