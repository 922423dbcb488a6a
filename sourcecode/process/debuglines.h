#pragma once
// The program's debug output goes to standard error without empty lines:
// the library's log puts a newline before and after every text, which left
// every other line of the output empty. What the library writes is kept;
// only the newlines that would end an empty line are left out.
#include <string>

#include "platform/DebugOutput.h"

// The text without the newlines that would end an empty line. atLineStart
// carries over from one text to the next: true when the output so far ends
// with a newline (or is empty).
std::string WithoutEmptyLines(const std::string& text, bool& atLineStart);

// While it lives, the debug output is written to standard error this way.
class NonEmptyDebugLines
{
public:
    NonEmptyDebugLines();
    ~NonEmptyDebugLines();
    NonEmptyDebugLines(const NonEmptyDebugLines&) = delete;
    NonEmptyDebugLines& operator=(const NonEmptyDebugLines&) = delete;

private:
    DebugSink mPrevious;
};
