#pragma once
// Stand-in for the debugger output: standard error by default; tests and
// benchmarks can install a sink of their own.
#include <functional>
#include <mutex>
#include <string>

#include "platform/ZolvexExport.h"

using DebugSink = std::function<void(const std::string& text)>;

ZOLVEX_API void DebugOutput(const char* text);
ZOLVEX_API void DebugOutput(const std::string& text);
// Installs a sink (an empty one restores standard error) and returns the previous sink.
ZOLVEX_API DebugSink SetDebugSink(DebugSink sink);

// Collects everything written to the debug output while it lives.
class ZOLVEX_API CDebugCapture
{
public:
    CDebugCapture();
    ~CDebugCapture();
    CDebugCapture(const CDebugCapture&) = delete;
    CDebugCapture& operator=(const CDebugCapture&) = delete;
    std::string Text() const;
    void Clear();
    bool Contains(const std::string& part) const;

private:
    mutable std::mutex mLock;
    std::string mText;
    DebugSink mPrevious;
};

// The library's modal message box; the program installs a GUI handler, tests a recorder.
using MessageBoxHook = std::function<void(const std::string& text)>;
ZOLVEX_API void ShowMessageBox(const std::string& text);
ZOLVEX_API MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
