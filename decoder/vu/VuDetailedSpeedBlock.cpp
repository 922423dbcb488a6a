/*
 * Decodes one 64-byte minute of speeds and prints its begin time and speeds.
 */
#include "vu/VuDetailedSpeedBlock.h"

#include "frame/Reporter.h"

// Four bytes of time come first, then one byte per second, so 4 + 60 = 64.
VuDetailedSpeedBlock::VuDetailedSpeedBlock(const DataPointer& start)
    : DataType(start), speedBlockBeginDate(start), speedsPerSecond(start + 4, 60) {}

int VuDetailedSpeedBlock::size() const { return 64; }

QString VuDetailedSpeedBlock::className() const { return "VuDetailedSpeedBlock"; }

void VuDetailedSpeedBlock::printOn(Reporter& report) const {
    report.tagValuePair(tr("speedBlockBeginDate"), speedBlockBeginDate.toString());
    report.tagValuePair(tr("speedsPerSecond"), speedsPerSecond.toString());
}
