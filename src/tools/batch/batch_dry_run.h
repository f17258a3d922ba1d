// The end of a job in a dry run (--dry-run): the new file is checked as for a
// replacement and compared with the target badge by badge, as preluxa-view
// --diff compares them; then it is removed and the target stays as it was.
#pragma once

#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"

#include <string>

struct DryRunResult {
    CommitResult check;      // the guard's verdict: reason empty when the file would replace
    bool changed = false;    // the target is missing or its bytes differ from the new file's
    std::string note;        // what the job would do: "dry run: ..."
    std::string summary;     // the comparison's summary line, empty when none could be made;
                             // for a file not there yet "TYPE: new file: N badges"
    std::string differences; // the comparison as preluxa-view --diff prints it (or why not)
};

// Checks, compares and removes the job's temporary file. `utf8` prints the
// differences in UTF-8 instead of the files' Windows-1252.
DryRunResult DryRunJobFile(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                           bool utf8, JobFile *file);
