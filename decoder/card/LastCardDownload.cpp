/*
 * Reads a single time from offset 5 of a card block and reports it as the card's last download.
 */
#include "card/LastCardDownload.h"

#include "frame/Reporter.h"

LastCardDownload::LastCardDownload(const DataPointer& start) : CardBlock(start), lastCardDownload(start + 5) {}

QString LastCardDownload::className() const { return "LastCardDownload"; }

QString LastCardDownload::title() const { return tr("Card Download"); }

void LastCardDownload::printOn(Reporter& report) const {
    report.tagValuePair(tr("lastCardDownload"), lastCardDownload.toString());
}
