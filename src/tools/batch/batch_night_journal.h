// The journal of one night (see batch_journal.h): opened before the first
// job, with what earlier nights left unfinished looked at first; each job
// recorded as it ends, and before its new file replaces its target; the
// night's line last.
#pragma once

#include "tools/batch/batch_files.h"
#include "tools/batch/batch_journal.h"
#include "tools/batch/batch_report.h"
#include "tools/batch/batch_run_report.h"

#include <string>
#include <vector>

struct NightJournal {
    Journal journal;
    const RunReport *report = nullptr; // the night's key and jobs
    std::vector<bool> pending;         // per job: its line went before its file's rename
    std::vector<bool> recorded;        // per job: its line and, when pending, its commit line
};

// Opens the journal at path and appends a "recovered" line for each job of
// an earlier night whose file was to replace its target and whose commit
// line is missing: whether the content it names is the target's now. Returns
// an empty text or why the night cannot keep its journal (it must not run).
std::string StartNightJournal(const std::string &path, const RunReport &report,
                              NightJournal *night);

// Records a job (see BatchSettings::record): with `replacing`, its line with
// the new file's SHA-256, before the rename; without, its line, or its commit
// line when its line went before. Returns an empty text or the reason.
std::string RecordJob(NightJournal *night, size_t index, const JobOutcome &outcome,
                      const JobFile *replacing);

// Records the jobs not recorded yet (those of a night that ran none) and the
// night's line, and closes the journal. Returns an empty text or the reason.
std::string EndNightJournal(NightJournal *night);
