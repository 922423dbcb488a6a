#pragma once
// Every pause of the download manager and of one download, in one place, so
// tests can shorten them. Each wait reads the values when it starts.
#include "platform/ZolvexExport.h"

struct ZOLVEX_API SFleetTimings
{
    // The operation thread's pause between two looks at the schedule.
    unsigned operationPollMs = 1000;
    // After asking for a list exchange, before a download thread starts.
    unsigned listWaitStepMs = 500;
    int listWaitSteps = 4;
    // How long a vehicle whose tachograph is not known to be ready waits
    // before its authentication starts.
    unsigned tachoWaitStepMs = 500;
    int tachoWaitSteps = 20;
    // Upper bound of a download's look at whether it has ended.
    unsigned downloadPollMs = 1000;
    // Step in which the manager's destructor waits for its threads.
    unsigned stopWaitStepMs = 200;
    // After a list exchange that brought no lists, the operation thread asks
    // again this long after it ended, until one succeeds.
    unsigned listRetryMs = 60000;
    // A write kept while another program holds the store is tried again
    // after this pause, each try waiting this long for the other's lock.
    unsigned keptWriteRetryMs = 500;
    unsigned keptWriteLockWaitMs = 1000;
    // At shut-down, how long the kept writes are still tried.
    unsigned keptWriteFinishMs = 3000;
    // The free room a download needs before it starts: for its file on the
    // download folder's file system, for the store's writes on the data
    // folder's (both on one when they share it).
    unsigned long long downloadFileRoomBytes = 16ULL << 20;
    unsigned long long storeRoomBytes = 8ULL << 20;
    // While a folder keeps downloads waiting (full, read-only, not made),
    // it is looked at again after this pause.
    unsigned folderRetryMs = 15000;
    // A download whose file failed the same way twice is failed; from its
    // second such round on, its card session waits this long, doubled at
    // each further round up to the longest.
    unsigned long long repeatFailurePauseMs = 900000;
    unsigned long long repeatFailurePauseMaxMs = 4ULL * 3600 * 1000;
};

ZOLVEX_API SFleetTimings GetFleetTimings();
ZOLVEX_API void SetFleetTimings(const SFleetTimings& timings);
