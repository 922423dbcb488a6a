/*
 * Looks up one-byte codes and compares the complete English text, including separators and
 * trailing blanks. The functions share no state, so the order of the checks doesn't matter. Sample
 * codes sit mostly on either side of a range limit, where an off-by-one in a table or comparison
 * would show, and a final sweep over the 256 byte values makes sure that none falls through
 * without a text.
 */
#include <gtest/gtest.h>

#include "types/formatStrings.h"

using namespace formatStrings;

TEST(FormatStrings, EventFaultTypeJoinsCodeGroupAndItem) {
    // The upper four bits choose the group and the lower four the item, with the whole code
    // printed in decimal: 0x18 is group 1, item 8, shown as 24. An unlisted item keeps its group
    // name (0x0A), while a reserved group such as 0x55 has no item part.
    EXPECT_EQ(eventFaultType(0x00), "0 - General events: No further details");
    EXPECT_EQ(eventFaultType(0x05), "5 - General events: Card insertion while driving");
    EXPECT_EQ(eventFaultType(0x0A), "10 - General events: RFU");
    EXPECT_EQ(eventFaultType(0x18), "24 - Vehicle unit related security breach attempt events: Hardware sabotage");
    EXPECT_EQ(eventFaultType(0x21), "33 - Sensor related security breach attempt events: Authentication failure");
    EXPECT_EQ(eventFaultType(0x35), "53 - Recording equipment faults: Sensor fault");
    EXPECT_EQ(eventFaultType(0x36), "54 - Recording equipment faults: RFU");
    EXPECT_EQ(eventFaultType(0x41), "65 - Card faults: RFU");
    EXPECT_EQ(eventFaultType(0x55), "85 - RFU groups");
    EXPECT_EQ(eventFaultType(0xFF), "255 - Manufacturer specific");
}

TEST(FormatStrings, RangesAndFallbacks) {
    // The codes come in pairs around the limits: 0x07 is the last listed purpose, 0x08 to 0x7F are
    // reserved, and from 0x80 on the manufacturer's range begins.
    EXPECT_EQ(eventFaultRecordPurpose(0x07), "an active/on-going event or fault");
    EXPECT_EQ(eventFaultRecordPurpose(0x08), "RFU");
    EXPECT_EQ(eventFaultRecordPurpose(0x7F), "RFU");
    EXPECT_EQ(eventFaultRecordPurpose(0x80), "Manufacturer specific");
    EXPECT_EQ(eventFaultRecordPurpose(0xFF), "Manufacturer specific");
    EXPECT_EQ(nationNumeric(0x01), "Austria");
    EXPECT_EQ(nationNumeric(0x0D), "Germany");
    EXPECT_EQ(nationNumeric(0x36), "Uzbekistan");
    // Fallbacks with a number print it in decimal, so 0x37 appears as 55 and 0x12 below as 18.
    EXPECT_EQ(nationNumeric(0x37), "55 - Reserved for future use");
    EXPECT_EQ(nationNumeric(0xFC), "252 - Reserved for future use");
    EXPECT_EQ(nationNumeric(0xFD), "European Community");
    EXPECT_EQ(nationNumeric(0xFF), "outside of Europe, not registered");
    EXPECT_EQ(regionNumeric(0x11), QString::fromUtf8("País Vasco"));
    EXPECT_EQ(regionNumeric(0x12), "Unknown region 18");
    EXPECT_EQ(equipmentType(0x07), "Motion Sensor");
    EXPECT_EQ(equipmentType(0x08), "RFU: 8");
    EXPECT_EQ(calibrationPurpose(0x04), "periodic inspection");
    EXPECT_EQ(calibrationPurpose(0x05), "(not specified)");
    EXPECT_EQ(specificConditionType(0x03), "Ferry/Train crossing");
    EXPECT_EQ(specificConditionType(0x04), "RFU");
    // The blank at the end belongs to the text.
    EXPECT_EQ(entryTypeDailyWorkPeriod(0x05), "End, related time assumed by VU ");
    EXPECT_EQ(entryTypeDailyWorkPeriod(0x06), "(not specified: 6)");
}

TEST(FormatStrings, ControlTypeListsSetBitsWithTrailingSeparators) {
    // The low four bits are ignored. The upper ones are listed from the highest down, each
    // followed by a comma and a blank, even the last.
    EXPECT_EQ(controlType(0x0F), "");
    EXPECT_EQ(controlType(0xC0), "card downloaded, VU downloaded, ");
    EXPECT_EQ(controlType(0xF0), "card downloaded, VU downloaded, printing done, display used, ");
}

TEST(FormatStrings, Manufacturers) {
    EXPECT_EQ(manufacturerCode(0x11), "Unknown Manufacturer 17 or equipment not type approved");
    EXPECT_EQ(manufacturerCode(0x81),
              "Morpho e-documents  (formerly Sagem Orga and before that ORGA Kartensysteme GmbH)");
    EXPECT_EQ(manufacturerCode(0xA1), "Continental Automotive GmbH (formerly Siemens AG - Siemens VDO Automotive)");
    EXPECT_EQ(manufacturerCode(0xAC), QString::fromUtf8("Trüb AG"));
    EXPECT_EQ(manufacturerCode(0x00), "No information available");
}

TEST(FormatStrings, EveryByteValueHasAText) {
    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        const quint8 c = quint8(code);
        SCOPED_TRACE(code);
        EXPECT_FALSE(eventFaultType(c).isEmpty());
        EXPECT_FALSE(eventFaultRecordPurpose(c).isEmpty());
        EXPECT_FALSE(nationNumeric(c).isEmpty());
        EXPECT_FALSE(regionNumeric(c).isEmpty());
        EXPECT_FALSE(equipmentType(c).isEmpty());
        EXPECT_FALSE(calibrationPurpose(c).isEmpty());
        // The one function that may return an empty text, and exactly when no upper bit is set:
        // 0x0F is empty, 0x10 is not.
        EXPECT_EQ(controlType(c).isEmpty(), (c & 0xF0) == 0);
        EXPECT_FALSE(specificConditionType(c).isEmpty());
        EXPECT_FALSE(entryTypeDailyWorkPeriod(c).isEmpty());
        EXPECT_FALSE(manufacturerCode(c).isEmpty());
    }
}
