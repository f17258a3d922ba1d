// The installation run against preluxa: for every job of an installation
// (each terminal, each function, and a terminal that does not exist), the
// file, the console output and the exit status of the job built in one
// process from keyed statements must be those of preluxa run for the job.
//
// Files are compared byte for byte. Where rows tie in a statement's order,
// the server may return them in either order from one execution to the
// next; the cases where that can happen are named in the table and compared
// by their sorted records and console lines when the bytes differ.
#include "tools/batch/batch_workers.h"
#include "tools/batch/installation_run.h"

#include "support/installation.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// db/generate.sql for a number of badges and a seed.
std::string GeneratedInstallation(int badges, int seed) {
    std::string sql = ReadSourceFile("db/generate.sql");
    for (const auto &[placeholder, value] :
         {std::pair<std::string, std::string>{"@BADGES@", std::to_string(badges)},
          {"@SEED@", std::to_string(seed)}}) {
        for (size_t at = sql.find(placeholder); at != std::string::npos;
             at = sql.find(placeholder, at)) {
            sql.replace(at, placeholder.size(), value);
        }
    }
    return sql;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines = Lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The records of a file as runs of one badge each, in file order, each
// run's records sorted: rows that tie in a statement's order only ever
// reorder the records of one badge, never the badges.
std::vector<std::pair<std::string, std::vector<std::string>>>
BadgeRuns(const std::string &file, const std::string &function) {
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    for (const std::string &record : SplitRecords(file, function)) {
        std::string badge =
            function == "IDSTAMM" ? record.substr(0, record.find(',')) : record.substr(0, 13);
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

// Every terminal of the loaded installation, and one that is not there.
std::vector<std::string> TerminalsOfInstallation() {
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

struct EngineRun {
    BatchOutcome outcome;
    std::vector<std::string> files; // per job, its file's bytes ("" when there is none)
    InstallationTotals totals;      // the installation run's
};

// Runs the jobs in the installation's working directory with one of the two
// engines; the process's signal mask and working directory are restored.
EngineRun RunEngine(const Installation &installation, const std::vector<BatchJob> &jobs,
                    bool installationRun) {
    std::string directory = installation.workDir() + "/" + jobs.front().path;
    MakeDirs(directory.substr(0, directory.rfind('/')));
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(installation.workDir().c_str()), 0);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);

    BatchSettings settings;
    settings.preluxa = PRELUXA_BINARY;
    settings.workers = 2;
    settings.guard.maxShrinkPercent = 100;
    settings.guard.allowEmpty = true;
    std::FILE *sink = std::tmpfile();
    settings.out = settings.err = sink;
    if (installationRun) {
        settings.inProcess = RunInstallationJob;
        settings.interrupt = InterruptInstallationRun;
        StartInstallationRun();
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
    while (sigtimedwait(&child, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (const BatchJob &job : jobs) {
        run.files.push_back(FileExists(job.path) ? ReadBytes(job.path) : "");
    }
    EXPECT_EQ(chdir(previous), 0);
    return run;
}

struct InstallationCase {
    const char *name;
    std::string sql;
    const char *ties; // why rows may tie in a statement's order, or null when none can
    bool notesExpected; // some statements are sent per badge, and the jobs' notes say why
};

class InstallationRunTest : public ::testing::TestWithParam<InstallationCase> {
  protected:
    void SetUp() override { installation_.WriteTestLogin(); }
    Installation installation_;
};

TEST_P(InstallationRunTest, EveryJobAsPreluxaBuildsIt) {
    const InstallationCase &c = GetParam();
    LoadFixture(c.sql);
    std::vector<std::string> terminals = TerminalsOfInstallation();
    std::vector<BatchJob> installationJobs = JobsFor(terminals, "installation");
    std::vector<BatchJob> perJobJobs = JobsFor(terminals, "per-job");

    EngineRun installation = RunEngine(installation_, installationJobs, true);
    EngineRun perJob = RunEngine(installation_, perJobJobs, false);

    ASSERT_TRUE(installation.totals.connected);
    int sortedCompared = 0;
    int withNotes = 0;
    for (size_t i = 0; i < installationJobs.size(); ++i) {
        const BatchJob &job = installationJobs[i];
        SCOPED_TRACE(std::string(c.name) + ": job " + std::to_string(i + 1) + " " + job.function +
                     " " + job.terminal);
        const JobOutcome &a = installation.outcome.jobs[i];
        const JobOutcome &b = perJob.outcome.jobs[i];
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.exitStatus, b.exitStatus);
        EXPECT_TRUE(b.engineNotes.empty());
        withNotes += !a.engineNotes.empty();
        const std::string &fileA = installation.files[i];
        const std::string &fileB = perJob.files[i];
        if (fileA == fileB && a.output == b.output) {
            continue;
        }
        ASSERT_NE(c.ties, nullptr) << "no rows tie in this installation, yet the job differs";
        ++sortedCompared;
        EXPECT_EQ(BadgeRuns(fileA, job.function), BadgeRuns(fileB, job.function));
        EXPECT_EQ(SortedLines(a.output), SortedLines(b.output));
    }
    EXPECT_EQ(withNotes > 0, c.notesExpected);
    if (sortedCompared > 0) {
        std::printf("%s: %d of %zu jobs compared by sorted records (%s)\n", c.name,
                    sortedCompared, installationJobs.size(), c.ties);
    }
}

std::string HostileInstallation() {
    return ReadSourceFile("tests/tools/batch/fixtures/hostile.sql");
}

INSTANTIATE_TEST_SUITE_P(
    Installations, InstallationRunTest,
    ::testing::Values(
        InstallationCase{"demo", ReadSourceFile("db/demo.sql"),
                         "badge 10007 has two location rows", false},
        InstallationCase{"generated_150_seed_1", GeneratedInstallation(150, 1),
                         "second location rows of a badge; access classes of one priority",
                         false},
        InstallationCase{"generated_400_seed_2", GeneratedInstallation(400, 2),
                         "second location rows of a badge; access classes of one priority",
                         false},
        InstallationCase{"generated_900_seed_3", GeneratedInstallation(900, 3),
                         "second location rows of a badge; access classes of one priority",
                         false},
        InstallationCase{"hostile", HostileInstallation(),
                         "duplicate location rows; access classes of one priority", true},
        // Booking classes compared in a character set the keyed statements
        // do not handle: sent per badge, and still the same files.
        InstallationCase{"hostile_ascii_booking_classes",
                         HostileInstallation() +
                             "ALTER TABLE Orvadat.Orv301Awb MODIFY AWBASW VARCHAR(64) "
                             "CHARACTER SET cp1250 NOT NULL;",
                         "duplicate location rows; access classes of one priority", true}),
    [](const ::testing::TestParamInfo<InstallationCase> &info) { return info.param.name; });

// The number of statements does not grow with the number of badges.
TEST(InstallationRunStatementsTest, SameNumberForAFewAndManyBadges) {
    Installation installation;
    installation.WriteTestLogin();
    std::vector<long> statements;
    for (int badges : {100, 1200}) {
        LoadFixture(GeneratedInstallation(badges, 4));
        EngineRun run = RunEngine(installation,
                                  JobsFor(TerminalsOfInstallation(), "run" + std::to_string(badges)),
                                  true);
        ASSERT_TRUE(run.totals.connected);
        EXPECT_EQ(run.outcome.ok, 200);
        statements.push_back(run.totals.statements);
    }
    EXPECT_EQ(statements[0], statements[1]);
    EXPECT_LT(statements[1], 1000);
}

} // namespace
