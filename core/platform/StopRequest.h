#pragma once
// A stop asked of the whole program, such as a stop signal. Long work that
// runs before the event loop (a store's salvage at the start) looks at it,
// so the program ends within moments. Safe to set from a signal handler.
#include "platform/ZolvexExport.h"

ZOLVEX_API void RequestProgramStop();
ZOLVEX_API bool ProgramStopRequested();
// A new run of the program, or of a test, starts without one.
ZOLVEX_API void ClearProgramStop();
