/*
 * Lets a worker thread sleep until a deadline or a stop, and wait for ticked rows that another
 * thread delivers, using Qt's mutex and wait condition. A request starts with Begin, which must
 * come before any Deliver that answers it; Wait then copies the rows out.
 */
#include "workerthreads.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

WorkerTimings& TheWorkerTimings()
{
    static WorkerTimings timings;
    return timings;
}

void RunningFlag::Clear()
{
    QMutexLocker locker(&lock);
    running.store(false);
    cleared.wakeAll();
}

bool RunningFlag::Wait(int seconds, int stepMs)
{
    QMutexLocker locker(&lock);
    QDeadlineTimer deadline(static_cast<qint64>(seconds) * stepMs);
    // Wake-ups without cause go back to sleep until the same deadline.
    while (running.load() && !deadline.hasExpired())
        cleared.wait(&lock, deadline);
    return running.load();
}

void TickedRowsHandoff::Begin()
{
    QMutexLocker locker(&lock);
    done = false;
    tickedVehicles.clear();
    tickedDrivers.clear();
}

bool TickedRowsHandoff::Wait(RunningFlag& running, int stepMs, QList<TickedRow>& vehicles, QList<TickedRow>& drivers)
{
    QMutexLocker locker(&lock);
    while (!done)
    {
        // The mutex is released during the sleep, which lets Deliver in; stepMs bounds how long a
        // cleared flag goes unnoticed without WakeAll.
        wake.wait(&lock, static_cast<unsigned long>(stepMs));
        if (!running.IsSet())
            return false;
    }
    vehicles = tickedVehicles;
    drivers = tickedDrivers;
    return true;
}

void TickedRowsHandoff::Deliver(const QList<TickedRow>& vehicles, const QList<TickedRow>& drivers)
{
    QMutexLocker locker(&lock);
    tickedVehicles = vehicles;
    tickedDrivers = drivers;
    done = true;
    wake.wakeAll();
}

void TickedRowsHandoff::WakeAll()
{
    QMutexLocker locker(&lock);
    wake.wakeAll();
}
