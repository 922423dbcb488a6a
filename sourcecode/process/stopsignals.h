#pragma once
// SIGINT, SIGTERM and SIGHUP end the program as closing its window does.
// The handler only writes to a pipe; the GUI thread reads it and closes the
// windows, so the usual shut-down runs on the GUI thread. A signal that was
// ignored when the program started (nohup, a script's background job) stays
// ignored. After a stop no window stays open: prompts answer cancel at once
// (see prompts.h), and any window shown later is hidden again.
#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT
public:
    // After the application object: the pipe is watched by its event loop.
    explicit StopSignals(QObject* parent = nullptr);
    // Gives the signals back to their previous handlers.
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal has arrived, also one the event loop has not seen yet.
    static bool Received();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSignal();
    QSocketNotifier* notifier = nullptr;
};
