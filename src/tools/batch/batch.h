// preluxa-batch: builds the download files of many terminals in one go, for
// the nightly job of an administrator.
//
//     preluxa-batch [-q] [-j N] [-C DIR] [--timeout=SECONDS] [--max-shrink=PERCENT]
//                   [--allow-empty] [--mode=OCTAL] [--report=FILE] [--preluxa=PATH] JOBFILE
//     preluxa-batch [-C DIR] [--report=FILE] --check JOBFILE
//
// JOBFILE lists one preluxa run per line (see batch_jobs.h). -j N runs N
// jobs at a time (default: the number of online processors); --preluxa names
// the generator (default: preluxa in the directory of preluxa-batch). -C DIR
// changes to DIR before anything else, as make -C does, so every relative
// path on the command line is taken from there. Every job runs in that
// working directory, so relative download paths and the configuration file
// resolve as for a direct run. --timeout, --max-shrink and --allow-empty set
// the limits of batch_workers.h and batch_files.h, --mode the permission
// bits of a download file the batch creates; -q keeps standard output
// empty (with --dry-run: but for the jobs whose file would change); --report
// writes the JSON report of batch_run_report.h. --check runs no job: it loads
// the job file and checks the installation and the files for it
// (batch_check.h), and takes no option but -C and --report, whose file it
// checks can be written.
#pragma once

// Exit statuses.
constexpr int kBatchSucceeded = 0;  // every job succeeded; --dry-run: every file up to date
constexpr int kBatchJobFailed = 1;  // at least one job failed or was skipped (--dry-run: would
                                    // fail); --check: a problem
constexpr int kBatchUsageError = 2; // bad command line or job file, or no configuration file or
                                    // connection for the run: nothing was run
constexpr int kBatchWouldChange = 3; // --dry-run: no job would fail, some file would change
// 128 + N: signal N stopped the batch; its jobs were ended, their files kept.

// Runs the command line; messages about it and the summaries of failed jobs
// go to standard error, the other summaries, --help and --version to
// standard output. Returns an exit status.
int RunBatch(int argc, char **argv);
