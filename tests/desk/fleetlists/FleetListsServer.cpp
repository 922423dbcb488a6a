// The simulated fleet server as a program of its own, for the window tests,
// which link the library's shared object and so cannot bring the simulator's
// layers themselves. It serves the fleet lists only:
//   zolvex-fleet-lists-server USER DIGEST VEHICLES DRIVERS PORT [silent]
// PORT 0 takes a free one. It writes "port=N" once it listens, then reads
// commands from its standard input: "silent" (the lists get no answer),
// "lists" (they are answered again). It ends at the end of its input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "FleetServerSim.h"

namespace
{
sim::FleetScenario Lists(int vehicles, int drivers, int port, bool silent)
{
    sim::FleetScenario scenario;
    scenario.port = port;
    scenario.vehicles.records = sim::NumberedVehicleRecords(1, vehicles);
    scenario.drivers.records = sim::NumberedDriverRecords(101, drivers, 1, vehicles);
    scenario.vehicles.silent = silent;
    return scenario;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s USER DIGEST VEHICLES DRIVERS PORT [silent]\n", argv[0]);
        return 2;
    }
    const int vehicles = std::atoi(argv[3]), drivers = std::atoi(argv[4]), port = std::atoi(argv[5]);
    const bool silent = argc > 6 && std::string(argv[6]) == "silent";
    // Ends by itself should its test hang.
    sim::FleetServerSim server(Lists(vehicles, drivers, port, silent), argv[1], argv[2], 10 * 60 * 1000);
    if (server.Port() == 0)
        return 1;
    std::printf("port=%d\n", server.Port());
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command))
    {
        if (command == "silent" || command == "lists")
            server.SetLists(Lists(vehicles, drivers, port, command == "silent"));
        std::printf("%s done\n", command.c_str());
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
