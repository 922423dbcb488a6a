#pragma once
// One record of each of the fleet server's two lists, as received: every
// field is the text the server sent (ids are decimal texts).
#include <string>

struct SVehicleDescription
{
    std::string ID;
    std::string Name;
    std::string VIN;
    std::string LicensePlate;
};

struct SDriverDescription
{
    std::string ID;
    std::string CurrentVehicleID;
    std::string CardID;
    std::string Name;
    std::string Surname;
    // False for a co-driver.
    bool IsDriver = true;
};
