/*
 * Maps one-byte codes to readable text. The table-driven functions use the code, or its low four
 * bits, as an index and fall back to a general text past the end of the table; controlType() tests
 * single bits instead, and manufacturerCode() switches over scattered values. The order of a table
 * is therefore its code assignment, so a new text belongs at the index of its code.
 */
#include "types/formatStrings.h"

#include <QCoreApplication>

namespace formatStrings {

// Free functions have no class tr(), so this one supplies it under a fixed context. The English
// text is the lookup key, so rewording a literal detaches it from an existing translation.
static QString tr(const char* text) { return QCoreApplication::translate("formatStrings", text); }

// N is deduced from the array, so a table can grow with no bound to update. With the six
// equipmentFaults texts, index 5 gives "Sensor fault" and 6 the fallback.
template <size_t N>
static QString pick(const char* const (&table)[N], int index, const char* fallback) {
    if (index >= 0 && size_t(index) < N) return tr(table[index]);
    return tr(fallback);
}

// The high four bits choose the group, the low four the text within it, and the decimal code leads
// the result. 0x12 is 18, group 1, entry 2: "18 - Vehicle unit related security breach attempt
// events: Tachograph card authentication failure".
QString eventFaultType(quint8 code) {
    static const char* const general[] = {"No further details", "Insertion of a non-valid card", "Card conflict",
        "Time overlap", "Driving without an appropriate card", "Card insertion while driving",
        "Last card session not correctly closed", "Over speeding", "Power supply interruption", "Motion data error"};
    static const char* const vuSecurity[] = {"No further details", "Motion sensor authentication failure",
        "Tachograph card authentication failure", "Unauthorised change of motion sensor",
        "Card data input integrity error", "Stored user data integrity error", "Internal data transfer error",
        "Unauthorised case opening", "Hardware sabotage"};
    static const char* const sensorSecurity[] = {"No further details", "Authentication failure",
        "Stored data integrity error", "Internal data transfer error", "Unauthorised case opening", "Hardware sabotage"};
    static const char* const equipmentFaults[] = {"No further details", "VU internal fault", "Printer fault",
        "Display fault", "Downloading fault", "Sensor fault"};
    static const char* const cardFaults[] = {"No further details"};

    const int low = code & 0x0F;
    QString text = QString("%1").arg(int(code)) + " - ";
    switch (code >> 4) {
    case 0: return text + tr("General events: ") + pick(general, low, "RFU");
    case 1: return text + tr("Vehicle unit related security breach attempt events: ") + pick(vuSecurity, low, "RFU");
    case 2: return text + tr("Sensor related security breach attempt events: ") + pick(sensorSecurity, low, "RFU");
    case 3: return text + tr("Recording equipment faults: ") + pick(equipmentFaults, low, "RFU");
    case 4: return text + tr("Card faults: ") + pick(cardFaults, low, "RFU");
    // Groups 5 to 7, and 8 to 15 in the default branch, have no entry texts, so the low four bits
    // show only through the leading number.
    case 5:
    case 6:
    case 7: return text + tr("RFU groups");
    default: return text + tr("Manufacturer specific");
    }
}

QString eventFaultRecordPurpose(quint8 code) {
    static const char* const purposes[] = {"one of the 10 most recent (or last) events or faults",
        "the longest event for one of the last 10 days of occurrence",
        "one of the 5 longest events over the last 365 days",
        "the last event for one of the last 10 days of occurrence",
        "the most serious event for one of the last 10 days of occurrence",
        "one of the 5 most serious events over the last 365 days",
        "the first event or fault having occurred after the last calibration", "an active/on-going event or fault"};
    // Tested before the table, since pick() would answer "RFU" for these codes too. That leaves
    // "RFU" for 0x08 to 0x7F.
    if (code >= 0x80) return tr("Manufacturer specific");
    return pick(purposes, code, "RFU");
}

QString nationNumeric(quint8 code) {
    static const char* const nations[] = {"No information available", "Austria", "Albania", "Andorra", "Armenia",
        "Azerbaijan", "Belgium", "Bulgaria", "Bosnia and Herzegovina", "Belarus", "Switzerland", "Cyprus",
        "Czech Republic", "Germany", "Denmark", "Spain", "Estonia", "France", "Finland", "Liechtenstein",
        "Faeroe Islands", "United Kingdom", "Georgia", "Greece", "Hungary", "Croatia", "Italy", "Ireland", "Iceland",
        "Kazakhstan", "Luxembourg", "Lithuania", "Latvia", "Malta", "Monaco", "Republic of Moldova", "Macedonia",
        "Norway", "Netherlands", "Portugal", "Poland", "Romania", "San Marino", "Russian Federation", "Sweden",
        "Slovakia", "Slovenia", "Turkmenistan", "Turkey", "Ukraine", "Vatican City", "Yugoslavia", "Montenegro",
        "Serbia", "Uzbekistan"};
    // A nation added to the table needs both this count and the bound in the default branch
    // raised; the build stops until the count matches.
    static_assert(sizeof(nations) / sizeof(nations[0]) == 0x37);
    // The three top codes lie far beyond the table and have their own texts. Code 13 gives
    // "Germany", and 0x37 gives "55 - Reserved for future use", as do the codes up to 0xFC with
    // their own numbers.
    switch (code) {
    case 0xFD: return tr("European Community");
    case 0xFE: return tr("Europe, but not EC and not registered");
    case 0xFF: return tr("outside of Europe, not registered");
    default:
        if (code < 0x37) return tr(nations[code]);
        return tr("%1 - Reserved for future use").arg(int(code));
    }
}

// The accented names need this source to be stored as UTF-8, because translate() decodes its
// source text that way. Index 17 is the last name; 18 gives "Unknown region 18".
QString regionNumeric(quint8 code) {
    static const char* const regions[] = {"No information available", "Andalucía", "Aragón", "Asturias", "Cantabria",
        "Cataluña", "Castilla-León", "Castilla-La-Mancha", "Valencia", "Extremadura", "Galicia", "Baleares",
        "Canarias", "La Rioja", "Madrid", "Murcia", "Navarra", "País Vasco"};
    if (code < sizeof(regions) / sizeof(regions[0])) return tr(regions[code]);
    return tr("Unknown region %1").arg(int(code));
}

// Codes from 8 up keep their number in the text, so 9 reads "RFU: 9".
QString equipmentType(quint8 code) {
    static const char* const types[] = {"Reserved", "Driver Card", "Workshop Card", "Control Card", "Company Card",
        "Manufacturing Card", "Vehicle Unit", "Motion Sensor"};
    if (code < sizeof(types) / sizeof(types[0])) return tr(types[code]);
    return tr("RFU: %1").arg(int(code));
}

QString calibrationPurpose(quint8 code) {
    static const char* const purposes[] = {"reserved value (should not appear)",
        "activation: recording of calibration parameters known, at the moment of the VU activation",
        "first installation: first calibration of the VU after its activation",
        "installation: first calibration of the VU in the current vehicle", "periodic inspection"};
    // Codes 5 to 255 share one fallback without the number, so the output cannot tell them apart.
    return pick(purposes, code, "(not specified)");
}

// The four high bits are independent flags, so several texts can follow one another, each with its
// own comma and space: 0x90 gives "card downloaded, display used, ". The low four bits are
// ignored, and with no high bit set the text is empty.
QString controlType(quint8 code) {
    QString text;
    if (code & 0x80) text += tr("card downloaded") + ", ";
    if (code & 0x40) text += tr("VU downloaded") + ", ";
    if (code & 0x20) text += tr("printing done") + ", ";
    if (code & 0x10) text += tr("display used") + ", ";
    return text;
}

// Code 0 holds the same text as the fallback, so 0 and 4 to 255 all show as "RFU".
QString specificConditionType(quint8 code) {
    static const char* const types[] = {"RFU", "Out of scope - Begin", "Out of scope - End", "Ferry/Train crossing"};
    return pick(types, code, "RFU");
}

// From 0 to 5, even codes are begins and odd ones ends; beyond that the number is shown, as in
// "(not specified: 6)".
QString entryTypeDailyWorkPeriod(quint8 code) {
    static const char* const types[] = {"Begin, related time = card insertion time or time of entry",
        "End, related time = card withdrawal time or time of entry",
        "Begin, related time manually entered (start time)",
        "End, related time manually entered (end of work period)", "Begin, related time assumed by VU",
        "End, related time assumed by VU "};
    if (code < sizeof(types) / sizeof(types[0])) return tr(types[code]);
    return tr("(not specified: %1)").arg(int(code));
}

// Only the wording around the names is translated; the names go in as given.
QString formerly(const QString& current, const QString& before) {
    return tr("%1 (formerly %2)").arg(current, before);
}

QString formerly(const QString& current, const QString& before, const QString& first) {
    return tr("%1  (formerly %2 and before that %3)").arg(current, before, first);
}

// The assigned codes are sparse, so a switch takes the place of a table. Codes with earlier names
// go through formerly(), 0x81 with two of them, and a code without a case is shown in decimal.
QString manufacturerCode(quint8 code) {
    // Manufacturer names are proper names and stay untranslated.
    switch (code) {
    case 0x00: return tr("No information available");
    case 0x01: return tr("Reserved value");
    case 0x10: return "Actia S.A.";
    case 0x12: return "Austria Card Plastikkarten und Ausweissysteme GmbH";
    case 0x13: return "Agencija za komercijalnu djelatnost d.o.o (AKD)";
    case 0x20: return "CETIS d.d.";
    case 0x21: return "certSIGN";
    case 0x22: return "RUE Cryptotech";
    case 0x30: return formerly("Sdu Identification B.V.", QString::fromUtf8("Enschedé/Sdu B.V."));
    case 0x32: return "EFKON AG.";
    case 0x38: return QString::fromUtf8("Fábrica Nacional de Moneda y Timbre");
    case 0x40: return "Giesecke & Devrient GmbH";
    case 0x43: return "Giesecke & Devrient GB Ltd.";
    case 0x44: return "Giesecke & Devrient sa/nv";
    case 0x48: return "Hungarian Banknote Printing Co. Ltd.";
    case 0x50: return "Imprimerie Nationale";
    case 0x51: return "Imprensa Nacional-Casa da Moeda, SA";
    case 0x52: return "InfoCamere S.C.p.A";
    case 0x81: return formerly("Morpho e-documents", "Sagem Orga", "ORGA Kartensysteme GmbH");
    case 0x82: return "ORGA Zelenograd ZAO";
    case 0x88: return formerly("Asseco Czech Republic a.s.", "PVT a.s.");
    case 0x89: return QString::fromUtf8("Polska Wytwórnia Papierów Wartosciowych S.A. - PWPW S.A.");
    case 0xA1: return formerly("Continental Automotive GmbH", "Siemens AG - Siemens VDO Automotive");
    case 0xA2: return "Stoneridge Electronics AB";
    case 0xA3: return formerly("Gemalto", "Schlumberger SEMA, Axalto");
    case 0xA4: return "3M Security Printing and Systems Ltd.";
    case 0xAB: return "T-Systems International GmbH";
    case 0xAC: return QString::fromUtf8("Trüb AG");
    case 0xAD: return QString::fromUtf8("Trüb Baltic AS");
    case 0xAE: return "TEMPEST a.s.";
    case 0xAF: return "Trueb - DEMAX PLC";
    case 0xD8: return "Union of Chambers and Commodity Exchanges of Turkey - TOBB";
    default: return tr("Unknown Manufacturer %1 or equipment not type approved").arg(int(code));
    }
}

}  // namespace formatStrings
