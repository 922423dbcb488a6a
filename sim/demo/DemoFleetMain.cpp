// The demonstration fleet as a program of its own, for trying the desktop
// program without a fleet server, a card reader or a company card:
//   zolvex-demo-fleet [--user NAME] [--password TEXT] [--prepare-user]
//                     [--ready-file FILE] [--private-reader] [--minutes N]
// It serves until it is stopped (SIGINT, SIGTERM, SIGHUP), its parent ends or
// its time is up, and then stops everything it started. With --prepare-user
// it stores, in the data folder of $XDG_DATA_HOME, the user's settings for
// this server and reader; the ready file then names the port, the reader,
// the user, the process id and that of a private pcscd.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "DemoFleetServer.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "store/CTachoDatabase.h"

namespace
{
struct Arguments
{
    demo::DemoOptions options;
    bool prepareUser = false;
    std::string readyFile;
};

void Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--user NAME] [--password TEXT] [--prepare-user] [--ready-file FILE]\n"
                 "          [--private-reader] [--minutes N]\n",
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

bool PrepareUser(const demo::DemoFleetServer& fleet, std::string& error)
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
    if (!store.SaveSettings(settings.get()))
    {
        error = "cannot store the settings in " + path;
        return false;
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

const char* StepName(int trtp)
{
    switch (trtp)
    {
    case 1: return "the overview";
    case 2: return "activities";
    case 3: return "events and faults";
    case 4: return "detailed speed";
    case 5: return "technical data";
    case 6: return "a driver card";
    default: return "unknown data";
    }
}

struct UnitProgress
{
    std::size_t seen = 0;
    int trtp = 0;
    int blocks = 0;
    int days = 0;
    std::size_t errors = 0;
    bool asked = false; // at the last look
};

// What each vehicle unit was asked since the last look, one line a step.
void ReportProgress(demo::DemoFleetServer& fleet, std::map<int, UnitProgress>& progress)
{
    for (const demo::DemoVehicle& vehicle : fleet.Fleet().vehicles)
    {
        sim::VehicleUnitSim* unit = fleet.Unit(vehicle.id);
        if (!unit)
            continue;
        UnitProgress& p = progress[vehicle.id];
        const std::vector<std::string> requests = unit->Requests();
        auto say = [&](const std::string& text) {
            std::printf("demo fleet: vehicle %d (%s): %s\n", vehicle.id, vehicle.plate.c_str(), text.c_str());
        };
        auto endStep = [&] {
            if (p.trtp == 2)
                say("sent activities of " + std::to_string(p.days) + " days in " + std::to_string(p.blocks) + " blocks");
            else if (p.trtp)
                say(std::string("sent ") + StepName(p.trtp) + " in " + std::to_string(p.blocks) + " blocks");
            p.trtp = p.blocks = p.days = 0;
        };
        const bool asked = p.seen < requests.size();
        for (; p.seen < requests.size(); ++p.seen)
        {
            const std::string& request = requests[p.seen];
            if (request == "unanswered")
            {
                if (!p.asked)
                    say("asked for the company-card authentication, but this unit never answers");
                p.asked = true;
            }
            else if (request == "atr")
            {
                endStep();
                say(vehicle.behaviour == demo::UnitBehaviour::FailsAuthentication
                        ? "company-card authentication started (this unit refuses the card)"
                        : "company-card authentication started");
            }
            else if (request == "download-request")
                say("company card accepted, download requested");
            else if (request.rfind("transfer:", 0) == 0)
            {
                const int trtp = std::atoi(request.c_str() + 9);
                const int counter = std::atoi(request.c_str() + request.rfind(':') + 1);
                if (trtp != p.trtp)
                    endStep();
                p.trtp = trtp;
                ++p.blocks;
                p.days += trtp == 2 && counter == 1;
            }
        }
        const std::vector<std::string> errors = unit->Errors();
        for (; p.errors < errors.size(); ++p.errors)
            say("unexpected request: " + errors[p.errors]);
        // A step is reported once the unit has been quiet for a look.
        if (!asked)
            endStep();
        p.asked = asked;
    }
    std::fflush(stdout);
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

    demo::DemoFleetServer fleet;
    std::string error;
    if (!fleet.Start(arguments.options, error))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: %s\n", error.c_str());
        return 1;
    }
    if (arguments.prepareUser && !PrepareUser(fleet, error))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo fleet: fleet server on 127.0.0.1:%d for user \"%s\", %zu vehicles and %zu drivers; "
                "company card in \"%s\" (%s)\n",
                fleet.Port(), fleet.User().c_str(), fleet.Fleet().vehicles.size(), fleet.Fleet().drivers.size(),
                fleet.ReaderName().c_str(), fleet.OnSystemReader() ? "system pcscd" : "private pcscd");
    std::fflush(stdout);
    if (!arguments.readyFile.empty() && !WriteReadyFile(arguments.readyFile, fleet))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: cannot write %s\n", arguments.readyFile.c_str());
        return 1;
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(arguments.options.lifetimeMs);
    std::map<int, UnitProgress> progress;
    const timespec step{1, 0};
    while (std::chrono::steady_clock::now() < end && ::getppid() == parent)
    {
        if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
            break;
        ReportProgress(fleet, progress);
    }
    fleet.Stop();
    if (!arguments.readyFile.empty())
        std::remove(arguments.readyFile.c_str());
    std::printf("demo fleet: stopped\n");
    return 0;
}
