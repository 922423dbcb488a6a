/*
 * Checks a checksum class against fixed values, its four private evaluations against each other,
 * and its single instance under racing threads. The probe class calls the evaluations directly,
 * while Crc goes through the public Compute_crc, whose result has the two bytes swapped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/CCRCnew.h"

// Reaches the engine's private evaluations.
class CCRCnewProbe
{
public:
    static std::vector<unsigned long> AllFour(const std::string& text)
    {
        const CCRCnew* crc = CCRCnew::GetInstance();
        auto data = reinterpret_cast<const unsigned char*>(text.data());
        return {crc->crcbitbybit(data, text.size()), crc->crcbitbybitfast(data, text.size()),
                crc->crctable(data, text.size()), crc->crctablefast(data, text.size())};
    }
};

namespace
{
unsigned int Crc(const std::string& text)
{
    return CCRCnew::GetInstance()->Compute_crc(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
} // namespace

TEST(CCRCnew, ComputeCrcGivesSwappedCrc)
{
    std::string fms1 = "$FMS1,43800,102,0";
    for (int i = 0; i < 17; i++)
        fms1 += ",0";
    struct Case
    {
        std::string text;
        unsigned int expected;
    } cases[] = {
        {"123456789", 0x916F},
        {"", 0xFFFF},
        {fms1, 0x0438},
        {"$FMS4,0,0,1613,0,4,0,0,0,0,4,0,0,0,0", 0x3452},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc(c.text), c.expected) << c.text;
}

TEST(CCRCnew, AllFourEvaluationsAgree)
{
    // Unswapped here: 0x6F91 is what Compute_crc returns as 0x916F for the same text.
    for (unsigned long crc : CCRCnewProbe::AllFour("123456789"))
        EXPECT_EQ(crc, 0x6F91u);
    // The explicit length 5 keeps the NUL at the second byte; without it the string would end
    // after 0x7E.
    std::string binary("\x7E\x00\xFF\x7D\x10", 5);
    auto all = CCRCnewProbe::AllFour(binary);
    EXPECT_EQ(std::set<unsigned long>(all.begin(), all.end()).size(), 1u);
}

TEST(CCRCnew, RacingFirstCallsMakeOneInstanceAndDestroyRecreates)
{
    // Drops an instance left by earlier tests, so that the threads race to create a new one.
    CCRCnew::Destroy();
    std::vector<CCRCnew*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&seen, i] { seen[i] = CCRCnew::GetInstance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<CCRCnew*>(seen.begin(), seen.end()).size(), 1u);
    CCRCnew::Destroy();
    EXPECT_EQ(Crc("123456789"), 0x916Fu);
}
