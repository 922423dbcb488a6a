/*
 * Routes debug text and message boxes to replaceable handlers, one of each and each behind its own
 * lock. Setting a handler returns the one before, which CDebugCapture keeps and puts back when it
 * ends. Without handlers, text goes to standard error and a message box turns into debug text.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <memory>

namespace
{
std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}
DebugSink& Sink()
{
    static DebugSink sink;
    return sink;
}
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void DebugOutput(const std::string& text)
{
    // The sink runs with this lock held, so it must not call DebugOutput or SetDebugSink itself.
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink())
    {
        Sink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void DebugOutput(const char* text)
{
    DebugOutput(std::string(text ? text : ""));
}

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    DebugSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

CDebugCapture::CDebugCapture()
{
    mPrevious = SetDebugSink([this](const std::string& text) {
        std::lock_guard<std::mutex> guard(mLock);
        mText += text;
    });
}

CDebugCapture::~CDebugCapture()
{
    // Nested captures must end in reverse order, or the sink of an ended capture comes back.
    SetDebugSink(std::move(mPrevious));
}

std::string CDebugCapture::Text() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mText;
}

void CDebugCapture::Clear()
{
    std::lock_guard<std::mutex> guard(mLock);
    mText.clear();
}

bool CDebugCapture::Contains(const std::string& part) const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mText.find(part) != std::string::npos;
}

void ShowMessageBox(const std::string& text)
{
    // The copy is called outside the lock, so a hook may open another box or replace the hook.
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = Hook();
    }
    if (hook)
        hook(text);
    else
        DebugOutput("Message box: " + text + "\n");
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> guard(HookLock());
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
