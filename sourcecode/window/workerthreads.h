#pragma once
// What the main window's auto-download and auto-export threads share with
// the GUI thread: their running flag, their waits, and the hand-off in which
// the GUI thread tells them which rows are ticked.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "missedexports.h"

// The waits of the two threads, in one place so tests can shorten them.
struct WorkerTimings
{
    int autoDownloadFirstWait = 15; // seconds
    int autoDownloadPeriod = 900;
    int autoExportFirstWait = 10;
    int autoExportPeriod = 5;
    int stepMs = 1000; // longest sleep between two looks at the running flag
    // Rows new to the tables bring the next automatic download pass this
    // close: the pass takes in every row of the same exchange.
    int autoDownloadNewRowsWait = 5;
    // Seconds before an automatic export tries again, alone, a row it could
    // not export whole, one pause per retry; after the last, only the next
    // trigger's export tries it.
    std::vector<int> autoExportRetryPauses{60, 300, 900};
};
// Read when a window starts its threads.
WorkerTimings& TheWorkerTimings();

// The running flag of both threads. Waits end as soon as it is cleared.
class RunningFlag
{
public:
    bool IsSet() const { return running.load(); }
    void Clear();
    // Waits seconds steps of stepMs, ending early once the flag is cleared;
    // false when it was cleared.
    bool Wait(int seconds, int stepMs);

private:
    std::atomic<bool> running{true};
    std::mutex lock;
    std::condition_variable cleared;
};

// Rows new to the tables owe the auto-download thread an early pass. The GUI
// thread arms it when it adds such a row and settles it when it collects the
// rows of a pass, so a row added after the collection arms it again.
class EarlyPass
{
public:
    void Arm();
    void Settle();
    // Armed at least delayMs ago.
    bool Due(int delayMs);

private:
    std::mutex lock;
    bool armed = false;
    std::chrono::steady_clock::time_point since;
};

struct TickedRow
{
    int id = 0;
    bool coDriver = false;
};

// One request of a worker thread for the ticked rows and the GUI thread's
// answer to it. The ids shown with no ticked row come with it where asked.
class TickedRowsHandoff
{
public:
    // Forgets an earlier answer; call before posting the request.
    void Begin();
    // Waits for the answer in steps, giving up once the flag is cleared.
    bool Wait(RunningFlag& running, int stepMs, QList<TickedRow>& vehicles, QList<TickedRow>& drivers,
        QList<int>* untickedVehicles = nullptr, QList<int>* untickedDrivers = nullptr);
    // The GUI thread's answer.
    void Deliver(const QList<TickedRow>& vehicles, const QList<TickedRow>& drivers,
        const QList<int>& untickedVehicles = {}, const QList<int>& untickedDrivers = {});
    // Lets a waiting thread see a cleared running flag at once.
    void WakeAll();

private:
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    QList<TickedRow> tickedVehicles;
    QList<TickedRow> tickedDrivers;
    QList<int> shownUntickedVehicles;
    QList<int> shownUntickedDrivers;
};

// The rows an automatic export could not export whole, held by the
// auto-export thread until they are. Each is tried again alone after the
// pauses of the timings, then only with the next trigger's export, always
// with the limits of the earliest trigger that missed it; what went wrong is
// told once, and once that it went right again.
class AutoExportRetries
{
public:
    using Clock = std::chrono::steady_clock;
    // The export folder is the one of the last export that missed it.
    struct Row : MissedExport
    {
        QStringList problems;
        int retries = 0;
        // Else it waits for the next trigger.
        bool timed = false;
        Clock::time_point due;
    };
    struct Change
    {
        // Problems of the row not told before.
        QStringList newProblems;
        // The row was held and is exported whole now: as it was held.
        bool mended = false;
        Row was;
    };
    // What an export of the row found (no problems: it is whole). A retry
    // counts towards the pauses; a trigger's export does not start them anew.
    Change Settle(const Row& outcome, bool retry, const WorkerTimings& timings, Clock::time_point now);
    // A row kept from an earlier run, due at once, its problems not yet told.
    void Hold(const MissedExport& missed, Clock::time_point now);
    // Forgets the rows the tables show unticked; a row not shown (a fleet
    // not yet listed) stays.
    void DropUnticked(const QList<int>& vehicles, const QList<int>& drivers);
    void Clear() { rows.clear(); }
    QList<Row> Due(Clock::time_point now) const;
    const QList<Row>& Rows() const { return rows; }
    const Row* Find(bool vehicle, int id) const;
    bool Holds(bool vehicle, int id) const { return Find(vehicle, id) != nullptr; }

private:
    QList<Row> rows;
};

// Runs posted jobs one after another on a thread of its own, started with
// the first job, so the poster never waits for them. Stop drops the jobs not
// begun and waits for the running one, which ends early by asking Stopping.
class JobThread
{
public:
    ~JobThread();
    // False once stopped: the job is dropped. dropped runs instead of a job
    // that Stop drops before it began (on the stopping thread).
    bool Post(std::function<void()> job, std::function<void()> dropped = {});
    void Stop();
    bool Stopping() const { return stopping.load(); }
    // No job queued or running.
    bool Idle();

private:
    void Run();

    std::mutex lock;
    std::condition_variable wake;
    struct Job
    {
        std::function<void()> run;
        std::function<void()> dropped;
    };
    std::deque<Job> jobs;
    bool busy = false;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// Clears the temporaries that killed copies left in export folders, beside
// the copies: one read of a large folder takes seconds. A folder whose
// clean-up is queued or running already is not read again for another
// export; Stop ends a running one between two entries.
class StaleCopyCleanUp
{
public:
    void Clean(const std::string& folder);
    void Stop() { worker.Stop(); }
    bool Idle() { return worker.Idle(); }

private:
    std::mutex lock;
    std::set<std::string> folders;
    JobThread worker;
};
