// The machine-readable record of one batch run (--report=FILE): a JSON
// object with the run's settings, times and totals and one object per job,
// written atomically so a monitor never reads half a report.
//
//     {
//       "program": "preluxa-batch", "version": "1.0.0",
//       "job_file": "nightly.jobs", "working_directory": "/opt/zeit/srv/preluxa",
//       "started": "2026-12-12T02:30:00+01:00", "ended": "...", "seconds": 4.2,
//       "exit_status": 1, "signal": null, "problems": [],
//       "settings": {"jobs": 2, "timeout": 3600, "max_shrink": 50, "allow_empty": false},
//       "totals": {"jobs": 3, "ok": 2, "failed": 1, "skipped": 0},
//       "access": {"badges_gained": 1, "terminals_gained": 2, "badges_lost": 0, ...},
//       "job_results": [{"job": 1, "line": 2, "function": "MGDNL31P", ...}, ...]
//     }
//
// Texts are UTF-8: preluxa's console lines converted from Windows-1252, job
// fields and paths as they are when they are UTF-8, otherwise converted from
// Windows-1252 too.
#pragma once

#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_report.h"

#include <chrono>
#include <string>
#include <vector>

struct RunReport {
    std::string jobFile;
    std::string workingDirectory;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double seconds = 0.0;
    int exitStatus = 0;
    int stopSignal = 0;                // the signal that stopped the batch, 0 when none
    long pid = 0;                      // the batch's process id, for the journal
    std::vector<std::string> problems; // why nothing ran (exit status 2)
    int workers = 0;
    std::string engine;                // "installation" or "per-job"
    bool dryRun = false;               // --dry-run: no target was replaced
    long statements = -1;              // installation run: statements sent, -1 otherwise
    double transactionSeconds = -1;    // installation run: how long its snapshot was open
    int timeoutSeconds = 0;
    ReplaceGuard guard;
    std::vector<BatchJob> jobs;
    std::vector<JobOutcome> outcomes; // per job, in job-file order
};

// A time as ISO 8601 in local time with its offset: 2026-12-12T02:30:00+01:00.
std::string IsoTime(std::chrono::system_clock::time_point time);


// The report as JSON text, ending with a line feed.
std::string RunReportJson(const RunReport &report);

// The journal's lines (--journal=FILE, see batch_journal.h), each one JSON
// object ending with a line feed, all carrying the night's start ("night")
// and the batch's process id ("pid") so the lines of one night can be found
// again. Badge numbers, field names, readers and booking classes only: no
// field value of a badge, so no PIN.

// A job's line ("type": "job"). With sha256 (the new file's content) it is
// written before the new file replaces the target: "file" then reads
// "pending", and "target_path" holds the target's absolute path.
std::string JournalJobLine(const RunReport &report, size_t index, const JobOutcome &outcome,
                           const std::string &sha256 = "", const std::string &targetPath = "");

// What a pending job did to its target once the rename was tried ("type":
// "commit"): "file" as in the report, and the reason when it failed.
std::string JournalCommitLine(const RunReport &report, size_t index, const JobOutcome &outcome);

// The night's line ("type": "night"), written after its jobs.
std::string JournalNightLine(const RunReport &report);

// What a later night found of a pending job without its commit line
// ("type": "recovered", with that job's night, pid and number): whether the
// content its line names is the target's now ("arrived"), or why that could
// not be told.
std::string JournalRecoveredLine(const RunReport &report, const std::string &night, long pid,
                                 long job, const std::string &targetPath, bool arrived,
                                 const std::string &problem);

// Writes text to path atomically, with the permissions of a new file (0666
// less the umask). Returns an empty text or the reason, which names the file
// as `what` ("the report").
std::string WriteOutputFile(const std::string &path, const std::string &text, const char *what);

// WriteOutputFile for the report.
std::string WriteReportFile(const std::string &path, const std::string &text);
