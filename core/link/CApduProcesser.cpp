/*
 * Sorts the text of an APDU script into two ordered lists, APDUs and expected answers, which are
 * then read back by index. Parse picks the file, list or single form; a file is broken into lines,
 * a line into pieces, and each piece ends in AddApduText, which alone fills the lists. Letter case
 * is settled only on reading, when GetApdu and GetExpected copy into the object's two buffers.
 */
#include "link/CApduProcesser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/CLogger.h"
#include "platform/Files.h"

ZOLVEX_DEFINE_ALLOC(CApduProcesser)

namespace
{
const char kExpectedMark[] = "# exp: ";

// Copies text upper-cased into a buffer of the given size, cut to fit.
char* CopyUpper(char* buffer, std::size_t size, const std::string& text)
{
    // One place is held back for the terminator, so size must be at least 1.
    const std::size_t count = std::min(text.size(), size - 1);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    buffer[count] = '\0';
    return buffer;
}
} // namespace

CApduProcesser::CApduProcesser() = default;
CApduProcesser::~CApduProcesser() = default;

int CApduProcesser::Parse(char* text)
{
    mApdus.clear();
    if (!text)
        return 0;
    // A script file: an absolute path, or a drive-letter form "X:...".
    if (text[0] == '/' || (text[0] != '\0' && text[1] == ':'))
        return ParseFile(text);
    if (std::strchr(text, ';'))
        return ParseList(text);
    return ParseApdu(text);
}

int CApduProcesser::ParseFile(const char* path)
{
    std::string content;
    if (!path || !ReadWholeFile(path, content))
        return 0;
    int result = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < content.size(); ++i)
    {
        // A CR LF pair yields an empty line between its two marks; that line adds no APDU.
        if (content[i] != '\r' && content[i] != '\n')
            continue;
        // ParseList cuts its text in place, so it gets a copy of the line.
        std::string line = content.substr(start, i - start);
        result = ParseList(line.data());
        start = i + 1;
    }
    return result;
}

int CApduProcesser::ParseList(char* text)
{
    if (!text)
        return 0;
    bool anySucceeded = false;
    int result = 0;
    for (char* piece = text;;)
    {
        char* end = std::strchr(piece, ';');
        if (!end)
            break;
        *end = '\0';
        result = ParseApdu(piece);
        if (!result)
            break;
        anySucceeded = true;
        piece = end + 1;
    }
    // Text without a ";" leaves the loop at once and is taken as one piece.
    if (!anySucceeded)
        return ParseApdu(text);
    return result;
}

int CApduProcesser::ParseApdu(const char* piece)
{
    return AddApduText(piece);
}

int CApduProcesser::AddApduText(const char* piece)
{
    if (!piece)
        return 0;
    const std::size_t length = std::strlen(piece);
    // This bound also keeps whole what is read back: 1024 digits and the terminator fill mApduText
    // exactly.
    if (length > MAX_PIECE)
        return 0;
    if (const char* mark = std::strstr(piece, kExpectedMark))
    {
        mExpected.emplace_back(mark + std::strlen(kExpectedMark));
        return 1;
    }
    // Separators drop out: "00 A4 04 00" is stored as "00A40400". An empty or odd count of digits
    // stores nothing, yet the piece still counts as accepted.
    std::string digits;
    for (std::size_t i = 0; i < length; ++i)
        if (std::isxdigit(static_cast<unsigned char>(piece[i])))
            digits += piece[i];
    if (!digits.empty() && digits.size() % 2 == 0)
        mApdus.push_back(digits);
    return 1;
}

int CApduProcesser::GetApduCount()
{
    return static_cast<int>(mApdus.size());
}

char* CApduProcesser::GetApdu(int index)
{
    if (index < 0 || index >= GetApduCount())
        return nullptr;
    return CopyUpper(mApduText, sizeof mApduText, mApdus[static_cast<std::size_t>(index)]);
}

char* CApduProcesser::GetExpected(int index)
{
    if (index < 0 || index >= static_cast<int>(mExpected.size()))
        return nullptr;
    return CopyUpper(mExpectedText, sizeof mExpectedText, mExpected[static_cast<std::size_t>(index)]);
}

void CApduProcesser::Dump()
{
    CLogger::GetInstance()->Log("\n ---------------- APDU Dump +");
    for (const std::string& apdu : mApdus)
        CLogger::GetInstance()->Log(apdu);
    CLogger::GetInstance()->Log("\n ---------------- APDU Dump -");
}
