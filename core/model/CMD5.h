#pragma once
// MD5 digests as 32 upper-case hexadecimal digits.
#include <cstddef>
#include <string>

#include "platform/ZolvexExport.h"

class CMD5
{
    ZOLVEX_DECLARE_ALLOC
public:
    // The digest of the text's bytes; when hashing fails, the previous
    // result (empty at first).
    std::string GetHashString(const std::string& text);
    static std::string ToHex(const unsigned char* bytes, std::size_t length);

private:
    std::string mHash;
};
