#pragma once
// Splits a text at one delimiter; empty pieces count, and a default text
// stands in for pieces that are not there.
#include <string>
#include <vector>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CStringTokenizer
{
    ZOLVEX_DECLARE_ALLOC
public:
    CStringTokenizer(std::string text, char delimiter, std::string defaultValue);
    ~CStringTokenizer();

    std::string NextToken();
    bool HasMoreTokens() const;
    std::string GetToken(int index) const;
    int GetTokenCount() const;
    void Reset();

private:
    std::vector<std::string> mTokens;
    std::string mDefaultValue;
    int mTokenCount;
    int mCursor;
};
