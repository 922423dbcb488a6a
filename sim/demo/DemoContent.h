#pragma once
// The demonstration fleet and the data its simulated vehicle units serve:
// plausible overview, activities, events and faults, detailed speed,
// technical data and driver cards, built from the record layouts with the
// byte builders, dated relative to a given time.
#include <string>
#include <vector>

#include "VehicleUnitSim.h"
#include "VirtualCard.h"

namespace demo
{
enum class UnitBehaviour
{
    Serves,
    FailsAuthentication,
    NeverAnswers,
};

struct DemoVehicle
{
    int id = 0;
    std::string name;
    std::string vin;
    std::string plate;
    UnitBehaviour behaviour = UnitBehaviour::Serves;
};

struct DemoDriver
{
    int id = 0;
    int vehicleId = 0;
    std::string cardNumber; // 16 characters
    std::string firstNames;
    std::string surname;
    bool coDriver = false;
};

struct DemoFleet
{
    std::vector<DemoVehicle> vehicles;
    std::vector<DemoDriver> drivers;
};

// Four vehicles (two serving, one failing its authentication, one never
// answering) and four drivers.
DemoFleet StandardFleet();

// The company card of the demonstration and the exchange the vehicle units
// hold with it.
SVirtualCardScript CompanyCardScript();
std::vector<sim::VuApdu> CompanyCardApdus();

// The data of each transfer step, without the 0x76 and TRTP that the
// download file puts in front. `now` is seconds since 1970.
sim::Bytes OverviewData(const DemoVehicle& vehicle, long long now);
// One day of activities; localDate as "%Y%m%d". Weekends have no driving.
sim::Bytes DayActivitiesData(const DemoFleet& fleet, const DemoVehicle& vehicle, const std::string& localDate);
sim::Bytes EventsFaultsData(const DemoFleet& fleet, const DemoVehicle& vehicle, long long now);
sim::Bytes DetailedSpeedData(long long now);
sim::Bytes TechnicalData(const DemoVehicle& vehicle);
// A driver card's elementary files, as a vehicle unit relays them.
sim::Bytes DriverCardData(const DemoFleet& fleet, const DemoDriver& driver, long long now);

// Everything the vehicle unit of one vehicle serves, with its behaviour.
sim::VuScenario VehicleUnitScenario(const DemoFleet& fleet, const DemoVehicle& vehicle, long long now);
} // namespace demo
