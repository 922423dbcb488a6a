/*
 * Formats under the calling thread's temporary C locale, first into a fixed buffer and, if that is
 * too small, into one of the exact size.
 */
#include "platform/StringFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

std::string StringFormat(const char* format, ...)
{
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t previous = uselocale(classic);

    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The first vsnprintf uses up arguments, so a second pass needs its own copy.
    va_copy(copy, arguments);
    char small[256];
    int needed = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    std::string result;
    // 255 characters still fit beside the terminator; 256 need the second pass.
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof small)
        result.assign(small, static_cast<size_t>(needed));
    else if (needed >= 0)
    {
        std::vector<char> large(static_cast<size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        result.assign(large.data(), static_cast<size_t>(needed));
    }
    va_end(copy);

    uselocale(previous);
    return result;
}
