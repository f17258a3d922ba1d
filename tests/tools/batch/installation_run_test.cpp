// The installation run against preluxa: for every job of an installation
// (each terminal, each function, and a terminal that does not exist), the
// file, the console output and the exit status of the job built in one
// process from keyed statements must be those of preluxa run for the job.
//
// Files are compared byte for byte. Where rows tie in a statement's order,
// the server may return them in either order from one execution to the
// next; the cases where that can happen are named in the table and compared
// by their sorted records and console lines when the bytes differ.
#include "lookup/statements.h"
#include "tools/batch/batch_workers.h"
#include "tools/batch/installation_run.h"
#include "tools/batch/keyed_statements.h"
#include "tools/batch/terminal_groups.h"

#include "support/engine_run.h"
#include "support/installation.h"
#include "support/limited_login.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct InstallationCase {
    const char *name;
    std::string sql;
    const char *ties; // why rows may tie in a statement's order, or null when none can
    bool notesExpected; // some statements are sent per badge, and the jobs' notes say why
    const char *characterSet = "latin1"; // of the installation's texts
};

class InstallationRunTest : public ::testing::TestWithParam<InstallationCase> {
  protected:
    void SetUp() override { installation_.WriteTestLogin(); }
    Installation installation_;
};

TEST_P(InstallationRunTest, EveryJobAsPreluxaBuildsIt) {
    const InstallationCase &c = GetParam();
    LoadFixture(c.sql, c.characterSet);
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
        EXPECT_EQ(SortedOutputLines(a.output), SortedOutputLines(b.output));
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
        // The same installations with their texts in utf8mb4, the server's
        // default on Debian, read in Unicode by both engines.
        InstallationCase{"demo_utf8mb4", ReadSourceFile("db/demo.sql"),
                         "badge 10007 has two location rows", false, "utf8mb4"},
        InstallationCase{"generated_400_seed_2_utf8mb4", GeneratedInstallation(400, 2),
                         "second location rows of a badge; access classes of one priority",
                         false, "utf8mb4"},
        InstallationCase{"hostile_utf8mb4", HostileInstallation(),
                         "duplicate location rows; access classes of one priority", true,
                         "utf8mb4"},
        // Characters the files cannot hold in identifying values and texts,
        // and a badge 'B?' beside a badge 'B<U+0141>'.
        InstallationCase{"unmappable_utf8mb4",
                         ReadSourceFile("db/demo.sql") +
                             ReadSourceFile("tests/tools/batch/fixtures/unmappable.sql"),
                         "badge 10007 has two location rows", false, "utf8mb4"},
        // Booking classes compared in a character set the keyed statements
        // do not handle: sent per badge, and still the same files.
        InstallationCase{"hostile_ascii_booking_classes",
                         HostileInstallation() +
                             "ALTER TABLE Orvadat.Orv301Awb MODIFY AWBASW VARCHAR(64) "
                             "CHARACTER SET cp1250 NOT NULL;",
                         "duplicate location rows; access classes of one priority", true},
        // No access class beside another that is equal to the server in
        // other bytes: the access profile too is answered from the badges'
        // classes. With priorities in a text column it is not.
        InstallationCase{"hostile_access_classes_apart",
                         HostileInstallation() +
                             "DELETE FROM Orvadat.MGSST35P WHERE BINARY M35BKL = 'k1';",
                         "duplicate location rows; access classes of one priority", true},
        InstallationCase{"hostile_priorities_as_text",
                         HostileInstallation() +
                             "DELETE FROM Orvadat.MGSST35P WHERE BINARY M35BKL = 'k1';"
                             "ALTER TABLE Orvadat.Orv301Awb MODIFY AWBZUV VARCHAR(11) NULL;",
                         "duplicate location rows; access classes of one priority", true},
        // Time classes whose two columns compare under different collations:
        // not answered from the badges' classes, still the same files.
        InstallationCase{"hostile_time_classes_in_other_collations",
                         HostileInstallation() + "ALTER TABLE Orvadat.MGSST35P MODIFY M35BKL "
                                                 "VARCHAR(10) COLLATE latin1_bin NULL;",
                         "duplicate location rows; access classes of one priority", true}),
    [](const ::testing::TestParamInfo<InstallationCase> &info) { return info.param.name; });

class InstallationRunFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installation_.WriteTestLogin();
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }
    Installation installation_;
};

// A keyed statement killed on the server: the jobs send that statement per
// badge instead, say so, and build what preluxa builds.
TEST_F(InstallationRunFaultTest, KilledKeyedStatementIsSentPerBadge) {
    std::vector<BatchJob> jobs = JobsFor(TerminalsOfInstallation(), "installation");
    MYSQL *locker = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(locker, "localhost", kAdminUser, kAdminPassword, nullptr, 0,
                                 nullptr, 0),
              nullptr);
    ASSERT_EQ(mysql_query(locker, "LOCK TABLES Orvadat.O2002TSW WRITE"), 0);
    std::string killed;
    std::thread killer([&] {
        // Only the keyed statement names the key column k.kb.
        killed = WaitingStatementId(locker, "k.kb%O2002TSW");
        if (!killed.empty()) {
            mysql_query(locker, ("KILL QUERY " + killed).c_str());
        }
        mysql_query(locker, "UNLOCK TABLES");
    });
    EngineRun installation = RunEngine(installation_, jobs, true);
    killer.join();
    mysql_close(locker);
    ASSERT_FALSE(killed.empty());

    EngineRun perJob = RunEngine(installation_, JobsFor(TerminalsOfInstallation(), "per-job"),
                                 false);
    ExpectSameJobs(jobs, installation, perJob);
    EXPECT_EQ(installation.outcome.ok, static_cast<int>(jobs.size()) - 5);
    const std::string note =
        "time accounts: sent per badge: the keyed statement failed: Query execution was "
        "interrupted";
    int noted = 0;
    for (const JobOutcome &outcome : installation.outcome.jobs) {
        noted += std::count(outcome.engineNotes.begin(), outcome.engineNotes.end(), note);
    }
    EXPECT_GT(noted, 0);
}

// A login without a grant on one table: the statements on it fail per badge
// as preluxa's do, and so do the same jobs.
TEST_F(InstallationRunFaultTest, MissingGrantFailsTheJobsPreluxaFails) {
    std::vector<std::string> terminals = TerminalsOfInstallation();
    LimitedLogin login("preluxa_part", "O2002TSW");
    installation_.WriteLogin(login.user(), LimitedLogin::kPassword, "localhost", "orvadat.");
    EngineRun installation = RunEngine(installation_, JobsFor(terminals, "installation"), true);
    EngineRun perJob = RunEngine(installation_, JobsFor(terminals, "per-job"), false);
    ExpectSameJobs(JobsFor(terminals, "installation"), installation, perJob);
    // More than the five jobs of the terminal that is not there.
    EXPECT_GT(installation.outcome.failed, 5);
}

// Logins that may not read what the writers read before their walks: the
// terminal and its client assignments (every function), MGDNL18P's display
// definitions and their value codes. Each job that sends such a statement
// fails, also where no statement of its walk fails (MGDNL18P on terminals
// that show no badge a display set of its own), and the two engines agree
// job for job.
TEST_F(InstallationRunFaultTest, DeniedStatementsBeforeTheWalkFailTheirJobs) {
    struct Denial {
        const char *table;                  // the table the login may not read
        const char *readableColumns;        // what it may read of it
        const char *function;               // the one function whose jobs fail; null: every one
        std::vector<std::string> terminals; // where they fail; empty: on every terminal
    };
    const Denial denials[] = {
        {"Orv1140Trm", "", nullptr, {}},
        {"Orv115Tfz", "", nullptr, {}},
        {"Orv119Msd", "", "MGDNL18P", {}},
        {"Orv102Whl", "", "MGDNL18P", {}},
        // Value codes are looked up only where the terminal has definitions.
        {"Orv102Whl", "FtxNumSpr, FtxWhl, FtxSpr, FtxT50", "MGDNL18P",
         {"EINGANG-01", "KANTINE-02", "LAGER-03"}},
    };
    const std::vector<std::string> terminals = TerminalsOfInstallation();
    for (const Denial &denial : denials) {
        SCOPED_TRACE(std::string(denial.table) + " (" + denial.readableColumns + ")");
        LimitedLogin login("preluxa_part", denial.table, denial.readableColumns);
        installation_.WriteLogin(login.user(), LimitedLogin::kPassword, "localhost", "orvadat.");
        std::vector<BatchJob> jobs = JobsFor(terminals, "installation");
        EngineRun installation = RunEngine(installation_, jobs, true);
        EngineRun perJob = RunEngine(installation_, JobsFor(terminals, "per-job"), false);
        ExpectSameJobs(jobs, installation, perJob);
        for (size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(jobs[i].function + " " + jobs[i].terminal);
            const bool denied =
                (denial.function == nullptr || jobs[i].function == denial.function) &&
                (denial.terminals.empty() ||
                 std::count(denial.terminals.begin(), denial.terminals.end(), jobs[i].terminal));
            const bool fails = jobs[i].terminal == "T-NOT-THERE" || denied;
            EXPECT_EQ(installation.outcome.jobs[i].result, fails ? JOB_FAILED : JOB_OK)
                << installation.outcome.jobs[i].output;
        }
    }
}

// A job that outlives --timeout: its connection is cut, so it fails, and so
// does every job after it, which would need that connection; no target is
// touched. One job at a time, so that job 2 comes after the cut (beside it,
// it fails too unless it is done before).
TEST_F(InstallationRunFaultTest, TimeoutCutsTheConnectionAndFailsTheRest) {
    MYSQL *locker = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(locker, "localhost", kAdminUser, kAdminPassword, nullptr, 0,
                                 nullptr, 0),
              nullptr);
    ASSERT_EQ(mysql_query(locker, "LOCK TABLES Orvadat.O2002TSW WRITE"), 0);
    WriteBytes(installation_ / "srv/work/a.dnl", "old a");
    WriteBytes(installation_ / "srv/work/jobs.txt",
               "MGDNL17P EINGANG-01 a.dnl 1\nMGDNL31P EINGANG-01 b.dnl 1\n");
    auto start = std::chrono::steady_clock::now();
    ProgramResult result = RunProgram(PRELUXA_BATCH_BINARY,
                                      {"--timeout=2", "--threads=1", "jobs.txt"},
                                      installation_.workDir());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mysql_query(locker, "UNLOCK TABLES");
    mysql_close(locker);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_LT(seconds, 30.0);
    EXPECT_NE(result.err.find("FAILED  job 1 (line 1) EINGANG-01 MGDNL17P"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("timed out after 2 s"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("FAILED  job 2 (line 2) EINGANG-01 MGDNL31P"), std::string::npos);
    EXPECT_NE(result.err.find("Verbindung zur Datenbank verloren! SQLCode:"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(installation_ / "srv/work/a.dnl"), "old a");
    EXPECT_FALSE(FileExists(installation_ / "srv/work/b.dnl"));
}

// The number of statements does not grow with the number of badges. It may
// differ by a terminal's two per-terminal statements where its clients' share
// of the badges decides whether it is asked for jointly.
TEST(InstallationRunStatementsTest, SameNumberForAFewAndManyBadges) {
    Installation installation;
    installation.WriteTestLogin();
    std::vector<long> statements;
    size_t terminals = 0;
    for (int badges : {100, 1200}) {
        LoadFixture(GeneratedInstallation(badges, 4));
        EngineRun run = RunEngine(installation,
                                  JobsFor(TerminalsOfInstallation(), "run" + std::to_string(badges)),
                                  true);
        ASSERT_TRUE(run.totals.connected);
        EXPECT_EQ(run.outcome.ok, 200);
        statements.push_back(run.totals.statements);
        terminals = TerminalsOfInstallation().size();
    }
    EXPECT_LE(std::abs(statements[0] - statements[1]), static_cast<long>(2 * terminals));
    EXPECT_LT(statements[1], 1000);
}

// Jobs built at the same time, with the next terminals' statements sent
// ahead, give the files of jobs built one by one, and the server gets no
// statement more: nothing is sent twice or in vain, and which terminals are
// asked for together does not depend on which job asks first. Knowing the
// jobs ahead, the run asks for several terminals at once, so it sends fewer
// statements than without.
TEST(InstallationRunStatementsTest, ParallelJobsAndLookAheadSendNothingMore) {
    Installation installation;
    installation.WriteTestLogin();
    LoadFixture(GeneratedInstallation(300, 5));
    std::vector<BatchJob> jobs = JobsFor(TerminalsOfInstallation(), "one");
    EngineRun one = RunEngine(installation, jobs, true, {1, true});
    EngineRun blind =
        RunEngine(installation, JobsFor(TerminalsOfInstallation(), "blind"), true, {1, false});
    // The same results and files as `one`; rows that tie in a statement's
    // order may come either way.
    auto expectSameJobs = [&](const EngineRun &run) {
        EXPECT_EQ(run.outcome.ok, one.outcome.ok);
        for (size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(jobs[i].function + " " + jobs[i].terminal);
            EXPECT_EQ(run.outcome.jobs[i].result, one.outcome.jobs[i].result);
            if (run.files[i] != one.files[i] ||
                run.outcome.jobs[i].output != one.outcome.jobs[i].output) {
                EXPECT_EQ(BadgeRuns(run.files[i], jobs[i].function),
                          BadgeRuns(one.files[i], jobs[i].function));
                EXPECT_EQ(SortedOutputLines(run.outcome.jobs[i].output),
                          SortedOutputLines(one.outcome.jobs[i].output));
            }
        }
    };
    expectSameJobs(blind);
    EXPECT_LT(one.totals.statements, blind.totals.statements);
    for (const RunShape &shape : {RunShape{2, true}, RunShape{3, true}}) {
        SCOPED_TRACE(shape.workers);
        EngineRun parallel = RunEngine(
            installation,
            JobsFor(TerminalsOfInstallation(), "parallel" + std::to_string(shape.workers)), true,
            shape);
        EXPECT_EQ(parallel.totals.statements, one.totals.statements);
        expectSameJobs(parallel);
    }
}

// The per-terminal statements of a terminal with assignments key only its
// clients' badges; that holds while the badge statement selects them by the
// same condition.
TEST(KeyedStatementsTest, TerminalWithAssignmentsKeysItsClientsBadges) {
    for (int i = 0; i < kKeyedFormCount; ++i) {
        const KeyedForm &form = kKeyedForms[i];
        SCOPED_TRACE(form.name);
        std::string assigned = KeyedStatementTemplate(form, "latin1", "latin1_swedish_ci", true);
        // For few clients' badges, the server's own join order and no hint.
        std::string few = KeyedStatementTemplate(form, "latin1", "latin1_swedish_ci", true, true);
        if (form.terminalArg < 0) {
            EXPECT_EQ(assigned, "");
            EXPECT_EQ(few, "");
            continue;
        }
        EXPECT_NE(assigned.find(kAssignedBadgeCondition), std::string::npos) << assigned;
        EXPECT_NE(few.find(kAssignedBadgeCondition), std::string::npos) << few;
        EXPECT_EQ(few.find("STRAIGHT_JOIN"), std::string::npos) << few;
        EXPECT_EQ(few.find("/*"), std::string::npos) << few;
    }
    EXPECT_NE(std::string(kBadgeStatementForTerminal).find(kAssignedBadgeCondition),
              std::string::npos);
}

// The time authorisation is asked only whether its count is above zero; its
// keyed form lists the badges that have a counted row, as a join.
TEST(KeyedStatementsTest, CountAboveZeroIsKeyedAsJoin) {
    const KeyedForm *form = FindKeyedForm(kTimeAuthorisationStatement);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->countAboveZero);
    const std::string keys =
        "(SELECT DISTINCT CAST(RTRIM(CONVERT(AswNum USING latin1)) AS BINARY) AS kb, "
        "CONVERT(CAST(RTRIM(CONVERT(AswNum USING latin1)) AS BINARY) USING latin1) COLLATE "
        "latin1_swedish_ci AS kc FROM Orvadat.Orv301Asw) k";
    EXPECT_EQ(KeyedStatementTemplate(*form, "latin1", "latin1_swedish_ci"),
              "/*M!100300 SET STATEMENT join_cache_level=4, tmp_table_size=67108864, "
              "max_heap_table_size=67108864 FOR */ SELECT STRAIGHT_JOIN DISTINCT "
              "k.kb, 1 FROM Orvadat.MGSST35P, Orvadat.Orv301Awb , " +
                  keys +
                  " WHERE M35Trm = '%s' AND   M35BCH = '1' AND M35Bkl = AwbBkl AND AWBASW = k.kc");

    // Other shapes of count are not taken apart.
    const char *const others[] = {
        "SELECT COUNT(*) FROM t WHERE a = '%s' OR x IN (SELECT y FROM u WHERE z = '%s')",
        "SELECT COUNT(*) FROM t WHERE x IN (SELECT y FROM u WHERE z = '%s') AND a = '%s'",
        "SELECT COUNT(*) FROM t WHERE a = '%s' AND x IN (SELECT y, w FROM u WHERE z = '%s')",
        "SELECT COUNT(*) FROM t WHERE a = '%s' AND x IN (SELECT y FROM u, v WHERE z = '%s')",
        "SELECT COUNT(*) FROM t WHERE a = '%s' AND x IN (SELECT y FROM u WHERE z IN "
        "(SELECT w FROM v WHERE q = '%s'))",
        "SELECT COUNT(x) FROM t WHERE a = '%s' AND x IN (SELECT y FROM u WHERE z = '%s')",
        "SELECT COUNT(*) FROM t WHERE a = '%s' AND (x) IN (SELECT y FROM u WHERE z = '%s')",
        "SELECT COUNT(*) FROM t WHERE a = '%s' AND x = (SELECT y FROM u WHERE z = '%s')",
    };
    for (const char *other : others) {
        KeyedForm shaped = *form;
        shaped.tmpl = other;
        EXPECT_EQ(KeyedStatementTemplate(shaped, "latin1", "latin1_swedish_ci"), "") << other;
    }
    KeyedForm plain = *form;
    plain.tmpl = "SELECT COUNT(*) FROM t WHERE x IN (SELECT y FROM u WHERE z = '%s')";
    plain.badgeArg = 0;
    plain.terminalArg = -1;
    EXPECT_EQ(KeyedStatementTemplate(plain, "utf8mb4", "utf8mb4_general_ci"),
              "/*M!100300 SET STATEMENT join_cache_level=4, tmp_table_size=67108864, "
              "max_heap_table_size=67108864 FOR */ SELECT STRAIGHT_JOIN DISTINCT "
              "k.kb, 1 FROM t, u , (SELECT DISTINCT CAST(RTRIM(CONVERT(AswNum USING latin1)) AS "
              "BINARY) AS kb, CONVERT(CONVERT(CAST(RTRIM(CONVERT(AswNum USING latin1)) AS BINARY) "
              "USING latin1) USING utf8mb4) COLLATE utf8mb4_general_ci AS kc FROM "
              "Orvadat.Orv301Asw) k WHERE x = y AND z = k.kc");
}

// The forms that name the terminal are asked for several terminals at once:
// each terminal's condition is selected and any of them is asked for.
TEST(KeyedStatementsTest, TerminalConditionIsTakenApart) {
    for (const KeyedForm *form : {FindKeyedForm(kAccessStatement),
                                  FindKeyedForm(kTimeAuthorisationStatement)}) {
        ASSERT_NE(form, nullptr);
        SCOPED_TRACE(form->name);
        const std::string keyed = KeyedStatementTemplate(*form, "latin1", "latin1_swedish_ci");
        TerminalGroupParts parts;
        ASSERT_TRUE(SplitTerminalCondition(keyed, &parts)) << keyed;
        EXPECT_EQ(parts.head + parts.middle + parts.condition + parts.tail, keyed);
        EXPECT_EQ(parts.head.substr(parts.head.size() - 6), " k.kb,");
        EXPECT_TRUE(parts.condition == "M35TRM = '%s'" || parts.condition == "M35Trm = '%s'")
            << parts.condition;
        // The access profile keeps its order; the count may be grouped.
        EXPECT_EQ(parts.groupable, form->countAboveZero);
    }
    // Where a row could be a terminal's without its condition holding, or
    // the condition is not one of its own, nothing is taken apart.
    const char *const others[] = {
        "SELECT k.kb, a FROM t WHERE x = '%s' OR y = 1",
        "SELECT k.kb, a FROM t WHERE NOT x = '%s'",
        "SELECT k.kb, a FROM t WHERE y = 1 XOR x = '%s'",
        "SELECT k.kb, a FROM t WHERE y = 1 || x = '%s'",
        "SELECT k.kb, a FROM t WHERE y IN (SELECT b FROM u WHERE x = '%s')",
        "SELECT k.kb, a FROM t WHERE y = 1 AND x <> '%s'",
        "SELECT k.kb, a FROM t WHERE y = x = '%s'",
        "SELECT k.kb, a FROM t WHERE x = '%s' AND y = '%s'",
        "SELECT k.kb, a FROM t WHERE x = '%s' GROUP BY a",
        "SELECT k.kb, a FROM t WHERE x = '%s' LIMIT 5",
        "SELECT a, k.kb FROM t WHERE x = '%s'",
        "SELECT k.kb, a FROM t WHERE x = %ld",
    };
    for (const char *other : others) {
        TerminalGroupParts parts;
        EXPECT_FALSE(SplitTerminalCondition(other, &parts)) << other;
    }
    TerminalGroupParts plain;
    EXPECT_TRUE(SplitTerminalCondition("SELECT k.kb, a FROM t, (SELECT b FROM u) v WHERE y = 1 "
                                       "AND t.x = '%s' ORDER BY a",
                                       &plain));
    EXPECT_EQ(plain.condition, "t.x = '%s'");
}

// A joint result's rows go to each terminal whose condition holds, in their
// order, without the condition columns.
TEST(KeyedStatementsTest, JointRowsAreTakenPerTerminal) {
    // Badge, two conditions, one column.
    const char *joint[][4] = {{"B1", "1", "0", "x"},
                              {"B1", "0", "1", nullptr},
                              {"B2", "1", "1", "y"},
                              {"B3", nullptr, "1", "z"},
                              {"B4", "10", "", "w"}};
    MYSQL_FIELD fields[4] = {};
    fields[0].charsetnr = 63;
    fields[1].charsetnr = 63;
    fields[2].charsetnr = 63;
    fields[3].charsetnr = 8;
    const char *const expected[2][3][2] = {{{"B1", "x"}, {"B2", "y"}, {nullptr, nullptr}},
                                           {{"B1", nullptr}, {"B2", "y"}, {"B3", "z"}}};
    for (unsigned int terminal = 0; terminal < 2; ++terminal) {
        SCOPED_TRACE(terminal);
        DbKeptRows rows;
        StartKeptRows(&rows, 1, TerminalRowTypes(2, 4, fields));
        for (auto &fieldsOfRow : joint) {
            unsigned long lengths[4];
            for (int i = 0; i < 4; ++i) {
                lengths[i] = fieldsOfRow[i] == nullptr ? 0 : std::strlen(fieldsOfRow[i]);
            }
            MYSQL_ROW row = const_cast<MYSQL_ROW>(fieldsOfRow);
            if (IsTerminalRow(row, lengths, terminal)) {
                AppendTerminalRow(&rows, 2, 4, row, lengths);
            }
        }
        FinishKeptRows(&rows);
        EXPECT_EQ(rows.columns, 2u);
        EXPECT_EQ(rows.keyColumns, 1u);
        EXPECT_EQ(rows.binary, (std::vector<bool>{true, false}));
        ASSERT_EQ(rows.rowCount, terminal == 0 ? 2u : 3u);
        for (size_t row = 0; row < rows.rowCount; ++row) {
            EXPECT_EQ(KeptKey(rows, row, 0), expected[terminal][row][0]);
            const char *field = KeptField(rows, row, 1);
            const char *want = expected[terminal][row][1];
            EXPECT_EQ(field == nullptr ? std::string("NULL") : field,
                      want == nullptr ? std::string("NULL") : want);
        }
    }
}

} // namespace
