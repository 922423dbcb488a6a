#pragma once
// Parameterised CRC engine, set up for the device frames (16 bits, polynomial
// 0x1021, start 0xFFFF, reflected in and out, no final XOR).
#include <atomic>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CCRCnew
{
    ZOLVEX_DECLARE_ALLOC
public:
    static CCRCnew* GetInstance();
    static void Destroy();

    // The CRC with its two bytes swapped: bits 15..8 hold the CRC's low byte,
    // so a writer that emits the high byte first sends the CRC low byte first.
    unsigned int Compute_crc(const unsigned char* data, unsigned long length) const;

    CCRCnew& operator=(const CCRCnew& other) = default;

private:
    friend class CCRCnewProbe;

    CCRCnew();
    CCRCnew(const CCRCnew&) = default;
    ~CCRCnew() = default;

    void Init();
    unsigned long reflect(unsigned long value, int bits) const;
    void generate_crc_table();
    // Final reflection, XOR and mask shared by the four evaluations.
    unsigned long finish_crc(unsigned long crc, bool reflectOut) const;
    unsigned long crcbitbybit(const unsigned char* data, unsigned long length) const;
    unsigned long crcbitbybitfast(const unsigned char* data, unsigned long length) const;
    unsigned long crctable(const unsigned char* data, unsigned long length) const;
    unsigned long crctablefast(const unsigned char* data, unsigned long length) const;

    int order;
    unsigned int polynom;
    int direct;
    unsigned int crcinit;
    unsigned int crcxor;
    int refin;
    int refout;
    unsigned int crcmask;
    unsigned int crchighbit;
    unsigned int crcinit_direct;
    unsigned int crcinit_nondirect;
    unsigned int crctab[256];

    static std::atomic<CCRCnew*> mInstance;
};
