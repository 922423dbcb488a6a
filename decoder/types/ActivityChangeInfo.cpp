/*
 * Decodes two-byte activity words and turns them into the texts, colours and bar heights of the
 * report. The constructor splits the bits, but a word does not know how long it lasts.
 * assignDurations works that out from the following word and passes it to setDuration, which may
 * also change the display type. Names, colours and heights all come from the table through kindOf,
 * so setDuration has to run before they are read.
 */
#include "types/ActivityChangeInfo.h"

#include <QCoreApplication>

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

namespace {

struct DisplayKind {
    const char* name;
    const char* colour;
    float heightFactor;
};

// Indexed by displayType, so the order is fixed. Entries 0 to 3 match the two-bit activity of the
// word; 4 and 5 are set only by setDuration. The translation context must equal the one the class
// declares, or activityName finds no translation.
const DisplayKind displayKinds[] = {
    {QT_TRANSLATE_NOOP("activityChangeInfo", "break/rest"), "red", 0.3f},
    {QT_TRANSLATE_NOOP("activityChangeInfo", "availability"), "black", 0.15f},
    {QT_TRANSLATE_NOOP("activityChangeInfo", "work"), "yellow", 0.7f},
    {QT_TRANSLATE_NOOP("activityChangeInfo", "driving"), "green", 1.0f},
    {QT_TRANSLATE_NOOP("activityChangeInfo", "unknown"), "purple", 0.2f},
    {QT_TRANSLATE_NOOP("activityChangeInfo", "short break"), "orange", 0.4f},
};
const DisplayKind otherKind = {QT_TRANSLATE_NOOP("activityChangeInfo", "unknown activity"), "blue", 0.5f};

const DisplayKind& kindOf(int displayType) {
    if (displayType >= 0 && displayType < int(std::size(displayKinds))) return displayKinds[displayType];
    return otherKind;
}

}  // namespace

QString timeText(int minutes) {
    if (minutes < 0)
        return QString("%1:%2").arg(minutes / 60, 1, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
    // Written by hand: this runs for every word in every report line and graph.
    char text[16];
    // Digits are filled in from the end of the buffer backwards. The loop runs at least once, so 5
    // gives "0:05", and 1500 gives "25:00". The longest int needs 11 characters.
    int at = int(sizeof text);
    const int rest = minutes % 60;
    text[--at] = char('0' + rest % 10);
    text[--at] = char('0' + rest / 10);
    text[--at] = ':';
    int hours = minutes / 60;
    do {
        text[--at] = char('0' + hours % 10);
        hours /= 10;
    } while (hours != 0);
    return QString::fromLatin1(text + at, int(sizeof text) - at);
}

// From the top: one bit each for slot, driving status and card status, two for activity, eleven
// for the minute. 0x1A1C gives 0, 0, 0, activity 3 (driving) and minute 540, which is 9:00. The
// minute is not checked against 1440, though eleven bits reach 2047.
ActivityChangeInfo::ActivityChangeInfo(const DataPointer& start) : DataType(start) {
    const int word = readBigEndianInt2(start);
    slot = (word >> 15) & 1;
    drivingStatus = (word >> 14) & 1;
    cardStatus = (word >> 13) & 1;
    activity = (word >> 11) & 3;
    minute = word & 0x7FF;
    displayType = activity;
}

int ActivityChangeInfo::size() const { return 2; }

QString ActivityChangeInfo::className() const { return "ActivityChangeInfo"; }

QString ActivityChangeInfo::title() const { return tr("%1 for %2 h").arg(activityName(), timeText(duration)); }

QString ActivityChangeInfo::toString() const { return activityName() + ", " + timeRange() + ": " + slotStatus(); }

void ActivityChangeInfo::printOn(Reporter& report) const {
    report.tagValuePair(tr("activity"), activityName());
    report.tagValuePair(tr("time"), timeRange());
    report.tagValuePair(tr("slot status"), slotStatus());
    report.tagValuePair(tr("Raw data"), QString("s=%1, c=%2, p=%3, a=%4, t=%5")
                                            .arg(slot)
                                            .arg(drivingStatus)
                                            .arg(cardStatus)
                                            .arg(activity)
                                            .arg(minute));
}

bool ActivityChangeInfo::isDefaultValue() const { return false; }

void ActivityChangeInfo::setDuration(int minutes, bool vu) {
    // Both texts depend on the values set here, so stored copies must go.
    cachedTimeRange.clear();
    cachedSlotStatus.clear();
    duration = minutes;
    fromVu = vu;
    // A rest of 14 minutes becomes a short break, one of 15 stays a rest. The unknown case comes
    // second so that it wins when both apply.
    if (activity == 0 && minutes < 15) displayType = 5;
    // A card absent with nothing entered afterwards: what happened is unknown.
    if (!fromVu && cardStatus == 1 && drivingStatus == 0) displayType = 4;
}

double ActivityChangeInfo::heightFactor() const { return kindOf(displayType).heightFactor; }

QString ActivityChangeInfo::activityName() const { return tr(kindOf(displayType).name); }

QString ActivityChangeInfo::colour() const { return kindOf(displayType).colour; }

QString ActivityChangeInfo::timeRange() const {
    // A null string means "not built yet"; setDuration brings that state back by clearing.
    if (cachedTimeRange.isNull())
        cachedTimeRange = tr("from %1 to %2 (%3 h)").arg(timeText(minute), timeText(minute + duration), timeText(duration));
    return cachedTimeRange;
}

QString ActivityChangeInfo::slotStatus() const {
    if (cachedSlotStatus.isNull()) {
        const QString card = cardStatus == 1 ? tr("Card not inserted or withdrawn") : tr("Card inserted");
        const QString place = slot == 1 ? tr("co-driver slot") : tr("driver slot");
        QString crew;
        // With no card, the driving status bit of card data changes meaning: it tells whether the
        // activity was entered by hand, not whether there was a crew.
        if (!fromVu && cardStatus == 1)
            crew = drivingStatus == 1 ? tr("following activity manually entered") : tr("following activity unknown");
        else
            crew = drivingStatus == 1 ? tr("crew") : tr("single");
        cachedSlotStatus = card + ", " + place + ", " + crew;
    }
    return cachedSlotStatus;
}

// Words at minutes 0, 480 and 600 last 480, 120 and 840 minutes, the last one up to 1440. Within a
// day the words must be in time order, since a smaller non-zero minute coming next would make the
// duration negative.
void assignDurations(Subblocks<ActivityChangeInfo>& list, bool fromVu) {
    QVector<ActivityChangeInfo>& words = list.records;
    const int count = int(words.size());
    for (int i = 0; i < count; ++i) {
        const bool endsDay = i + 1 == count || words[i + 1].minute == 0;
        const int end = endsDay ? 1440 : words[i + 1].minute;
        words[i].setDuration(end - words[i].minute, fromVu);
    }
}
