#include "stopsignals.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/StopRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace
{
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Atomics, lock-free: the handler may run on any thread.
int gPipe[2] = {-1, -1};
std::atomic<int> gWriteEnd{-1};
std::atomic<bool> gReceived{false};
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

void HandleStop(int)
{
    const int saved = errno;
    gReceived = true;
    RequestProgramStop();
    const char byte = 1;
    // Non-blocking: a full pipe already wakes the GUI thread.
    (void)!::write(gWriteEnd.load(), &byte, 1);
    errno = saved;
}
} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // Made once and never closed: a handler still running on another thread
    // must not write into a descriptor that has been reused.
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gWriteEnd = gPipe[1];
    gReceived = false;
    ClearProgramStop();
    notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::OnSignal);
    for (int i = 0; i < kSignalCount; ++i)
    {
        struct sigaction current = {};
        if (::sigaction(kStopSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = HandleStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        gInstalled[i] = ::sigaction(kStopSignals[i], &action, &gPrevious[i]) == 0;
    }
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < kSignalCount; ++i)
    {
        if (gInstalled[i])
            ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
}

bool StopSignals::Received()
{
    return gReceived;
}

void StopSignals::OnSignal()
{
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0)
    {
    }
    // Dialogs first end their own loops; the last window closed ends the
    // main loop, and quit ends any loop that a window kept running.
    QApplication::closeAllWindows();
    // A box without a cancel button refuses to close; hidden, its loop ends.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            widget->hide();
    QCoreApplication::quit();
}

bool StopSignals::eventFilter(QObject* watched, QEvent* event)
{
    // A window that opens after a stop, such as the next start-up prompt,
    // goes again at once: its loop ends on the hide. The event is read last:
    // work posted from other threads goes to no widget, and is read only
    // where its order is told to the thread sanitizer.
    if (gReceived.load(std::memory_order_relaxed) && watched->isWidgetType())
    {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && event->type() == QEvent::Show)
        {
            QPointer<QWidget> shown(widget);
            QMetaObject::invokeMethod(
                this, [shown] {
                    if (shown)
                        shown->hide();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
