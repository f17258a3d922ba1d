/*
 * Runs a batch of DNL jobs with either engine and compares what two runs produced. JobsFor builds
 * the jobs, RunEngine runs them from the installation's working directory and gathers each job's
 * outcome, file bytes and, for the installation run, its totals, and ExpectSameJobs compares two
 * such runs, falling back to BadgeRuns where the file bytes differ. RunEngine changes the working
 * directory and the signal mask for the whole process and sets both back before it returns.
 * WaitingStatementId polls the server's process list for a statement that is blocked on a metadata
 * lock.
 */
#include "support/engine_run.h"

#include "tools/batch/installation_run.h"

#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

// Splits at newlines; a trailing newline adds no empty last line, and an empty text gives no lines
// at all.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::vector<std::string> SortedOutputLines(const std::string &text) {
    std::vector<std::string> lines = Lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::pair<std::string, std::vector<std::string>>>
BadgeRuns(const std::string &file, const std::string &function) {
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    for (const std::string &record : SplitRecords(file, function)) {
        // For IDSTAMM the badge is the text before the first comma, or the whole record when it
        // has no comma; for the other functions it is the first 13 characters.
        std::string badge =
            function == "IDSTAMM" ? record.substr(0, record.find(',')) : record.substr(0, 13);
        // A run ends wherever the badge changes, so badges A, A, B, A give three runs, and the
        // last A is not merged into the first.
        if (runs.empty() || runs.back().first != badge) {
            runs.push_back({badge, {}});
        }
        runs.back().second.push_back(record);
    }
    for (auto &run : runs) {
        std::sort(run.second.begin(), run.second.end());
    }
    return runs;
}

std::vector<std::string> TerminalsOfInstallation() {
    // The names come back as one newline-joined value, in name order, and Lines splits them apart
    // again.
    std::string names = QueryValue("SELECT GROUP_CONCAT(TrmNam ORDER BY TrmNam SEPARATOR '\\n') "
                                   "FROM Orvadat.Orv1140Trm");
    std::vector<std::string> terminals = Lines(names);
    terminals.push_back("T-NOT-THERE");
    return terminals;
}

std::vector<BatchJob> JobsFor(const std::vector<std::string> &terminals,
                              const std::string &directory) {
    std::vector<BatchJob> jobs;
    for (const std::string &terminal : terminals) {
        for (const std::string &function : kDnlFunctions) {
            BatchJob job;
            // Jobs are numbered from 1, terminal by terminal; with five functions, the second
            // terminal's last job is number 10 and writes `directory`/10.dnl, a path relative to
            // the working directory RunEngine switches to.
            job.line = static_cast<int>(jobs.size()) + 1;
            job.function = function;
            job.terminal = terminal;
            job.path = directory + "/" + std::to_string(job.line) + ".dnl";
            job.mode = "1";
            jobs.push_back(job);
        }
    }
    return jobs;
}

EngineRun RunEngine(const Installation &installation, const std::vector<BatchJob> &jobs,
                    bool installationRun, RunShape shape) {
    // Needs at least one job; only the directory of the first job's file is created, which is
    // enough for jobs built by JobsFor because they share one directory.
    std::string directory = installation.workDir() + "/" + jobs.front().path;
    MakeDirs(directory.substr(0, directory.rfind('/')));
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(installation.workDir().c_str()), 0);
    sigset_t mask;
    // Reads the current mask without changing it, so that it can be put back after
    // BlockBatchSignals.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);

    BatchSettings settings;
    settings.preluxa = PRELUXA_BINARY;
    settings.workers = shape.workers;
    settings.guard.maxShrinkPercent = 100;
    settings.guard.allowEmpty = true;
    // The engine's output and error both go to a temporary file, which is removed at fclose, so
    // nothing reaches the test's console.
    std::FILE *sink = std::tmpfile();
    settings.out = settings.err = sink;
    if (installationRun) {
        settings.inProcess = RunInstallationJob;
        settings.interrupt = InterruptInstallationRun;
        settings.starting = StartInstallationJob;
        // Without look-ahead, nullptr is passed, so the run is not told the jobs in advance.
        StartInstallationRun(shape.lookAhead ? &jobs : nullptr);
    }
    BlockBatchSignals();
    EngineRun run;
    run.outcome = RunBatchJobs(jobs, settings);
    if (installationRun) {
        run.totals = EndInstallationRun();
    }
    std::fclose(sink);
    // A job's end may have left a SIGCHLD pending; it must not reach the
    // next test once unblocked.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    timespec none = {0, 0};
    // A zero timeout takes any pending SIGCHLD without waiting, and the loop stops once none is
    // left; this has to happen before the mask is restored, or the signal would be delivered.
    while (sigtimedwait(&child, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (const BatchJob &job : jobs) {
        // The relative job paths still resolve here because the working directory changes back
        // only afterwards; a missing file is recorded as "".
        run.files.push_back(FileExists(job.path) ? ReadBytes(job.path) : "");
    }
    EXPECT_EQ(chdir(previous), 0);
    return run;
}

void ExpectSameJobs(const std::vector<BatchJob> &jobs, const EngineRun &a, const EngineRun &b) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i + 1) + " " + jobs[i].function + " " +
                     jobs[i].terminal);
        EXPECT_EQ(a.outcome.jobs[i].result, b.outcome.jobs[i].result);
        EXPECT_EQ(a.outcome.jobs[i].exitStatus, b.outcome.jobs[i].exitStatus);
        EXPECT_EQ(a.outcome.jobs[i].output, b.outcome.jobs[i].output);
        // Bytes are compared first; only on a mismatch are the records compared per badge run, so
        // a reordering within a badge passes, but different badges or a different badge order
        // fail.
        if (a.files[i] != b.files[i]) {
            EXPECT_EQ(BadgeRuns(a.files[i], jobs[i].function),
                      BadgeRuns(b.files[i], jobs[i].function));
        }
    }
}

std::string WaitingStatementId(MYSQL *connection, const std::string &marker) {
    // `marker` goes into the pattern unescaped, so % and _ in it act as wildcards.
    const std::string query = "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = "
                              "'preluxa_ro' AND STATE LIKE '%metadata lock%' AND INFO LIKE '%" +
                              marker + "%'";
    // 600 tries 50 ms apart give about 30 seconds; a failed query just counts as a try.
    for (int tries = 0; tries < 600; ++tries) {
        if (mysql_query(connection, query.c_str()) == 0) {
            MYSQL_RES *result = mysql_store_result(connection);
            MYSQL_ROW row = result != nullptr ? mysql_fetch_row(result) : nullptr;
            // Only the first row is used, and a NULL ID counts as not found.
            std::string id = row != nullptr && row[0] != nullptr ? row[0] : "";
            if (result != nullptr) {
                mysql_free_result(result);
            }
            if (!id.empty()) {
                return id;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}
