// Running the jobs of a batch with either engine, for the tests that hold
// the installation run against preluxa: the jobs of an installation, the
// two engines' runs, and their comparison job by job.
#pragma once

#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_workers.h"
#include "tools/batch/installation_run.h"

#include "support/installation.h"

#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

// Console lines, sorted.
std::vector<std::string> SortedOutputLines(const std::string &text);

// The records of a file as runs of one badge each, in file order, each
// run's records sorted: rows that tie in a statement's order only ever
// reorder the records of one badge, never the badges.
std::vector<std::pair<std::string, std::vector<std::string>>>
BadgeRuns(const std::string &file, const std::string &function);

// Every terminal of the loaded installation, and one that is not there.
std::vector<std::string> TerminalsOfInstallation();

// A job of every function for each terminal, each into its own file under
// `directory` of the working directory, created anew.
std::vector<BatchJob> JobsFor(const std::vector<std::string> &terminals,
                              const std::string &directory);

struct EngineRun {
    BatchOutcome outcome;
    std::vector<std::string> files; // per job, its file's bytes ("" when there is none)
    InstallationTotals totals;      // the installation run's
};

// How the installation run is made to work.
struct RunShape {
    int workers = 2;       // jobs at the same time
    bool lookAhead = true; // it knows the jobs, so it sends the next terminal's statements ahead
};

// Runs the jobs in the installation's working directory with one of the two
// engines (the installation run in this process, or preluxa per job); the
// process's signal mask and working directory are restored.
EngineRun RunEngine(const Installation &installation, const std::vector<BatchJob> &jobs,
                    bool installationRun, RunShape shape = {});

// Compares every job of two runs of the same jobs: result, exit status,
// console output and file, byte for byte, except where rows tie in a
// statement's order: where the bytes differ, each badge's records are
// compared as a set.
void ExpectSameJobs(const std::vector<BatchJob> &jobs, const EngineRun &a, const EngineRun &b);

// The first statement of the read-only login found waiting for a metadata
// lock whose text holds `marker` (a LIKE pattern), on the caller's own
// connection; empty when none turned up within half a minute.
std::string WaitingStatementId(MYSQL *connection, const std::string &marker);
