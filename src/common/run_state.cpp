/*
 * Defines the per-thread run state; both values start null or zero.
 */
#include "common/run_state.h"

thread_local FILE *DownloadFile = nullptr;
thread_local int VerboseMode = 0;
