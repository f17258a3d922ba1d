// What preluxa-batch prints: one summary line per job as it finishes, the
// job's last console lines when it failed, and the total line at the end.
// Jobs that succeeded go to standard output, the others with their lines to
// standard error:
//
//     ok      job 1 (line 3) T1 IDSTAMM: read 12 written 11 exit 0 1.3 s
//     FAILED  job 2 (line 4) T2 MGDNL99P: read - written - exit 255 0.0 s
//         Unbekannte DNL-Funktion: MGDNL99P
//         preluxa-batch: 'out/t2.dnl' left as it was
//     total: jobs 2, ok 1, failed 1, skipped 0, 1.4 s
//
// preluxa's console lines are Windows-1252; they are shown in UTF-8 when the
// locale's character set is UTF-8.
#pragma once

#include "tools/batch/batch_changes.h"
#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// How a job ended.
enum JobResult {
    JOB_OK,      // preluxa exited with 0 and the target was replaced
    JOB_FAILED,  // preluxa failed or the target could not or may not be replaced
    JOB_SKIPPED, // not started: an earlier job for the same file failed, or the batch was stopped
};

// The end of one job, as the summary and the run report tell it.
struct JobOutcome {
    JobResult result = JOB_SKIPPED;
    int exitStatus = -1;                   // preluxa's exit status, -1 when it did not exit
    int signal = 0;                        // the signal that ended preluxa, 0 when none did
    std::string failure;                   // a job built in this process: what failed, for
                                           // the reason instead of an exit status of preluxa
    bool timedOut = false;                 // ended by preluxa-batch after --timeout
    std::string output;                    // preluxa's console output, stdout and stderr
    std::string note;                      // preluxa-batch's own message, empty when none
    double seconds = 0.0;                  // from the job's start to its end
    TargetChange target = TARGET_KEPT;     // what the job did to its target
    JobChanges changes;                    // a real run: the new file against the target
    bool handedOn = false;                 // the new file went on to the next job for the target
    FileCount newFile;                     // the new file, when it was checked
    FileCount oldFile;                     // the target before, when it was checked
    std::vector<std::string> staleRemoved; // temporary files of killed batches removed
    std::vector<std::string> engineNotes;  // statements the installation run sent per badge, and why
    bool dryRun = false;                   // compared with the target instead of replacing it
    bool wouldChange = false;              // dry run: the target is missing or would change
    std::string diffSummary;               // dry run: the comparison's summary line, or empty
    std::string differences;               // dry run: the comparison as preluxa-view --diff prints it
};

// The changes a job made to its target: its comparison when it created,
// replaced or kept its target unchanged; null when the target stayed as it
// was for another reason (the job failed, was refused or handed its file on).
const JobChanges *AppliedChanges(const JobOutcome &outcome);

// AppliedChanges of every job, in order; a default JobChanges (not compared)
// for a job that made none.
std::vector<JobChanges> NightChanges(const std::vector<JobOutcome> &outcomes);

// Console lines of a failed job repeated under its summary line.
constexpr size_t kFailureLineCount = 3;

// Finds the last totals line "Ausweise gesamt: R davon in Datei gestellt: W"
// of preluxa's output. Returns true and the two counts when there is one.
bool ParseTotalsLine(std::string_view output, long *badgesRead, long *badgesWritten);

// The last `count` lines of the output that hold more than blanks, oldest
// first; a carriage return also ends a line.
std::vector<std::string> LastConsoleLines(std::string_view output, size_t count);

// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// A text of the job file (a field or a path) in UTF-8: as it is when it is
// UTF-8 already, otherwise read as Windows-1252.
std::string JobTextAsUtf8(const std::string &text);

// Prints the job's summary line and, unless it succeeded, the lines that say
// why, indented by four blanks. With utf8, preluxa's lines and the job's
// fields are converted to UTF-8.
void PrintJobSummary(std::FILE *out, const BatchJob &job, int jobNumber, const JobOutcome &outcome,
                     bool utf8);

// Prints the total line.
void PrintBatchTotal(std::FILE *out, int jobs, int ok, int failed, int skipped, double seconds);

// RefusedBadges (batch_changes.h) of the jobs' console output.
std::vector<std::string> RefusedBadgesOf(const std::vector<JobOutcome> &outcomes);
