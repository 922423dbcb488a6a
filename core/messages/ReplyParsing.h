#pragma once
// The steps every text reply of the box shares: prefix check, the rest of the
// payload as text, and fields taken one by one at commas.
#include <string>

#include "base/CStringTokenizer.h"

// False when the payload does not start with the prefix; otherwise rest holds
// every byte after it (all of a payload shorter than the prefix).
bool TakeReplyRest(const std::string& prefix, const unsigned char* data, int length, std::string& rest);

// The rest of a reply split at commas, empty fields kept.
class CReplyFields
{
public:
    CReplyFields(const std::string& rest, const std::string& defaultText);
    std::string Text();
    int Int();
    bool Flag();
    double Real();
    // StringToInt of the field times the factor, less the offset, truncated toward zero.
    int Scaled(double factor, double offset = 0.0);
    void Skip();

private:
    CStringTokenizer mTokens;
};
