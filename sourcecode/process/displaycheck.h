#pragma once
// Whether the window system can be reached, asked before Qt would abort
// without it (and the crash layer would take that for a crash).
#include <string>

// Empty when the program may go on; otherwise one line for the user that
// names the missing display.
std::string MissingDisplay();
