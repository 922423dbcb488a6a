/*
 * Hashes text with OpenSSL's one-shot digest call and renders the 16 bytes as hexadecimal. The
 * result is kept in the object, so threads sharing one hasher need a lock.
 */
#include "model/CMD5.h"

#include <openssl/evp.h>

ZOLVEX_DEFINE_ALLOC(CMD5)

std::string CMD5::GetHashString(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const EVP_MD* md5 = EVP_md5();
    if (md5 && EVP_Digest(text.data(), text.size(), digest, &length, md5, nullptr) == 1 && length == 16)
        mHash = ToHex(digest, length);
    return mHash;
}

std::string CMD5::ToHex(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        // High half first: byte 0x3F becomes "3F".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
