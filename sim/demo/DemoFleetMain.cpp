// The demonstration fleet as a program of its own, for trying the desktop
// program without a fleet server, a card reader or a company card:
//   zolvex-demo-fleet [--user NAME] [--password TEXT] [--prepare-user]
//                     [--export-folder DIR] [--export-time HHMMSS]
//                     [--ready-file FILE] [--private-reader] [--minutes N]
// It serves until it is stopped (SIGINT, SIGTERM, SIGHUP), its parent ends or
// its time is up, and then stops everything it started. With --prepare-user
// it stores, in the data folder of $XDG_DATA_HOME, the user's settings for
// this server and reader and the fleet's vehicles; with --export-folder also
// that folder as the auto-export folder, the export falling due every day at
// the --export-time (default: six minutes from now). The ready file names
// the port, the reader, the user, the process id and that of a private
// pcscd. Each event at a vehicle unit is one line on standard output,
// stamped as the program's status log entries are.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DemoFleetReport.h"
#include "DemoFleetServer.h"
#include "model/CAppSettings.h"
#include "model/CVehicle.h"
#include "model/DataFolder.h"
#include "store/CTachoDatabase.h"

namespace
{
struct Arguments
{
    demo::DemoOptions options;
    bool prepareUser = false;
    std::string exportFolder;
    std::string exportTime;
    std::string readyFile;
};

void Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--user NAME] [--password TEXT] [--prepare-user] [--export-folder DIR]\n"
                 "          [--export-time HHMMSS] [--ready-file FILE] [--private-reader] [--minutes N]\n",
                 program);
}

bool Parse(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--user" && hasValue)
            arguments.options.user = argv[++i];
        else if (argument == "--password" && hasValue)
            arguments.options.password = argv[++i];
        else if (argument == "--ready-file" && hasValue)
            arguments.readyFile = argv[++i];
        else if (argument == "--export-folder" && hasValue)
            arguments.exportFolder = argv[++i];
        else if (argument == "--export-time" && hasValue)
        {
            const std::string time = argv[++i];
            if (time.size() != 6 || time.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(time.substr(0, 2)) > 23 || std::stoi(time.substr(2, 2)) > 59 ||
                std::stoi(time.substr(4, 2)) > 59)
                return false;
            arguments.exportTime = time;
        }
        else if (argument == "--minutes" && hasValue)
        {
            const int minutes = std::atoi(argv[++i]);
            if (minutes <= 0 || minutes > 24 * 60)
                return false;
            arguments.options.lifetimeMs = minutes * 60 * 1000;
        }
        else if (argument == "--prepare-user")
            arguments.prepareUser = true;
        else if (argument == "--private-reader")
            arguments.options.privateReader = true;
        else
            return false;
    }
    return true;
}

std::string LocalText(std::time_t time, const char* format)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The program asks a vehicle without files for the 31 days from 186 days
// before its installation date on: installed this far ahead, the first
// download ends yesterday, the last day the program asks for, as in a
// fleet that has been downloaded for a while.
CTime FreshInstallationDate(std::time_t now)
{
    return CTime(static_cast<std::int64_t>(now) + (186LL - 30) * 86400);
}

bool PrepareUser(const demo::DemoFleetServer& fleet, const Arguments& arguments, std::string& error)
{
    const std::string path = CTachoDatabase::PrepareUserDatabasePath(fleet.User());
    if (path.empty())
    {
        error = "cannot prepare the data folder " + GetDataFolder();
        return false;
    }
    CTachoDatabase store(path);
    if (!store.IsOpen())
    {
        error = "cannot open the store " + path;
        return false;
    }
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    settings->SetZolvexUsername(fleet.User());
    settings->SetZolvexMD5Password(fleet.Digest());
    settings->SetZolvexServer("127.0.0.1");
    settings->SetZolvexServerPort(std::to_string(fleet.Port()));
    settings->SetLastCompanyCard(fleet.ReaderName());
    if (settings->GetLastExportPath().empty())
        settings->SetLastExportPath(GetDataFolder() + "/Export");
    if (!arguments.exportFolder.empty())
    {
        // Daily at that time; stamped now, so the first export is the one then.
        const std::time_t now = std::time(nullptr);
        settings->SetAutoExportPath(arguments.exportFolder);
        settings->SetAutoExportTrigger(
            (arguments.exportTime.empty() ? LocalText(now + 360, "%H%M%S") : arguments.exportTime) + "00");
        settings->SetAutoExportLastTime(LocalText(now, "%Y%m%d%H%M%S"));
    }
    if (!store.SaveSettings(settings.get()))
    {
        error = "cannot store the settings in " + path;
        return false;
    }
    const CTime installed = FreshInstallationDate(std::time(nullptr));
    for (const demo::DemoVehicle& vehicle : fleet.Fleet().vehicles)
    {
        if (std::unique_ptr<CVehicle> stored(store.LoadVehicle(vehicle.id)); stored)
            continue;
        CVehicle record(vehicle.id, vehicle.name, vehicle.vin, vehicle.plate, installed, true, true, TACHO_AUTO_DETECT,
                        false, CTime(2000, 1, 1, 0, 0, 0));
        if (!store.SaveVehicle(&record))
        {
            error = "cannot store the vehicles in " + path;
            return false;
        }
    }
    return true;
}

bool WriteReadyFile(const std::string& file, const demo::DemoFleetServer& fleet)
{
    const std::string partial = file + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "port=" << fleet.Port() << "\n"
            << "reader=" << fleet.ReaderName() << "\n"
            << "user=" << fleet.User() << "\n"
            << "pid=" << ::getpid() << "\n";
        if (fleet.DaemonPid() > 0)
            out << "pcscd=" << fleet.DaemonPid() << "\n";
        if (!out)
            return false;
    }
    return std::rename(partial.c_str(), file.c_str()) == 0;
}

// The local time as the program's status logs show it.
std::string Stamp()
{
    return LocalText(std::time(nullptr), "%Y/%m/%d-%H:%M:%S");
}

std::mutex& OutputLock()
{
    static std::mutex lock;
    return lock;
}

// One line, stamped when it is written: with an id as the program's entries have one.
void Say(const std::string& text, int id = -1)
{
    const std::lock_guard<std::mutex> hold(OutputLock());
    const std::string head = id == -1 ? Stamp() : Stamp() + ", id=" + std::to_string(id);
    std::printf("demo fleet: %s %s\n", head.c_str(), text.c_str());
    std::fflush(stdout);
}

// What a unit found wrong in what it was asked, since the last look.
void ReportErrors(demo::DemoFleetServer& fleet, std::map<int, std::size_t>& told)
{
    for (const demo::DemoVehicle& vehicle : fleet.Fleet().vehicles)
        if (sim::VehicleUnitSim* unit = fleet.Unit(vehicle.id))
        {
            const std::vector<std::string> errors = unit->Errors();
            for (std::size_t& seen = told[vehicle.id]; seen < errors.size(); ++seen)
                Say("unit " + vehicle.plate + ": unexpected request: " + errors[seen], vehicle.id);
        }
}
} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!Parse(argc, argv, arguments))
    {
        Usage(argv[0]);
        return 2;
    }
    // Stop with the parent, and take the stop signals in this thread only.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const pid_t parent = ::getppid();

    // Before the fleet, whose units tell it their events until they stop.
    demo::FleetReport report(demo::StandardFleet(), [](const demo::DemoVehicle& vehicle, const std::string& text) {
        Say("unit " + vehicle.plate + ": " + text, vehicle.id);
    });
    demo::DemoFleetServer fleet;
    std::string error;
    if (!fleet.Start(arguments.options, error))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: %s\n", error.c_str());
        return 1;
    }
    if (arguments.prepareUser && !PrepareUser(fleet, arguments, error))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: %s\n", error.c_str());
        return 1;
    }
    report.Watch(fleet);
    Say("fleet server on 127.0.0.1:" + std::to_string(fleet.Port()) + " for user \"" + fleet.User() + "\", " +
        std::to_string(fleet.Fleet().vehicles.size()) + " vehicles and " +
        std::to_string(fleet.Fleet().drivers.size()) + " drivers; company card in \"" + fleet.ReaderName() + "\" (" +
        (fleet.OnSystemReader() ? "system pcscd" : "private pcscd") + ")");
    if (!arguments.readyFile.empty() && !WriteReadyFile(arguments.readyFile, fleet))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: cannot write %s\n", arguments.readyFile.c_str());
        return 1;
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(arguments.options.lifetimeMs);
    std::map<int, std::size_t> errorsTold;
    const timespec step{1, 0};
    while (std::chrono::steady_clock::now() < end && ::getppid() == parent)
    {
        if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
            break;
        ReportErrors(fleet, errorsTold);
    }
    fleet.Stop();
    if (!arguments.readyFile.empty())
        std::remove(arguments.readyFile.c_str());
    Say("stopped");
    return 0;
}
