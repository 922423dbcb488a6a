// The settings dialogs' texts and the status-log entries, as tables.
#include <gtest/gtest.h>

#include <QDateTime>

#include "settingstext.h"
#include "statuslog.h"

namespace
{
// Gives UTF-8 text that compares by content with the tables' C strings and that gtest prints
// readably when a check fails.
std::string S(const QString& text)
{
    return text.toStdString();
}
} // namespace

// A trigger is six digits of time, one digit of kind (0 daily, 1 weekly, 2 monthly), then the day.
// So "070000222" splits into 07:00:00, kind 2, day 22. Weekdays count from 1 for Sunday to 7 for
// Saturday.
TEST(SettingsText, TriggerInWords)
{
    // Days 11 to 13 take "th" although they end in 1 to 3. Weekday 8, a missing kind or the kind 9
    // leaves the middle words empty, hence the two spaces.
    const struct
    {
        const char* trigger;
        const char* words;
    } cases[] = {
        {"", ""},
        {"06300000", "Every day at 06:30:00"},
        {"18000011", "Every Sunday at 18:00:00"},
        {"18000017", "Every Saturday at 18:00:00"},
        {"18000018", "Every  at 18:00:00"},
        {"070000222", "Every 22nd day of the month at 07:00:00"},
        {"070000211", "Every 11th day of the month at 07:00:00"},
        {"070000212", "Every 12th day of the month at 07:00:00"},
        {"070000213", "Every 13th day of the month at 07:00:00"},
        {"070000221", "Every 21st day of the month at 07:00:00"},
        {"07000023", "Every 3rd day of the month at 07:00:00"},
        {"070000231", "Every 31st day of the month at 07:00:00"},
        {"070000", "Every  at 07:00:00"},
        {"0700009", "Every  at 07:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(TriggerToText(QString::fromLatin1(c.trigger))), c.words) << c.trigger;
}

TEST(SettingsText, TriggerFromFields)
{
    EXPECT_EQ(S(MakeTrigger(6, 30, 0, 0, QString())), "06300000");
    // Kind 1 with day 6 is a Friday, as Sunday is 1.
    EXPECT_EQ(S(MakeTrigger(18, 0, 0, 1, QStringLiteral("6"))), "18000016");
    EXPECT_EQ(S(MakeTrigger(7, 0, 0, 2, QStringLiteral("5"))), "07000025");
    EXPECT_EQ(S(MakeTrigger(7, 0, 0, 2, QStringLiteral("31"))), "070000231");
    // Kind -1 writes neither kind nor day, so the given "4" is dropped; the 9 seconds are padded
    // to "09".
    EXPECT_EQ(S(MakeTrigger(23, 59, 9, -1, QStringLiteral("4"))), "235909");
    // Four characters end after the minute, so the later pieces come back empty.
    const TriggerPieces pieces = SplitTrigger(QStringLiteral("0700"));
    EXPECT_EQ(S(pieces.minute), "00");
    EXPECT_TRUE(pieces.second.isEmpty() && pieces.kind.isEmpty() && pieces.day.isEmpty());
}

TEST(SettingsText, DecimalOrZero)
{
    // The whole text must be a number that fits an int: "12x" gives 0, not 12, and 9999999999 is
    // past 2147483647. Ten digits alone are no obstacle, as leading zeros show.
    const struct
    {
        const char* text;
        int value;
    } cases[] = {{"60", 60},        {"", 0},          {"  ", 0}, {"0", 0}, {"12x", 0}, {"2147483647", 2147483647},
                 {"9999999999", 0}, {"0000000007", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(DecimalOrZero(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(SettingsText, ReaderChoiceIgnoresCaseFirstOrLast)
{
    const QStringList readers = {QStringLiteral("card reader"), QStringLiteral("Card Reader"), QStringLiteral("Other")};
    // Entries 0 and 1 both match once case is ignored; the flag picks the last match instead of
    // the first.
    EXPECT_EQ(FindReader(readers, QStringLiteral("CARD READER"), false), 0);
    EXPECT_EQ(FindReader(readers, QStringLiteral("CARD READER"), true), 1);
    EXPECT_EQ(FindReader(readers, QStringLiteral("other"), true), 2);
    EXPECT_EQ(FindReader(readers, QStringLiteral("missing"), false), -1);
    EXPECT_EQ(FindReader(QStringList(), QStringLiteral("Other"), true), -1);
    EXPECT_EQ(FindReader(readers, QString(), false), -1);
}

TEST(StatusLog, EntryFormat)
{
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 1));
    // Only the id -1 leaves out the id part; 0 and -42 are written.
    const struct
    {
        const char* message;
        int id;
        const char* entry;
    } cases[] = {
        {"Download started", 4711, "2026/03/07-09:05:01, id=4711 Download started\n"},
        {"List timeout", -1, "2026/03/07-09:05:01 List timeout\n"},
        {"zero", 0, "2026/03/07-09:05:01, id=0 zero\n"},
        {"negative", -42, "2026/03/07-09:05:01, id=-42 negative\n"},
        {"", 7, "2026/03/07-09:05:01, id=7 \n"},
        {"<b>bold</b>", -1, "2026/03/07-09:05:01 <b>bold</b>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(FormatLogEntry(time, QString::fromLatin1(c.message), c.id)), c.entry) << c.message;
}

TEST(StatusLog, OldTextIsCutToItsNewestTenThousandCharacters)
{
    // The newest text stands first, so the cut takes the end: the 2000 b's go.
    const QString old = QString(10000, QLatin1Char('a')) + QString(2000, QLatin1Char('b'));
    const QString log = PrependToLog(QStringLiteral("new\n"), old);
    // The new entry's 4 characters come on top of the 10000 kept, giving 10004.
    EXPECT_EQ(log.size(), 4 + 10000);
    EXPECT_TRUE(log.startsWith(QStringLiteral("new\naaa")));
    EXPECT_FALSE(log.contains(QLatin1Char('b')));
    EXPECT_EQ(S(PrependToLog(QStringLiteral("x\n"), QStringLiteral("y\n"))), "x\ny\n");
}
