/*
 * Gives background threads waits that a stop can cut short, an exchange of ticked rows, a job
 * queue on one thread, and the bookkeeping of exports to repeat. The waiting classes pair a mutex
 * with a condition variable and change their state under that mutex. StaleCopyCleanUp runs its
 * work through a JobThread and polls its stopping flag. AutoExportRetries takes no lock, so its
 * callers must keep it to one thread at a time.
 */
#include "workerthreads.h"

#include <chrono>

#include "platform/Files.h"
#include "platform/Threads.h"

// Standard primitives rather than Qt's: the thread sanitizer sees through them.

WorkerTimings& TheWorkerTimings()
{
    static WorkerTimings timings;
    return timings;
}

void RunningFlag::Clear()
{
    std::lock_guard<std::mutex> locker(lock);
    // Clearing under the lock keeps the notify from falling between a waiter's test and its sleep,
    // where it would be missed until the deadline.
    running.store(false);
    cleared.notify_all();
}

bool RunningFlag::Wait(int seconds, int stepMs)
{
    std::unique_lock<std::mutex> locker(lock);
    // A fixed steady-clock deadline means early wake-ups and wall-clock changes do not alter the
    // total wait; 15 steps of 1000 ms give 15 seconds. The product is widened first so it cannot
    // overflow an int.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds) * stepMs);
    cleared.wait_until(locker, deadline, [this] { return !running.load(); });
    return running.load();
}

void EarlyPass::Arm()
{
    std::lock_guard<std::mutex> locker(lock);
    // Arming again keeps the first time, so a steady stream of calls cannot keep pushing the pass
    // back.
    if (!armed)
        since = std::chrono::steady_clock::now();
    armed = true;
}

void EarlyPass::Settle()
{
    std::lock_guard<std::mutex> locker(lock);
    armed = false;
}

// Asking does not disarm: the answer stays true until Settle.
bool EarlyPass::Due(int delayMs)
{
    std::lock_guard<std::mutex> locker(lock);
    return armed && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(delayMs);
}

// If done stayed set from an earlier request, Wait would return the old rows at once.
void TickedRowsHandoff::Begin()
{
    std::lock_guard<std::mutex> locker(lock);
    done = false;
    tickedVehicles.clear();
    tickedDrivers.clear();
    shownUntickedVehicles.clear();
    shownUntickedDrivers.clear();
}

// An answer already delivered is taken without looking at the flag. Once it has slept, a cleared
// flag wins even over an answer that came meanwhile, and the output lists stay untouched.
bool TickedRowsHandoff::Wait(RunningFlag& running, int stepMs, QList<TickedRow>& vehicles, QList<TickedRow>& drivers,
    QList<int>* untickedVehicles, QList<int>* untickedDrivers)
{
    std::unique_lock<std::mutex> locker(lock);
    while (!done)
    {
        wake.wait_for(locker, std::chrono::milliseconds(stepMs));
        if (!running.IsSet())
            return false;
    }
    vehicles = tickedVehicles;
    drivers = tickedDrivers;
    if (untickedVehicles)
        *untickedVehicles = shownUntickedVehicles;
    if (untickedDrivers)
        *untickedDrivers = shownUntickedDrivers;
    return true;
}

void TickedRowsHandoff::Deliver(const QList<TickedRow>& vehicles, const QList<TickedRow>& drivers,
    const QList<int>& untickedVehicles, const QList<int>& untickedDrivers)
{
    std::lock_guard<std::mutex> locker(lock);
    tickedVehicles = vehicles;
    tickedDrivers = drivers;
    shownUntickedVehicles = untickedVehicles;
    shownUntickedDrivers = untickedDrivers;
    done = true;
    wake.notify_all();
}

void TickedRowsHandoff::WakeAll()
{
    std::lock_guard<std::mutex> locker(lock);
    wake.notify_all();
}

JobThread::~JobThread()
{
    Stop();
}

// A refused job does not get its dropped callback run; the false result is the only notice.
bool JobThread::Post(std::function<void()> job, std::function<void()> dropped)
{
    std::lock_guard<std::mutex> locker(lock);
    if (stopping.load())
        return false;
    jobs.push_back(Job{std::move(job), std::move(dropped)});
    // The new thread blocks on the lock in Run until Post returns, and by then the job is queued.
    if (!thread.joinable())
        thread = StartThread([this] { Run(); });
    wake.notify_all();
    return true;
}

// Must not be called from a job, because the thread would then join itself.
void JobThread::Stop()
{
    std::thread ending;
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> locker(lock);
        stopping.store(true);
        dropped.swap(jobs);
        wake.notify_all();
        // Moving the thread out lets a later Stop, such as the destructor's, find nothing to join.
        // The join itself happens without the lock, which Run needs in order to finish.
        ending = std::move(thread);
    }
    if (ending.joinable())
        ending.join();
    // After the running job, so what they tell keeps the order of the jobs.
    for (Job& job : dropped)
        if (job.dropped)
            job.dropped();
}

bool JobThread::Idle()
{
    std::lock_guard<std::mutex> locker(lock);
    return jobs.empty() && !busy;
}

void JobThread::Run()
{
    std::unique_lock<std::mutex> locker(lock);
    for (;;)
    {
        wake.wait(locker, [this] { return stopping.load() || !jobs.empty(); });
        if (stopping.load())
            return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        // Post, Stop and Idle stay usable while the job runs; busy tells Idle about it, since the
        // job has left the queue.
        locker.unlock();
        job.run();
        // Destroys what the job captured before busy falls, so Idle reports true only after that.
        job = Job();
        locker.lock();
        busy = false;
    }
}

void StaleCopyCleanUp::Clean(const std::string& folder)
{
    if (folder.empty())
        return;
    {
        std::lock_guard<std::mutex> locker(lock);
        if (!folders.insert(folder).second)
            return;
    }
    const bool posted = worker.Post([this, folder] {
        RemoveStaleCopies(folder, [this] { return !worker.Stopping(); });
        std::lock_guard<std::mutex> locker(lock);
        folders.erase(folder);
    });
    // A refused job never erases its folder, so it is done here.
    if (!posted)
    {
        std::lock_guard<std::mutex> locker(lock);
        folders.erase(folder);
    }
}

AutoExportRetries::Change AutoExportRetries::Settle(const Row& outcome, bool retry, const WorkerTimings& timings,
    Clock::time_point now)
{
    Change change;
    int held = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].vehicle == outcome.vehicle && rows[i].id == outcome.id)
            held = i;
    // A clean outcome removes a held row and hands it back as mended; for a row not held, the
    // change stays empty.
    if (outcome.problems.isEmpty())
    {
        if (held >= 0)
        {
            change.mended = true;
            change.was = rows.takeAt(held);
        }
        return change;
    }
    Row row = outcome;
    if (held >= 0)
    {
        // What each missed trigger was due to copy is still owed.
        static_cast<MissedExport&>(row) = OwedAsOne(rows[held], row);
        // The comparison is with the previous outcome's problems only, as the new row replaces
        // them.
        for (const QString& problem : outcome.problems)
            if (!rows[held].problems.contains(problem))
                change.newProblems << problem;
        row.retries = rows[held].retries + (retry ? 1 : 0);
        rows.removeAt(held);
    }
    else
    {
        change.newProblems = outcome.problems;
        row.retries = 0;
    }
    const std::vector<int>& pauses = timings.autoExportRetryPauses;
    // With pauses of 60, 300 and 900 steps, the first failure waits 60; failed retries raise the
    // count to 1 and 2, waiting 300 and 900. At 3 the index is past the list, so timed is false
    // and Due skips the row.
    row.timed = row.retries < static_cast<int>(pauses.size());
    if (row.timed)
        row.due = now + std::chrono::milliseconds(static_cast<long long>(pauses[row.retries]) * timings.stepMs);
    rows << row;
    return change;
}

// Any held row of the same kind and id is replaced. The count starts at 0 without a pause, so a
// failed first retry goes on to the second pause.
void AutoExportRetries::Hold(const MissedExport& missed, Clock::time_point now)
{
    for (int i = rows.size() - 1; i >= 0; --i)
        if (rows[i].vehicle == missed.vehicle && rows[i].id == missed.id)
            rows.removeAt(i);
    Row row;
    static_cast<MissedExport&>(row) = missed;
    row.timed = true;
    row.due = now;
    rows << row;
}

void AutoExportRetries::DropUnticked(const QList<int>& vehicles, const QList<int>& drivers)
{
    // Walking backwards keeps the remaining indexes valid after removeAt.
    for (int i = rows.size() - 1; i >= 0; --i)
        if ((rows[i].vehicle ? vehicles : drivers).contains(rows[i].id))
            rows.removeAt(i);
}

QList<AutoExportRetries::Row> AutoExportRetries::Due(Clock::time_point now) const
{
    QList<Row> due;
    for (const Row& row : rows)
        if (row.timed && row.due <= now)
            due << row;
    return due;
}

// The pointer leads into rows, so use it only until the list next changes.
const AutoExportRetries::Row* AutoExportRetries::Find(bool vehicle, int id) const
{
    for (const Row& row : rows)
        if (row.vehicle == vehicle && row.id == id)
            return &row;
    return nullptr;
}
