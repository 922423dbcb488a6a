// Feeds arbitrary answers to the fleet-server list parser: byte 0 bit 0
// chooses the driver list, the rest is the answer. Whatever comes in, no
// field holds a separator, there are never more records than "~" pairs,
// every record has a decimal id, and a damaged answer yields no record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fleet/FleetListExchange.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckField(const std::string& field)
{
    Check(field.find('~') == std::string::npos && field.find(',') == std::string::npos);
}

// A record that made it through has a decimal id.
void CheckId(const std::string& id)
{
    Check(!id.empty());
    for (char c : id)
        Check(c >= '0' && c <= '9');
}

void WriteSeeds(const char* folder)
{
    const std::vector<std::string> seeds = {
        std::string("\x00", 1) + "~1,Truck,VIN1,AB-12~~2,Van,,~~ETX~",
        std::string("\x00", 1) + "~a~b~c~~ETX~~late~",
        std::string("\x00", 1) + "~1,A,V1,P1~~~2,B,V2,P2~~ETX~",
        std::string("\x01", 1) + "~7,3,C7,Ann,Lee~~8,3,C8,Bob,Ray,2~junk~9,,,,,,,~~ETX~",
        std::string("\x01", 1) + "~~~E~ETX",
    };
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(i), std::ios::binary);
        out << seeds[i];
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZOLVEX_WRITE_SEEDS"))
        WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t pairs = static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '~')) / 2;
    bool damaged = false;
    if (data[0] & 1)
    {
        std::list<SDriverDescription> drivers = ParseDriverList(answer, &damaged);
        Check(drivers.size() <= pairs);
        Check(!damaged || drivers.empty());
        for (const SDriverDescription& d : drivers)
        {
            CheckId(d.ID);
            for (const std::string* field : {&d.ID, &d.CurrentVehicleID, &d.CardID, &d.Name, &d.Surname})
                CheckField(*field);
        }
    }
    else
    {
        std::list<SVehicleDescription> vehicles = ParseVehicleList(answer, &damaged);
        Check(vehicles.size() <= pairs);
        Check(!damaged || vehicles.empty());
        for (const SVehicleDescription& v : vehicles)
        {
            CheckId(v.ID);
            for (const std::string* field : {&v.ID, &v.Name, &v.VIN, &v.LicensePlate})
                CheckField(*field);
        }
    }
    return 0;
}
