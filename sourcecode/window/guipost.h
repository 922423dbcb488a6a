#pragma once
// The one way work reaches the GUI thread from the library's and the worker
// threads: a posted event that the runner's thread carries out.
#include <QObject>

#include <functional>

class GuiWorkRunner : public QObject
{
public:
    using QObject::QObject;
    // From any thread; returns at once. The work runs on the runner's thread
    // in the order it was posted; work still waiting when the runner goes is
    // dropped.
    void Post(std::function<void()> work);

protected:
    void customEvent(QEvent* event) override;
};
