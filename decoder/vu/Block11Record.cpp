/*
 * Reads a fixed 58-byte record field by field and prints it in stored order.
 */
#include "vu/Block11Record.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"

// The parts adjoin: 18 bytes of card number, 8 of time span, 2 of seconds and 30 of raw payload
// make 58.
Block11Record::Block11Record(const DataPointer& start)
    : DataType(start),
      cardNumber(start),
      time(start + 18),
      sometimesDuration(readBigEndianInt2(start + 26)),
      payloadData(start + 28, 30) {}

int Block11Record::size() const { return 58; }

QString Block11Record::className() const { return "Block11Record"; }

void Block11Record::printOn(Reporter& report) const {
    report.writeBlock(cardNumber, tr("cardNumber"));
    report.tagValuePair(tr("time"), time.toString());
    report.tagValuePair(tr("sometimesDuration"), QString("%1 s").arg(sometimesDuration));
    report.tagValuePair(tr("payloadData"), payloadData.toString());
}
