#include "debuglines.h"

#include <cstdio>

std::string WithoutEmptyLines(const std::string& text, bool& atLineStart)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
    {
        if (c == '\n' && atLineStart)
            continue;
        kept.push_back(c);
        atLineStart = c == '\n';
    }
    return kept;
}

NonEmptyDebugLines::NonEmptyDebugLines()
{
    // The debug output calls its sink under its own lock, so the state needs none.
    mPrevious = SetDebugSink([atLineStart = true](const std::string& text) mutable {
        const std::string kept = WithoutEmptyLines(text, atLineStart);
        std::fwrite(kept.data(), 1, kept.size(), stderr);
    });
}

NonEmptyDebugLines::~NonEmptyDebugLines()
{
    SetDebugSink(std::move(mPrevious));
}
