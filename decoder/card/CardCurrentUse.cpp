/*
 * Reads when the current session was opened and in which vehicle, then reports both. The time
 * takes the 4 bytes from offset 5, so the registration starts at 9.
 */
#include "card/CardCurrentUse.h"

#include "frame/Reporter.h"

CardCurrentUse::CardCurrentUse(const DataPointer& start)
    : CardBlock(start), sessionOpenTime(start + 5), sessionOpenVehicle(start + 9) {}

QString CardCurrentUse::className() const { return "CardCurrentUse"; }

QString CardCurrentUse::title() const { return tr("Current Usage"); }

void CardCurrentUse::printOn(Reporter& report) const {
    report.tagValuePair(tr("sessionOpenTime"), sessionOpenTime.toString());
    report.writeBlock(sessionOpenVehicle, tr("sessionOpenVehicle"));
}
