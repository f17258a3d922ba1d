// Running the jobs of a batch: up to N preluxa processes at a time (or, with
// an in-process job runner, up to N jobs in threads of this process), each
// started directly (no shell) in preluxa-batch's own working directory, with
// its console output captured. Jobs for the same download file run one after
// the other in job-file order, and an append job waits for the jobs before it
// on that file; after a failed job for a file, the append jobs after it for
// that file are skipped, because they would append to the previous night's
// content. A create job (MODE "1...") for the file runs again.
//
// Each job first takes its target's lock (see batch_files.h), waiting while
// another batch holds it, then removes the temporary files killed batches
// left for that target, and holds the lock until its file is renamed or
// removed. Every preluxa runs in a process group of its own and is killed
// when preluxa-batch dies, even by SIGKILL (PR_SET_PDEATHSIG).
#pragma once

#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_report.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Seconds between SIGTERM and SIGKILL for a job that is being ended.
constexpr int kKillGraceSeconds = 5;

// How a job built in this process ended.
struct InProcessResult {
    int exitStatus = 255;           // the exit status preluxa would return: 0 or 255
    std::string failure;            // with 255: what failed, said instead of an exit status
    std::vector<std::string> notes; // what the engine has to say about the job
};

// Builds a job's file in this process instead of starting preluxa: writes
// to `temp`, puts the console output preluxa would print into captureFd.
typedef std::function<InProcessResult(const BatchJob &job, const std::string &temp, int captureFd)>
    InProcessJob;

struct BatchSettings {
    std::string preluxa;     // the generator executable
    InProcessJob inProcess;  // set: jobs run in this process, each in a thread, not as preluxa
    std::function<void()> interrupt; // with inProcess: makes the running job fail soon
    // With inProcess: called in the batch's thread as each job starts, in
    // the order the jobs start, before inProcess runs it.
    std::function<void(const BatchJob &job)> starting;
    int workers = 1;         // jobs running at the same time, at least 1
    int timeoutSeconds = 0;  // per job, 0 for none: the wait for the lock, and the run
    ReplaceGuard guard;      // when a create job's file may replace the target
    mode_t newTargetMode = kNewTargetMode; // the permission bits of a target the batch creates
    bool quiet = false;      // nothing on standard output
    bool dryRun = false;     // compare each new file with its target, replace none
    bool utf8 = false;       // the locale's character set is UTF-8
    std::FILE *out = stdout; // summaries of jobs that succeeded, the total line
    std::FILE *err = stderr; // summaries of jobs that failed or were skipped
    // Records the jobs as the batch goes (the journal), in the batch's
    // thread: with `replacing` right before a job's new file replaces its
    // target, and once for every job when it is finished. Returns an empty
    // text or the reason it could not record; a change that could not be
    // recorded does not reach its target, the job fails. Unset: nothing.
    std::function<std::string(size_t index, const JobOutcome &outcome, const JobFile *replacing)>
        record;
};

// What became of a batch.
struct BatchOutcome {
    std::vector<JobOutcome> jobs; // per job, in job-file order
    int ok = 0;
    int failed = 0;
    int skipped = 0;
    int stopSignal = 0; // SIGINT, SIGTERM or SIGHUP when one stopped the batch
    std::string unrecorded; // why a finished job could not be recorded, the first time
};

// Runs every job and prints each one's summary as it ends (completion order),
// then the total line. SIGINT, SIGTERM and SIGHUP stop the batch: running
// jobs get SIGTERM (SIGKILL after kKillGraceSeconds) and fail, jobs not yet
// started are skipped. The caller blocks SIGCHLD, SIGINT, SIGTERM and SIGHUP
// before the call (see BlockBatchSignals) and keeps them blocked: they are
// taken with sigtimedwait, so none is lost between starting a job and waiting.
BatchOutcome RunBatchJobs(const std::vector<BatchJob> &jobs, const BatchSettings &settings);

// Blocks the signals RunBatchJobs waits for.
void BlockBatchSignals();
