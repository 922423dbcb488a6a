#pragma once
// printf-style formatting into std::string, always with the C locale's
// number forms ("4.0", never "4,0"), whatever the process locale is.
#include <string>

#include "platform/ZolvexExport.h"

ZOLVEX_API std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
