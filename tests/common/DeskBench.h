#pragma once
// What the window benchmarks share: the waits of the GUI thread, the run of
// its event loop until a phase is done, and a cell's text.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTimer>

#include <functional>

// The waits of the GUI thread: the lateness of a 10 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
            {
                const qint64 late = now - last - 10000000;
                worst = qMax(worst, late);
                if (late > 100000000)
                    over100 += late;
            }
            last = now;
        });
    }
    void Start()
    {
        worst = over100 = 0;
        last = -1;
        clock.start();
        timer.start();
    }
    // The longest wait, and all waits over 100 ms together.
    double WorstMs() const { return double(worst) / 1e6; }
    double Over100S() const { return double(over100) / 1e9; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    qint64 over100 = 0;
};

// Runs the GUI thread until done() holds (or the limit has passed); the seconds taken.
inline double RunUntil(const std::function<bool()>& done, qint64 limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(clock.nsecsElapsed()) / 1e9;
}

inline QString Text(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}
