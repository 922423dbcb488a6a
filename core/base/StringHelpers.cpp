/*
 * Plain functions without shared state turn text into numbers or bytes and back, digit by digit or
 * with to_chars. The folder function calls itself on the parent path until it meets something that
 * exists, then creates folders on the way back and leaves the cause of a failure in errno.
 */
#include "base/StringHelpers.h"

#include <cerrno>
#include <charconv>
#include <climits>

#include "platform/Files.h"

int StringToInt(std::string text)
{
    std::string::size_type i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
    {
        value = value * 10 + (text[i] - '0');
        // Held at 2147483648, one above INT_MAX, so a long run of digits cannot overflow and
        // "-2147483648" still comes out exact; without a minus sign it is cut to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

std::string IntToString(int value)
{
    // The longest int, -2147483648, takes 11 characters. to_chars writes no NUL, so the end
    // pointer gives the length.
    char text[16];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

namespace
{
unsigned char HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}
} // namespace

int HexToBytes(unsigned char* out, const char* hex, int hexLength)
{
    // "3fA" with length 3 gives the single byte 0x3F.
    for (int i = 0; i < hexLength / 2; i++)
        out[i] = static_cast<unsigned char>((HexValue(hex[2 * i]) << 4) | HexValue(hex[2 * i + 1]));
    return 1;
}

int HexDump(char* out, const unsigned char* data, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < length; i++)
    {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    // A length of zero or less still leaves an empty string.
    out[length > 0 ? 2 * length : 0] = '\0';
    return 1;
}

bool CreateDirectoryRecursively(std::string path)
{
    EPathKind kind = GetPathKind(path);
    if (kind == EPathKind::File)
        errno = ENOTDIR; // what stands in the way, for the caller's message
    if (kind != EPathKind::Missing)
        return kind == EPathKind::Folder;

    bool parentResult = true;
    int parentError = 0;
    std::string::size_type separator = path.rfind('/');
    if (separator != std::string::npos)
    {
        // A separator at the start leaves the root as the parent.
        parentResult = CreateDirectoryRecursively(separator == 0 ? std::string("/") : path.substr(0, separator));
        // Saved now because creating the folder below may overwrite errno.
        parentError = errno;
    }

    // Tried even when the parent failed; the parent's cause is the one told.
    bool created = CreateOneFolder(path, 0700);
    if (!parentResult && !created)
        errno = parentError;
    return created && parentResult;
}
