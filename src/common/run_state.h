// State of a run that run control sets up and the lookups and writers read, one
// per thread: the installation run builds several jobs at the same time.
#pragma once

#include <cstdio>

extern thread_local FILE *DownloadFile; // the open download file; written only by the writers
extern thread_local int VerboseMode;   // 1 when the run was started with "/d"
