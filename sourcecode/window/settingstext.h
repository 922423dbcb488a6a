#pragma once
// The settings dialogs' texts and choices, kept free of widgets.
#include <QString>
#include <QStringList>

#include <list>

// Offered when no server is stored.
extern const char* const kDefaultServerHost;
extern const char* const kDefaultServerPort;
// The password field's mark for "unchanged".
extern const char* const kUnchangedPassword;

// The auto-export trigger cut into its pieces; a piece beyond the text is empty.
struct TriggerPieces
{
    QString hour;
    QString minute;
    QString second;
    QString kind;
    QString day;
};
TriggerPieces SplitTrigger(const QString& trigger);
// Two-digit time, then kind 0 with day 0, kind 1 with the weekday 1-7, or
// kind 2 with the day of the month; kind -1 gives the time alone.
QString MakeTrigger(int hour, int minute, int second, int kind, const QString& day);
// "Every day at 06:30:00" and the like; empty for an empty trigger.
QString TriggerToText(const QString& trigger);

// A decimal number; 0 for an empty text, no number, or one beyond an int.
int DecimalOrZero(const QString& text);

// The position of the reader named card, ignoring case: the first match or
// the last one; -1 when none matches.
int FindReader(const QStringList& readers, const QString& card, bool lastMatch);

struct SReaderName;
// The names of a reader list, in its order.
QStringList ReaderNames(const std::list<SReaderName>& readers);
