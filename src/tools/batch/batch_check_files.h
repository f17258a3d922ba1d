// The preflight's look at the files a run writes: every download file's
// directory, its lock, its temporary file and the rename over it, and the
// report. Each is tried as the batch does it, and what was made is removed
// at once.
#pragma once

#include "tools/batch/batch_check_texts.h"
#include "tools/batch/batch_jobs.h"

#include <string>
#include <vector>

// The files a run writes besides the download files.
struct RunOutputs {
    std::string report;  // --report: empty for none
    std::string journal; // --journal: empty for none
};

// For every distinct download file of the jobs: its directory exists; an
// existing one that others may read is a warning (it keeps its mode); this
// user takes its lock (a lock another batch holds is a note, and then
// nothing more is tried for that file), creates the temporary file under the
// name the batch uses, copies the download file into it for an append job,
// and may rename a file over the download file (a sticky directory lets only
// the file's owner do so). Then the report file: a temporary file is created
// beside it and removed again. Adds one finding per problem or warning.
void CheckRunFiles(const std::vector<BatchJob> &jobs, const RunOutputs &outputs,
                   std::vector<CheckFinding> *findings);

// Adds a warning "WHAT is readable by others (mode 0644); WHY" when the
// regular file at path grants reading to others; nothing for a file that is
// not there.
void WarnIfReadableByOthers(const std::string &path, const std::string &what,
                            const std::string &why, std::vector<CheckFinding> *findings);
