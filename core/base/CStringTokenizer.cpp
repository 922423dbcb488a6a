/*
 * Splits the text once, in the constructor; later calls only move mCursor or read mTokens by
 * index.
 */
#include "base/CStringTokenizer.h"

ZOLVEX_DEFINE_ALLOC(CStringTokenizer)

CStringTokenizer::CStringTokenizer(std::string text, char delimiter, std::string defaultValue)
    : mDefaultValue(std::move(defaultValue)), mTokenCount(0), mCursor(0)
{
    // With ';' the text "a;;b" gives "a", "" and "b". An empty text gives one empty token, and a
    // trailing delimiter adds one.
    std::string::size_type position = 0;
    for (;;)
    {
        std::string::size_type found = text.find(delimiter, position);
        if (found == std::string::npos)
        {
            mTokens.push_back(text.substr(position));
            break;
        }
        mTokens.push_back(text.substr(position, found - position));
        position = found + 1;
    }
    mTokenCount = static_cast<int>(mTokens.size());
}

CStringTokenizer::~CStringTokenizer() = default;

std::string CStringTokenizer::NextToken()
{
    // At the end the cursor stays put, so further calls keep returning the default until Reset.
    if (mCursor >= mTokenCount)
        return mDefaultValue;
    return mTokens[mCursor++];
}

bool CStringTokenizer::HasMoreTokens() const
{
    return mCursor < mTokenCount;
}

std::string CStringTokenizer::GetToken(int index) const
{
    if (index < 0 || index >= mTokenCount)
        return mDefaultValue;
    return mTokens[index];
}

int CStringTokenizer::GetTokenCount() const
{
    return mTokenCount;
}

void CStringTokenizer::Reset()
{
    mCursor = 0;
}
