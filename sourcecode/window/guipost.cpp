#include "guipost.h"

#include <QCoreApplication>
#include <QEvent>

// Qt's event queue is not built with the thread sanitizer, so the order it
// gives between posting and running is told to the sanitizer here.
#if defined(__SANITIZE_THREAD__)
#define ZOLVEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOLVEX_TSAN 1
#endif
#endif

#ifdef ZOLVEX_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace
{
const QEvent::Type kPostedWork = static_cast<QEvent::Type>(QEvent::registerEventType());

// Everything the poster did before posting is seen from here on. Harmless
// for an event that was never sent this way.
void Arrived(QEvent* event)
{
#ifdef ZOLVEX_TSAN
    __tsan_acquire(event);
#else
    (void)event;
#endif
}

void Sent(QEvent* event)
{
#ifdef ZOLVEX_TSAN
    __tsan_release(event);
#else
    (void)event;
#endif
}

class PostedWork : public QEvent
{
public:
    explicit PostedWork(std::function<void()> work) : QEvent(kPostedWork), work(std::move(work)) {}
    // Also when Qt drops the event unrun, on the receiver's thread.
    ~PostedWork() override { Arrived(this); }

    std::function<void()> work;
};
} // namespace

void GuiWorkRunner::Post(std::function<void()> work)
{
    auto* event = new PostedWork(std::move(work));
    Sent(event);
    QCoreApplication::postEvent(this, event);
}

void GuiWorkRunner::customEvent(QEvent* event)
{
    // Before the event is read at all: Qt wrote it on the poster's thread.
    Arrived(event);
    if (event->type() != kPostedWork)
        return QObject::customEvent(event);
    auto* posted = static_cast<PostedWork*>(event);
    if (posted->work)
        posted->work();
}
