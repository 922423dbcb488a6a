#include "workerthreads.h"

#include <chrono>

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
