/*
 * Checks a text reply's prefix, copies what follows it, and hands that text to CReplyFields, whose
 * calls each consume the next field, so they must follow the reply's field order.
 */
#include "messages/ReplyParsing.h"

#include "messages/BoxReplies.h"
#include "messages/CMessage.h"
#include "messages/MessageScaling.h"
#include "base/StringHelpers.h"

bool TakeReplyRest(const std::string& prefix, const unsigned char* data, int length, std::string& rest)
{
    int start = CMessage::CheckPrefix(prefix, data, length);
    if (start < 0)
        return false;
    if (length > start)
        rest.assign(reinterpret_cast<const char*>(data) + start, static_cast<size_t>(length - start));
    else
        rest.clear();
    return true;
}

CReplyFields::CReplyFields(const std::string& rest, const std::string& defaultText) : mTokens(rest, ',', defaultText)
{
}

std::string CReplyFields::Text() { return mTokens.NextToken(); }
int CReplyFields::Int() { return StringToInt(mTokens.NextToken()); }
bool CReplyFields::Flag() { return Int() != 0; }
double CReplyFields::Real() { return StringToDouble(mTokens.NextToken()); }
// Parsed as an integer before scaling: a field of 251 with factor 0.5 and offset 40 gives 85.5,
// returned as 85.
int CReplyFields::Scaled(double factor, double offset) { return TruncateToInt(Int() * factor - offset); }
void CReplyFields::Skip() { mTokens.NextToken(); }
