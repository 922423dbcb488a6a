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
    running.store(false);
    cleared.notify_all();
}

bool RunningFlag::Wait(int seconds, int stepMs)
{
    std::unique_lock<std::mutex> locker(lock);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds) * stepMs);
    cleared.wait_until(locker, deadline, [this] { return !running.load(); });
    return running.load();
}

void EarlyPass::Arm()
{
    std::lock_guard<std::mutex> locker(lock);
    if (!armed)
        since = std::chrono::steady_clock::now();
    armed = true;
}

void EarlyPass::Settle()
{
    std::lock_guard<std::mutex> locker(lock);
    armed = false;
}

bool EarlyPass::Due(int delayMs)
{
    std::lock_guard<std::mutex> locker(lock);
    return armed && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(delayMs);
}

void TickedRowsHandoff::Begin()
{
    std::lock_guard<std::mutex> locker(lock);
    done = false;
    tickedVehicles.clear();
    tickedDrivers.clear();
}

bool TickedRowsHandoff::Wait(RunningFlag& running, int stepMs, QList<TickedRow>& vehicles, QList<TickedRow>& drivers)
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
    return true;
}

void TickedRowsHandoff::Deliver(const QList<TickedRow>& vehicles, const QList<TickedRow>& drivers)
{
    std::lock_guard<std::mutex> locker(lock);
    tickedVehicles = vehicles;
    tickedDrivers = drivers;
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

bool JobThread::Post(std::function<void()> job)
{
    std::lock_guard<std::mutex> locker(lock);
    if (stopping.load())
        return false;
    jobs.push_back(std::move(job));
    if (!thread.joinable())
        thread = StartThread([this] { Run(); });
    wake.notify_all();
    return true;
}

void JobThread::Stop()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> locker(lock);
        stopping.store(true);
        jobs.clear();
        wake.notify_all();
        ending = std::move(thread);
    }
    if (ending.joinable())
        ending.join();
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
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        locker.unlock();
        job();
        job = nullptr;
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
    if (!posted)
    {
        std::lock_guard<std::mutex> locker(lock);
        folders.erase(folder);
    }
}
