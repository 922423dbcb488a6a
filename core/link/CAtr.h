#pragma once
// Decodes a smart card's answer-to-reset by ISO/IEC 7816-3.
#include "platform/ZolvexExport.h"

class ZOLVEX_API CAtr
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Result codes of every operation.
    enum { ATR_OK = 0, ATR_NOT_PRESENT = 1, ATR_MALFORMED = 2 };
    enum { MAX_ATR_BYTES = 33, MAX_GROUPS = 7, MAX_HISTORICAL = 15 };
    enum EInterface { INTERFACE_TA = 0, INTERFACE_TB = 1, INTERFACE_TC = 2, INTERFACE_TD = 3 };
    enum ECharacter { CHARACTER_FI, CHARACTER_DI, CHARACTER_II, CHARACTER_PI1, CHARACTER_N, CHARACTER_PI2 };
    enum EParameter { PARAMETER_F, PARAMETER_D, PARAMETER_I, PARAMETER_P, PARAMETER_N };

    CAtr(unsigned char* bytes, int count);
    virtual ~CAtr();

    int Parse(unsigned char* bytes, unsigned int count);
    // 0 direct, 1 inverse.
    int GetCodingConvention(int& convention);
    int GetLength(unsigned int& length);
    int GetProtocolCount(unsigned int& count);
    // For n from 2 to the group count: the protocol that TD of group n - 2 names.
    int GetProtocolOfGroup(unsigned int n, int& protocol);
    // For n from 1 to the group count: TA, TB, TC or TD of group n - 1.
    int GetInterfaceCharacter(unsigned int n, int which, unsigned char& value);
    int GetCharacterValue(ECharacter name, unsigned char& value);
    int GetTransmissionParameter(EParameter name, double& value);
    // historical: room for 15 bytes.
    int GetHistoricalCharacters(unsigned char* historical, unsigned int& count);
    // bytes: room for 33 bytes.
    int GetBytes(unsigned char* bytes, unsigned int& length);
    int GetCheckCharacter(unsigned char& value);
    int GetMaxClock(unsigned long& hertz);

private:
    struct SCharacter
    {
        unsigned char value = 0;
        bool present = false;
    };

    unsigned int mLength = 0;
    unsigned char mTS = 0;
    unsigned char mT0 = 0;
    SCharacter mInterface[MAX_GROUPS][4];
    SCharacter mTCK;
    unsigned int mGroupCount = 0;
    unsigned char mHistorical[MAX_HISTORICAL] = {};
    unsigned int mHistoricalCount = 0;
};
