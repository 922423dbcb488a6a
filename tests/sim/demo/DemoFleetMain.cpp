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
// What the command line leaves out keeps its default; an empty readyFile means that no ready file
// is written or removed.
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

// An option that needs a value but stands last matches no branch with hasValue and falls to the
// final else, so a bare "--user" at the end gives the usage text. When an option is repeated, the
// last value wins.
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
            // atoi gives 0 for text that is no number, so the range test refuses that as well. The
            // upper limit of 1440 minutes is 86,400,000 ms, which still fits an int.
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

// Needs a started fleet, since the port and the reader name are read from it. On false, error
// holds the text that main prints.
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
    // The stored settings are loaded first and changed in place, so that saving them back keeps
    // the values not set here.
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    settings->SetZolvexUsername(fleet.User());
    settings->SetZolvexMD5Password(fleet.Digest());
    settings->SetZolvexServer("127.0.0.1");
    settings->SetZolvexServerPort(std::to_string(fleet.Port()));
    settings->SetLastCompanyCard(fleet.ReaderName());
    // An export folder chosen earlier stays; only a missing one gets a default.
    if (settings->GetLastExportPath().empty())
        settings->SetLastExportPath(GetDataFolder() + "/Export");
    if (!store.SaveSettings(settings.get()))
    {
        error = "cannot store the settings in " + path;
        return false;
    }
    return true;
}

// Writes under a temporary name and renames, so a program waiting for the file sees it either not
// at all or with all its lines.
bool WriteReadyFile(const std::string& file, const demo::DemoFleetServer& fleet)
{
    const std::string partial = file + ".partial";
    {
        // The inner block ends the stream, and with it flushes the buffer, before the rename.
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

// One line whenever a unit has been asked something new.
void ReportProgress(demo::DemoFleetServer& fleet, std::map<int, std::pair<int, int>>& seen)
{
    // seen holds the counts last printed for each vehicle and belongs to the caller, so it lasts
    // from one call to the next.
    for (const demo::DemoVehicle& vehicle : fleet.Fleet().vehicles)
    {
        sim::VehicleUnitSim* unit = fleet.Unit(vehicle.id);
        if (!unit)
            continue;
        const std::pair<int, int> now{unit->AuthenticationAttempts(), unit->TransferRequests()};
        // A unit that never answers is judged by its number of requests alone, kept in the first
        // half of the pair; the second half stays 0.
        const int unanswered = static_cast<int>(unit->Requests().size());
        // A vehicle met for the first time starts at {0, 0}, so nothing is printed until it has
        // been asked something.
        std::pair<int, int>& before = seen[vehicle.id];
        if (vehicle.behaviour == demo::UnitBehaviour::NeverAnswers)
        {
            if (unanswered != before.first)
                std::printf("demo fleet: vehicle %d (%s) left %d requests unanswered\n", vehicle.id,
                            vehicle.plate.c_str(), unanswered);
            before.first = unanswered;
            continue;
        }
        if (now != before)
            std::printf("demo fleet: vehicle %d (%s): %d authentication attempts, %d data blocks asked for\n",
                        vehicle.id, vehicle.plate.c_str(), now.first, now.second);
        before = now;
    }
    // Output to a pipe or file is buffered in blocks, so without this the lines would reach a
    // watching program late.
    std::fflush(stdout);
}
} // namespace

// Returns 2 for a wrong command line, 1 when something could not be started or written, and 0
// after an ordinary stop.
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
    // Threads inherit the signal mask, so the signals must be blocked before Start creates any.
    // Blocked signals stay pending until sigtimedwait takes them, which also means that a stop
    // asked for during the start is not lost.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Kept for the loop below: a process whose parent has ended gets another parent, and getppid
    // then differs.
    const pid_t parent = ::getppid();

    demo::DemoFleetServer fleet;
    std::string error;
    if (!fleet.Start(arguments.options, error))
    {
        std::fprintf(stderr, "zolvex-demo-fleet: %s\n", error.c_str());
        return 1;
    }
    // The user's settings are stored before the ready file appears, so whoever waits for that file
    // can start the desktop program at once.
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

    // The lifetime counts from here, after the start and the preparations.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(arguments.options.lifetimeMs);
    std::map<int, std::pair<int, int>> seen;
    const timespec step{1, 0};
    while (std::chrono::steady_clock::now() < end && ::getppid() == parent)
    {
        // Serves as both the stop check and the pause: it returns a signal's number as soon as one
        // is pending, or -1 after a second, when progress is reported and the time and the parent
        // are checked again.
        if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
            break;
        ReportProgress(fleet, seen);
    }
    // The ready file goes only after the fleet has stopped, so its absence tells a watcher that
    // the servers are down.
    fleet.Stop();
    if (!arguments.readyFile.empty())
        std::remove(arguments.readyFile.c_str());
    std::printf("demo fleet: stopped\n");
    return 0;
}
