/*
 * Places the job class's allocation macro; its members are inline.
 */
#include "model/CDownloadJob.h"

ZOLVEX_DEFINE_ALLOC(CDownloadJob)
