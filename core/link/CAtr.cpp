/*
 * Takes an answer-to-reset apart in Parse and answers later questions from the stored pieces.
 * Bytes are first turned to direct convention, then walked as a chain: T0 and each TD announce
 * which interface characters follow, and the historical and check characters come last. Interface
 * characters carry a present flag, so the getters can tell an absent one from a zero and
 * GetTransmissionParameter can fall back to a default. Rely on the getters only after a Parse that
 * gave ATR_OK, since a malformed answer can leave part of the fields filled.
 */
#include "link/CAtr.h"

#include <bitset>
#include <cstring>

ZOLVEX_DEFINE_ALLOC(CAtr)

namespace
{
// The four tables are indexed directly by the field cut from TA1 or TB1: sixteen entries for four
// bits, four for two, so no index can fall outside.
const unsigned kFi[16] = {0, 372, 558, 744, 1116, 1488, 1860, 0, 0, 512, 768, 1024, 1536, 2048, 0, 0};
const double kDi[16] = {0, 1, 2, 4, 8, 16, 0, 0, 0, 0, 1.0 / 2, 1.0 / 4, 1.0 / 8, 1.0 / 16, 1.0 / 32, 1.0 / 64};
const unsigned kIi[4] = {25, 50, 100, 0};
const unsigned long kMaxClock[16] = {0, 5000000, 6000000, 8000000, 12000000, 16000000, 20000000, 0,
                                     0, 5000000, 7500000, 10000000, 15000000, 20000000, 0, 0};

// An inverse-convention card read in direct convention: bits reversed and complemented.
unsigned char ToDirect(unsigned char byte)
{
    // Example: 0x03 is 00000011, reversed 11000000, complemented 00111111, which is 0x3F.
    unsigned char reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (byte & (1u << bit))
            reversed |= static_cast<unsigned char>(0x80u >> bit);
    return static_cast<unsigned char>(~reversed);
}
} // namespace

CAtr::CAtr(unsigned char* bytes, int count)
{
    // A negative count becomes 0, which Parse refuses. The result is not kept, so a caller who
    // needs it calls Parse directly.
    Parse(bytes, count < 0 ? 0u : static_cast<unsigned int>(count));
}

CAtr::~CAtr() = default;

int CAtr::Parse(unsigned char* source, unsigned int count)
{
    if (!source || count <= 1 || count > MAX_ATR_BYTES)
        return ATR_MALFORMED;
    unsigned char bytes[MAX_ATR_BYTES];
    const bool inverse = source[0] == 0x03;
    for (unsigned int i = 0; i < count; ++i)
        bytes[i] = inverse ? ToDirect(source[i]) : source[i];

    mTS = bytes[0];
    mT0 = bytes[1];
    mHistoricalCount = mT0 & 0x0F;
    // Cleared before the walk so that no character of an earlier answer still counts as present.
    mTCK = SCharacter();
    mGroupCount = 0;
    mLength = 0;
    for (auto& group : mInterface)
        for (auto& character : group)
            character = SCharacter();

    unsigned char announcing = mT0;
    // position is the index of the last byte consumed, here T0, so a read is ++position and must
    // stay below count.
    unsigned int position = 1;
    unsigned int group = 0;
    while (position < count)
    {
        // One bit per character: 0x90 has the high bits 1001, so TA and TD follow. Counting TD as
        // well lets this one check cover every read of the round.
        const unsigned int announced = std::bitset<4>(announcing >> 4).count();
        if (position + announced >= count)
            return ATR_MALFORMED;
        for (int which = INTERFACE_TA; which <= INTERFACE_TC; ++which)
            if (announcing & (0x10 << which))
                mInterface[group][which] = SCharacter{bytes[++position], true};
        if (!(announcing & 0x80))
            break;
        announcing = bytes[++position];
        mInterface[group][INTERFACE_TD] = SCharacter{announcing, true};
        // The check character follows once any protocol other than T=0 is named.
        if (announcing & 0x0F)
            mTCK.present = true;
        if (group == MAX_GROUPS - 1)
            return ATR_MALFORMED;
        ++group;
    }
    // The group reached has no TD, so the count is the TDs read plus one: 3B 90 11 00 gives two
    // groups, the second empty.
    mGroupCount = group + 1;

    // The last historical byte lies at position + mHistoricalCount, which must be a valid index.
    if (position + mHistoricalCount >= count)
        return ATR_MALFORMED;
    std::memcpy(mHistorical, bytes + position + 1, mHistoricalCount);
    position += mHistoricalCount;

    if (mTCK.present)
    {
        if (position + 1 >= count)
            return ATR_MALFORMED;
        mTCK.value = bytes[++position];
    }
    // The index of the last byte used, plus one; bytes beyond it are ignored.
    mLength = position + 1;
    return ATR_OK;
}

int CAtr::GetCodingConvention(int& convention)
{
    if (mTS == 0x3B)
        convention = 0;
    else if (mTS == 0x3F)
        convention = 1;
    else
        return ATR_MALFORMED;
    return ATR_OK;
}

int CAtr::GetLength(unsigned int& length)
{
    length = mLength;
    return ATR_OK;
}

int CAtr::GetProtocolCount(unsigned int& count)
{
    count = mGroupCount;
    return ATR_OK;
}

int CAtr::GetProtocolOfGroup(unsigned int n, int& protocol)
{
    if (n < 2 || n > mGroupCount)
        return ATR_NOT_PRESENT;
    const SCharacter& td = mInterface[n - 2][INTERFACE_TD];
    protocol = td.present ? (td.value & 0x0F) : 0;
    return ATR_OK;
}

int CAtr::GetInterfaceCharacter(unsigned int n, int which, unsigned char& value)
{
    if (n < 1 || n > mGroupCount || which < INTERFACE_TA || which > INTERFACE_TD)
        return ATR_NOT_PRESENT;
    const SCharacter& character = mInterface[n - 1][which];
    if (!character.present)
        return ATR_NOT_PRESENT;
    value = character.value;
    return ATR_OK;
}

int CAtr::GetCharacterValue(ECharacter name, unsigned char& value)
{
    const SCharacter& ta1 = mInterface[0][INTERFACE_TA];
    const SCharacter& tb1 = mInterface[0][INTERFACE_TB];
    const SCharacter& tc1 = mInterface[0][INTERFACE_TC];
    const SCharacter& tb2 = mInterface[1][INTERFACE_TB];
    switch (name)
    {
    case CHARACTER_FI:
        if (!ta1.present)
            return ATR_NOT_PRESENT;
        value = ta1.value >> 4;
        return ATR_OK;
    case CHARACTER_DI:
        if (!ta1.present)
            return ATR_NOT_PRESENT;
        value = ta1.value & 0x0F;
        return ATR_OK;
    case CHARACTER_II:
        if (!tb1.present)
            return ATR_NOT_PRESENT;
        // Bits 6 and 5 of TB1; its low five bits are PI1. So 0x25 gives II 1 and PI1 5.
        value = (tb1.value >> 5) & 0x03;
        return ATR_OK;
    case CHARACTER_PI1:
        if (!tb1.present)
            return ATR_NOT_PRESENT;
        value = tb1.value & 0x1F;
        return ATR_OK;
    case CHARACTER_N:
        if (!tc1.present)
            return ATR_NOT_PRESENT;
        value = tc1.value;
        return ATR_OK;
    case CHARACTER_PI2:
        if (!tb2.present)
            return ATR_NOT_PRESENT;
        value = tb2.value;
        return ATR_OK;
    }
    return ATR_NOT_PRESENT;
}

// Succeeds for every listed name, because an absent character is replaced by a default. TA1 0x95
// gives FI 9, so F is 512, and DI 5, so D is 16; without TA1, F is 372 and D is 1, the table
// entries at index 1.
int CAtr::GetTransmissionParameter(EParameter name, double& value)
{
    unsigned char character = 0;
    switch (name)
    {
    case PARAMETER_F:
        value = GetCharacterValue(CHARACTER_FI, character) == ATR_OK ? kFi[character] : 372;
        return ATR_OK;
    case PARAMETER_D:
        value = GetCharacterValue(CHARACTER_DI, character) == ATR_OK ? kDi[character] : 1;
        return ATR_OK;
    case PARAMETER_I:
        value = GetCharacterValue(CHARACTER_II, character) == ATR_OK ? kIi[character] : 50;
        return ATR_OK;
    case PARAMETER_P:
        // Tried in this order so that PI2 wins when both are present; a call that fails leaves
        // character as it was.
        if (GetCharacterValue(CHARACTER_PI2, character) == ATR_OK || GetCharacterValue(CHARACTER_PI1, character) == ATR_OK)
            value = character;
        else
            value = 5;
        return ATR_OK;
    case PARAMETER_N:
        value = GetCharacterValue(CHARACTER_N, character) == ATR_OK ? character : 0;
        return ATR_OK;
    }
    return ATR_NOT_PRESENT;
}

int CAtr::GetHistoricalCharacters(unsigned char* historical, unsigned int& count)
{
    if (mHistoricalCount == 0 || !historical)
        return ATR_NOT_PRESENT;
    std::memcpy(historical, mHistorical, mHistoricalCount);
    count = mHistoricalCount;
    return ATR_OK;
}

int CAtr::GetBytes(unsigned char* bytes, unsigned int& length)
{
    if (!bytes)
        return ATR_NOT_PRESENT;
    unsigned int out = 0;
    bytes[out++] = mTS;
    bytes[out++] = mT0;
    // Rebuilt from the parsed pieces, group by group in the order TA, TB, TC, TD, so an answer
    // read as inverse comes out in direct convention.
    for (unsigned int group = 0; group < mGroupCount && group < MAX_GROUPS; ++group)
        for (const SCharacter& character : mInterface[group])
            if (character.present && out < MAX_ATR_BYTES)
                bytes[out++] = character.value;
    for (unsigned int i = 0; i < mHistoricalCount && out < MAX_ATR_BYTES; ++i)
        bytes[out++] = mHistorical[i];
    if (mTCK.present && out < MAX_ATR_BYTES)
        bytes[out++] = mTCK.value;
    length = out;
    return ATR_OK;
}

int CAtr::GetCheckCharacter(unsigned char& value)
{
    if (!mTCK.present)
        return ATR_NOT_PRESENT;
    value = mTCK.value;
    return ATR_OK;
}

int CAtr::GetMaxClock(unsigned long& hertz)
{
    unsigned char fi = 0;
    hertz = GetCharacterValue(CHARACTER_FI, fi) == ATR_OK ? kMaxClock[fi] : 5000000;
    return ATR_OK;
}
