/*
 * Turns a file or byte array into a list of top-level blocks and writes that list as a report.
 * Both constructors fill data first and then call split(), which asks the factory for a block,
 * keeps it and moves on by the size it reports. The title is worked out later from blocks found by
 * class.
 */
#include "file/ESMFile.h"

#include "card/CardDriverActivity.h"
#include "card/Identification.h"
#include "file/TopLevelBlockFactory.h"
#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/DateTexts.h"
#include "vu/VuOverview.h"

ESMFile::ESMFile(const QString& fileName) : data(readFile(fileName)) { split(); }

ESMFile::ESMFile(const QByteArray& bytes) : data(bytes) { split(); }

void ESMFile::split() {
    DataPointer p(data, 0);
    while (p.bytesLeft() > 0) {
        QSharedPointer<TopLevelBlock> block = topLevelBlockFactory(p);
        // Null means too few bytes are left for a header; the remainder is left out and the blocks
        // found so far stay.
        if (!block) break;
        blocks.append(block);
        const int size = block->size();
        // A block without bytes would never let the loop end.
        if (size <= 0) break;
        // A size beyond the end makes bytesLeft() negative, which ends the loop: 300 bytes left
        // and a size of 500 give -200.
        p += size;
    }
}

QString ESMFile::suggestTitle() const {
    QString text = "Esm data";
    QString dates;
    if (QSharedPointer<VuOverview> overview = findFirstBlock<VuOverview>(blocks)) {
        text = overview->vehicleRegistrationIdentification.vehicleRegistrationNumber;
        dates = textDate(overview->currentDateTime.dateTime.date());
    }
    // Replaces the name but leaves the dates alone.
    if (QSharedPointer<Identification> identification = findFirstBlock<Identification>(blocks))
        text = identification->cardHolderName.toString();
    if (QSharedPointer<CardDriverActivity> activity = findFirstBlock<CardDriverActivity>(blocks)) {
        const auto& days = activity->cardActivityDailyRecords;
        // One day is no range, so dates keeps its earlier value.
        if (days.numberOfBlocks() > 1) {
            dates = tr("%1 to %2").arg(textDate(days[0].activityRecordDate.dateTime.date()),
                                       textDate(days[days.numberOfBlocks() - 1].activityRecordDate.dateTime.date()));
        }
    }
    return dates.isEmpty() ? text : text + " " + dates;
}

Reporter& operator<<(Reporter& report, const ESMFile& file) {
    // The empty tag makes writeBlock fall back on the block's own title() as heading.
    for (const QSharedPointer<TopLevelBlock>& block : file.blocks) report.writeBlock(*block, QString());
    report.setTitle(file.suggestTitle());
    return report;
}
