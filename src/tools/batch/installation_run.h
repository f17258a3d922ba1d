// The installation run, preluxa-batch's default engine: every job of the
// job file built in this process, on one connection, from one read-only
// snapshot (started before the first read), with the statement cache of
// statement_cache.h answering the generator's statements. Each job's file
// and console output are those preluxa writes for the job on that snapshot.
#pragma once

#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_workers.h"

#include <string>
#include <vector>

// What an installation run sent and how long its transaction was open.
struct InstallationTotals {
    bool connected = false;
    long statements = 0;           // statements sent to the server
    double transactionSeconds = 0; // from the connection to its end
};

// Starts the run: nothing is read before ConnectBeforeJobs or, without it,
// the first job, which connects as preluxa does (configuration file, login,
// snapshot). With the batch's jobs (kept until EndInstallationRun), the
// statements of the terminal that comes next are sent while this one's
// jobs walk.
void StartInstallationRun(const std::vector<BatchJob> *jobs = nullptr);

// How the connection made before any job ended.
struct RunConnection {
    bool connected = false; // the generator's login worked
    std::string failure;    // otherwise what failed, in one line
    std::string output;     // the generator's console lines of the attempt (Windows-1252)
    int stopSignal = 0;     // SIGINT, SIGTERM or SIGHUP came meanwhile: nothing is to run
};

// Reads the configuration file and connects as preluxa does, once, before
// any job starts, so that a failure every job would meet is found and said
// once. The attempt is cut after timeoutSeconds (0: never) and at a stop
// signal, which the caller keeps blocked. With keep (the installation run,
// after StartInstallationRun) the jobs go on with the connection and its
// snapshot; without (--per-job, whose jobs connect on their own) it is
// closed again.
RunConnection ConnectBeforeJobs(int timeoutSeconds, bool keep);

// Called as each job starts, in the batch's thread (BatchSettings::starting).
void StartInstallationJob(const BatchJob &job);

// Builds one job (see InProcessJob in batch_workers.h): its console output
// goes to captureFd, the notes of the statement cache to the result's notes.
// A run that could not connect gives every job the console output of the
// failed connection and exit status 255. A failed job's result says what
// failed: the connection, a statement, or the generator's run.
InProcessResult RunInstallationJob(const BatchJob &job, const std::string &temp, int captureFd);

// Makes the job that is running fail soon, from another thread, also while
// it is still connecting (see DbInterrupt); every later job then fails as
// well, even when the server answers again.
void InterruptInstallationRun();

// Ends the run: the connection is closed, the kept results released.
InstallationTotals EndInstallationRun();
