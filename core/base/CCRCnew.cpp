/*
 * Computes a CRC over a byte buffer in four alternative ways and hands its low 16 bits out
 * byte-swapped. The constructor fixes the parameters and runs Init, which derives the masks, the
 * lookup table and two start values; after that the const methods only read this state.
 * Compute_crc goes through crcbitbybit, while crctab serves the two table methods. One shared
 * instance is kept in mInstance.
 */
#include "base/CCRCnew.h"

#include <cstdio>

#include "base/SingletonInstance.h"

ZOLVEX_DEFINE_ALLOC(CCRCnew)

std::atomic<CCRCnew*> CCRCnew::mInstance{nullptr};

CCRCnew::CCRCnew()
    : order(16), polynom(0x1021), direct(1), crcinit(0xFFFF), crcxor(0), refin(1), refout(1), crcmask(0), crchighbit(0),
      crcinit_direct(0), crcinit_nondirect(0), crctab{}
{
    Init();
}

CCRCnew* CCRCnew::GetInstance()
{
    return GetOrCreateInstance(mInstance, [] {
        // Init has already run inside the constructor when the pointer is stored, so the table and
        // start values are written before the instance becomes visible.
        CCRCnew* created = new CCRCnew();
        mInstance.store(created, std::memory_order_release);
        return created;
    });
}

void CCRCnew::Destroy()
{
    DestroyInstance(mInstance, [](CCRCnew* instance) { delete instance; });
}

void CCRCnew::Init()
{
    // Computed in 64 bits so an order of 32 does not shift out of range.
    unsigned long long highbit = order >= 1 && order <= 32 ? 1ULL << (order - 1) : 0;
    crchighbit = static_cast<unsigned int>(highbit);
    // Order 16 gives highbit 0x8000 and mask 0xFFFF. An order outside 1..32 gives highbit 0 and
    // leaves at the first check below, before the table is built.
    crcmask = static_cast<unsigned int>(((highbit - 1) << 1) | 1);

    if (order < 1 || order > 32)
    {
        std::printf("ERROR, invalid order, it must be between 1..32.\n");
        return;
    }
    if (polynom != (polynom & crcmask))
    {
        std::printf("ERROR, invalid polynom.\n");
        return;
    }
    if (crcinit != (crcinit & crcmask))
    {
        std::printf("ERROR, invalid crcinit.\n");
        return;
    }
    if (crcxor != (crcxor & crcmask))
    {
        std::printf("ERROR, invalid crcxor.\n");
        return;
    }

    generate_crc_table();

    if (direct)
    {
        crcinit_direct = crcinit;
        unsigned long value = crcinit;
        // Runs the register backwards over order zero bits to get the start value for crcbitbybit
        // and crctable. As polynom is odd, bit 0 tells whether the forward step XORed it in. Here
        // 0xFFFF becomes 0xF7EF after one step and 0x84CF after all 16.
        for (int i = 0; i < order; i++)
        {
            if (value & 1)
                value = ((value ^ polynom) >> 1) | crchighbit;
            else
                value >>= 1;
        }
        crcinit_nondirect = static_cast<unsigned int>(value);
    }
    else
    {
        crcinit_nondirect = crcinit;
        unsigned long value = crcinit;
        // The opposite conversion: feeding order zero bits forward turns 0x84CF into 0xFFFF.
        for (int i = 0; i < order; i++)
        {
            unsigned long bit = value & crchighbit;
            value <<= 1;
            if (bit)
                value ^= polynom;
        }
        value &= crcmask;
        crcinit_direct = static_cast<unsigned int>(value);
    }
}

unsigned long CCRCnew::reflect(unsigned long value, int bits) const
{
    unsigned long result = 0;
    for (int i = 0; i < bits; i++)
    {
        result <<= 1;
        // Bit 0 is taken first and ends up highest: reflect(0x01, 8) gives 0x80.
        result |= (value >> i) & 1;
    }
    return result;
}

unsigned long CCRCnew::finish_crc(unsigned long crc, bool reflectOut) const
{
    if (reflectOut)
        crc = reflect(crc, order);
    // The mask comes last because the left-shifting loops leave bits above order in the register.
    return (crc ^ crcxor) & crcmask;
}

void CCRCnew::generate_crc_table()
{
    for (int i = 0; i < 256; i++)
    {
        // With these settings entry 1 reflects to 0x80, moves up to 0x8000, has 0x9188 in its low
        // 16 bits after eight steps and is stored reflected as 0x1189.
        unsigned long value = static_cast<unsigned long>(i);
        if (refin)
            value = reflect(value, 8);
        value <<= order - 8;
        for (int j = 0; j < 8; j++)
        {
            unsigned long bit = value & crchighbit;
            value <<= 1;
            if (bit)
                value ^= polynom;
        }
        if (refin)
            value = reflect(value, order);
        crctab[i] = static_cast<unsigned int>(value & crcmask);
    }
}

unsigned long CCRCnew::crcbitbybit(const unsigned char* data, unsigned long length) const
{
    unsigned long crc = crcinit_nondirect;
    for (unsigned long i = 0; i < length; i++)
    {
        unsigned long c = data[i];
        if (refin)
            c = reflect(c, 8);
        for (unsigned long j = 0x80; j; j >>= 1)
        {
            unsigned long bit = crc & crchighbit;
            crc <<= 1;
            if (c & j)
                crc |= 1;
            if (bit)
                crc ^= polynom;
        }
    }
    // Message bits enter at the bottom, so order zero bits must follow to push the last of them
    // through the register. This is why the method starts from crcinit_nondirect.
    for (int i = 0; i < order; i++)
    {
        unsigned long bit = crc & crchighbit;
        crc <<= 1;
        if (bit)
            crc ^= polynom;
    }
    return finish_crc(crc, refout != 0);
}

unsigned long CCRCnew::crcbitbybitfast(const unsigned char* data, unsigned long length) const
{
    unsigned long crc = crcinit_direct;
    for (unsigned long i = 0; i < length; i++)
    {
        unsigned long c = data[i];
        if (refin)
            c = reflect(c, 8);
        for (unsigned long j = 0x80; j; j >>= 1)
        {
            unsigned long bit = crc & crchighbit;
            crc <<= 1;
            // The message bit meets the register at its top, so no zero bits have to follow and
            // the start value is crcinit_direct.
            if (c & j)
                bit ^= crchighbit;
            if (bit)
                crc ^= polynom;
        }
    }
    return finish_crc(crc, refout != 0);
}

unsigned long CCRCnew::crctable(const unsigned char* data, unsigned long length) const
{
    unsigned long crc = crcinit_nondirect;
    // With refin set the register is kept mirrored and shifts right, so data bytes need no
    // reflection. finish_crc then reflects only if refin and refout differ.
    if (refin)
        crc = reflect(crc, order);
    if (!refin)
        for (unsigned long i = 0; i < length; i++)
            crc = ((crc << 8) | data[i]) ^ crctab[(crc >> (order - 8)) & 0xFF];
    else
        for (unsigned long i = 0; i < length; i++)
            crc = ((crc >> 8) | (static_cast<unsigned long>(data[i]) << (order - 8))) ^ crctab[crc & 0xFF];
    // Flushes with zero bytes, two for order 16, as crcbitbybit does with zero bits.
    if (!refin)
        for (int i = 0; i < order / 8; i++)
            crc = (crc << 8) ^ crctab[(crc >> (order - 8)) & 0xFF];
    else
        for (int i = 0; i < order / 8; i++)
            crc = (crc >> 8) ^ crctab[crc & 0xFF];
    return finish_crc(crc, (refout ^ refin) != 0);
}

unsigned long CCRCnew::crctablefast(const unsigned char* data, unsigned long length) const
{
    unsigned long crc = crcinit_direct;
    if (refin)
        crc = reflect(crc, order);
    if (!refin)
        for (unsigned long i = 0; i < length; i++)
            crc = (crc << 8) ^ crctab[((crc >> (order - 8)) & 0xFF) ^ data[i]];
    else
        for (unsigned long i = 0; i < length; i++)
            crc = (crc >> 8) ^ crctab[(crc & 0xFF) ^ data[i]];
    return finish_crc(crc, (refout ^ refin) != 0);
}

unsigned int CCRCnew::Compute_crc(const unsigned char* data, unsigned long length) const
{
    // For the bytes "123456789" the CRC is 0x6F91 and the result 0x916F. A length of 0 reads no
    // data and gives 0xFFFF.
    unsigned long crc = crcbitbybit(data, length);
    return static_cast<unsigned int>(((crc & 0xFF) << 8) | ((crc >> 8) & 0xFF));
}
