/*
 * Builds and cuts the digit string of an export trigger, words it as a sentence, and finds card
 * readers by name. MakeTrigger and SplitTrigger must agree on the positions: two digits each for
 * hour, minute and second, one for the kind, the rest for the day. TriggerToText reads its pieces
 * through SplitTrigger, and none of the functions keeps state.
 */
#include "settingstext.h"

#include <cstring>
#include <string>

#include "link/CSCardMgr.h"

const char* const kDefaultServerHost = "localhost";
const char* const kDefaultServerPort = "9876";
const char* const kUnchangedPassword = "_______";

// "063000215" gives 06, 30, 00, kind 2 and day 15; "063000" leaves kind and day empty, as mid past
// the end yields an empty string.
TriggerPieces SplitTrigger(const QString& trigger)
{
    return {trigger.mid(0, 2), trigger.mid(2, 2), trigger.mid(4, 2), trigger.mid(6, 1), trigger.mid(7)};
}

// The fixed positions hold only for values from 0 to 99.
static QString TwoDigits(int value)
{
    return (value < 10 ? QStringLiteral("0") : QString()) + QString::number(value);
}

// The day is appended unchecked for kinds 1 and 2 and ignored for the others.
QString MakeTrigger(int hour, int minute, int second, int kind, const QString& day)
{
    QString trigger = TwoDigits(hour) + TwoDigits(minute) + TwoDigits(second);
    if (kind == 0)
        trigger += QStringLiteral("00");
    else if (kind == 1 || kind == 2)
        trigger += QString::number(kind) + day;
    return trigger;
}

// "21" gets "st" but "11" gets "th"; comparing the whole text is enough for days up to 31.
static QString OrdinalEnding(const QString& day)
{
    if (day.endsWith(QLatin1Char('1')) && day != QStringLiteral("11"))
        return QStringLiteral("st");
    if (day.endsWith(QLatin1Char('2')) && day != QStringLiteral("12"))
        return QStringLiteral("nd");
    if (day.endsWith(QLatin1Char('3')) && day != QStringLiteral("13"))
        return QStringLiteral("rd");
    return QStringLiteral("th");
}

QString TriggerToText(const QString& trigger)
{
    if (trigger.isEmpty())
        return QString();
    const TriggerPieces pieces = SplitTrigger(trigger);
    static const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    QString text = QStringLiteral("Every ");
    if (pieces.kind == QStringLiteral("0"))
        text += QStringLiteral("day");
    else if (pieces.kind == QStringLiteral("1"))
    {
        // Day 1 is Sunday, so "3" picks weekdays[2], Tuesday.
        for (int day = 1; day <= 7; ++day)
            if (pieces.day == QString::number(day))
                text += QLatin1String(weekdays[day - 1]);
    }
    else if (pieces.kind == QStringLiteral("2"))
        text += pieces.day + OrdinalEnding(pieces.day) + QStringLiteral(" day of the month");
    return text + QStringLiteral(" at ") + pieces.hour + QStringLiteral(":") + pieces.minute + QStringLiteral(":") +
           pieces.second;
}

int DecimalOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// With readers "A", "B", "a" and card "a", the result is 0, or 2 when lastMatch is set.
int FindReader(const QStringList& readers, const QString& card, bool lastMatch)
{
    int found = -1;
    for (int index = 0; index < readers.size(); ++index)
    {
        if (readers[index].compare(card, Qt::CaseInsensitive) != 0)
            continue;
        found = index;
        if (!lastMatch)
            break;
    }
    return found;
}

QStringList ReaderNames(const std::list<SReaderName>& readers)
{
    QStringList names;
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    for (const SReaderName& reader : readers)
        names.append(QString::fromStdString(std::string(reader.name, strnlen(reader.name, sizeof reader.name))));
    return names;
}
