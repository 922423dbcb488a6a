/*
 * Reads four 18-byte card numbers and prints them in one of two ways. RawCardSlots writes each as
 * a block in stored order, while CardSlots pairs begin and end per slot through writeSlot().
 */
#include "vu/CardSlots.h"

#include "frame/Reporter.h"

// Both begin cards come before both end cards, so the two numbers of one slot lie 36 bytes apart.
RawCardSlots::RawCardSlots(const DataPointer& start)
    : DataType(start),
      cardNumberDriverSlotBegin(start),
      cardNumberCoDriverSlotBegin(start + 18),
      cardNumberDriverSlotEnd(start + 36),
      cardNumberCoDriverSlotEnd(start + 54) {}

int RawCardSlots::size() const { return 72; }

QString RawCardSlots::className() const { return "RawCardSlots"; }

void RawCardSlots::printOn(Reporter& report) const {
    report.writeBlock(cardNumberDriverSlotBegin, tr("cardNumberDriverSlotBegin"));
    report.writeBlock(cardNumberCoDriverSlotBegin, tr("cardNumberCoDriverSlotBegin"));
    report.writeBlock(cardNumberDriverSlotEnd, tr("cardNumberDriverSlotEnd"));
    report.writeBlock(cardNumberCoDriverSlotEnd, tr("cardNumberCoDriverSlotEnd"));
}

namespace {

void writeSlot(Reporter& report, const FullCardNumber& begin, const FullCardNumber& end, const char* beginTag,
               const char* endTag, const char* sameTag) {
    auto line = [&report](const FullCardNumber& card, const char* tag) {
        // The tags arrive as untranslated literals marked with QT_TRANSLATE_NOOP, so the lookup
        // happens here.
        if (!card.isDefaultValue()) report.tagValuePair(QCoreApplication::translate("CardSlots", tag), card.toString());
    };
    // After a change an empty side is skipped on its own: a card inserted during the event gives
    // just the end line. Two equal empty entries give no line.
    if (begin != end) {
        line(begin, beginTag);
        line(end, endTag);
    } else {
        line(begin, sameTag);
    }
}

}  // namespace

void CardSlots::printOn(Reporter& report) const {
    writeSlot(report, cardNumberDriverSlotBegin, cardNumberDriverSlotEnd, QT_TRANSLATE_NOOP("CardSlots", "cardNumberDriverSlotBegin"),
              QT_TRANSLATE_NOOP("CardSlots", "cardNumberDriverSlotEnd"), QT_TRANSLATE_NOOP("CardSlots", "cardNumberDriverSlot"));
    writeSlot(report, cardNumberCoDriverSlotBegin, cardNumberCoDriverSlotEnd,
              QT_TRANSLATE_NOOP("CardSlots", "cardNumberCoDriverSlotBegin"),
              QT_TRANSLATE_NOOP("CardSlots", "cardNumberCoDriverSlotEnd"),
              QT_TRANSLATE_NOOP("CardSlots", "cardNumberCoDriverSlot"));
}
