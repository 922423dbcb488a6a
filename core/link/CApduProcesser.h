#pragma once
// Turns an APDU script (a file, a list ended by ";" or one APDU) into
// upper-case hexadecimal APDU texts; expected-answer lines are kept apart.
#include <string>
#include <vector>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CApduProcesser
{
    ZOLVEX_DECLARE_ALLOC
public:
    enum { MAX_PIECE = 1024 };

    CApduProcesser();
    virtual ~CApduProcesser();

    // text must be writable: the list form cuts it at each ";".
    int Parse(char* text);
    int ParseFile(const char* path);
    int ParseList(char* text);
    int ParseApdu(const char* piece);
    int AddApduText(const char* piece);

    int GetApduCount();
    // Valid until the next call or the object's end; null out of range.
    char* GetApdu(int index);
    char* GetExpected(int index);
    void Dump();

private:
    std::vector<std::string> mApdus;
    std::vector<std::string> mExpected;
    char mExpectedText[1024] = {};
    char mApduText[MAX_PIECE + 1] = {};
};
