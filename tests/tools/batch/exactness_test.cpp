// The installation run against preluxa where a set-based statement, or the
// engine's own grouping of values, could answer otherwise than the
// generator's statements: column types whose values print alike, collations
// the server answers two ways, hash joins across two collations, a server
// setting that cuts results, and answers without rows from statements that
// were stopped. Each fixture shows the fault; the server's statement log
// shows which path the run took.
#include "db/db.h"

#include "support/engine_run.h"
#include "support/installation.h"
#include "support/test_db.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The statements the read-only login sent while `run` ran, from the
// server's general log.
std::vector<std::string> LoggedStatements(const std::function<void()> &run) {
    ExecSql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 0; "
            "TRUNCATE TABLE mysql.general_log; SET GLOBAL general_log = 1");
    run();
    ExecSql("SET GLOBAL general_log = 0");
    MYSQL *admin = ConnectAdmin(nullptr);
    std::vector<std::string> statements;
    if (mysql_query(admin, "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' "
                           "AND user_host LIKE 'preluxa\\_ro%'") == 0) {
        MYSQL_RES *result = mysql_store_result(admin);
        while (MYSQL_ROW row = result != nullptr ? mysql_fetch_row(result) : nullptr) {
            const unsigned long *lengths = mysql_fetch_lengths(result);
            statements.emplace_back(row[0] != nullptr ? std::string(row[0], lengths[0]) : "");
        }
        if (result != nullptr) {
            mysql_free_result(result);
        }
    } else {
        ADD_FAILURE() << mysql_error(admin);
    }
    mysql_close(admin);
    return statements;
}

// How many statements hold every one of the parts.
int CountHolding(const std::vector<std::string> &statements,
                 const std::vector<std::string> &parts) {
    int count = 0;
    for (const std::string &statement : statements) {
        bool all = true;
        for (const std::string &part : parts) {
            all = all && statement.find(part) != std::string::npos;
        }
        count += all;
    }
    return count;
}

// Statement texts that mark each path.
const std::vector<std::string> kClassStatement = {"CAST(AwbBkl AS BINARY), AWBZUV"};
const std::vector<std::string> kBlockClassStatement = {"SELECT CAST(v.b AS BINARY)"};
const std::vector<std::string> kKeyedAccessStatement = {"k.kb", "MGSST35P"};
const std::vector<std::string> kHashJoinOfClasses = {"join_cache_level=4", "MGSST35P"};
const std::vector<std::string> kPerBadgeAccessStatement = {"AWBASW = 'B0"};

// The installation's jobs, with both engines; the installation run's
// statements as the server logged them.
struct Comparison {
    std::vector<BatchJob> jobs;
    EngineRun installation;
    EngineRun perJob;
    std::vector<std::string> statements;
};

class ExactnessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installation_.WriteTestLogin();
    }

    Comparison Compare(const std::string &directory) {
        Comparison c;
        const std::vector<std::string> terminals = TerminalsOfInstallation();
        c.jobs = JobsFor(terminals, directory + "-installation");
        c.statements =
            LoggedStatements([&] { c.installation = RunEngine(installation_, c.jobs, true); });
        c.perJob = RunEngine(installation_, JobsFor(terminals, directory + "-per-job"), false);
        EXPECT_TRUE(c.installation.totals.connected);
        ExpectSameJobs(c.jobs, c.installation, c.perJob);
        // Only the terminal that is not there fails.
        EXPECT_EQ(c.installation.outcome.ok, static_cast<int>(c.jobs.size()) - 5);
        return c;
    }

    Installation installation_;
};

std::string ClassesInstallation() {
    return ReadSourceFile("tests/tools/batch/fixtures/classes.sql");
}

struct TypeCase {
    const char *name;
    const char *characterSet; // of the installation's texts
    std::string sql;          // the columns' types and the classes, after classes.sql
    std::vector<std::vector<std::string>> notSent; // paths that are not exact here
    bool perBadge;                                 // the access profile is sent per badge
};

// Booking classes and readers whose type the engine's own comparisons cannot
// take (FLOAT, whose values print alike where they differ), collations the
// server answers two ways, and two class columns under different collations:
// the installation run takes the path that is exact, and its files are
// preluxa's.
TEST_F(ExactnessTest, ColumnTypesDecideWhichPathIsTaken) {
    // Classes on TA and TB (`near`) and on TC and TD (`far`), time booking
    // and access to readers 1 and 2; the badges alternate between them,
    // written as `nearBadge` and `farBadge`.
    auto classes = [](const std::string &near, const std::string &far,
                      const std::string &nearBadge, const std::string &farBadge) {
        return "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) "
               "SELECT t, c, l, b FROM (SELECT 'TA' t, " +
               near + " c UNION ALL SELECT 'TB', " + near + " UNION ALL SELECT 'TC', " + far +
               " UNION ALL SELECT 'TD', " + far +
               ") x, (SELECT '1' b, '01' l UNION ALL SELECT '0', '01' UNION ALL SELECT '0', "
               "'02') y;"
               "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, IF(RIGHT(AswNum, "
               "1) % 2 = 1, " +
               farBadge + ", " + nearBadge + "), 5 FROM Orv301Asw;";
    };
    // One collation for both class columns, one of them CHAR.
    const std::string nopad = "CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_nopad_ci NULL";
    // Values equal under a Unicode collation that a NO PAD one, through an
    // index, may not find: sharp s and ss, a with a combining diaeresis and
    // a with one.
    const std::string unicodeClasses =
        "SET NAMES utf8mb4;"
        "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES "
        "('TA', 'ss', '01', '1'), ('TA', 'ss', '01', '0'), ('TA', '\xc3\xa4', '02', '0'), "
        "('TA', '\xc3\xa4', '02', '1'), ('TB', 'a', '03', '0'), ('TB', 'a', '01', '1'), "
        "('TC', '\xc3\x9f', '01', '0'), ('TC', '\xc3\x9f', '01', '1'), ('TD', 'Z', '01', '1');"
        "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, ELT(1 + RIGHT(AswNum, 1) "
        "% 4, '\xc3\x9f', 'a\xcc\x88', 'a', 'ss'), 5 FROM Orv301Asw;";
    const TypeCase cases[] = {
        {"FLOAT classes",
         "latin1",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL FLOAT NULL;"
         "ALTER TABLE MGSST35P MODIFY M35BKL FLOAT NULL;" +
             classes("1.0000001", "1", "1.0000001", "1"),
         {kClassStatement, kBlockClassStatement},
         true},
        // Readers 1 and 1.0000001 print alike, classes 'b' and 'b ' are
        // equal: as many access rows apart by their bytes as by the server,
        // yet not the same ones.
        {"FLOAT readers", "latin1",
         "ALTER TABLE MGSST35P MODIFY M35LES FLOAT NULL;"
         "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES ('TA', 'A', 1, '0'), "
         "('TA', 'A', 1.0000001, '0'), ('TA', 'b', 1, '0'), ('TA', 'b ', 1, '0'), "
         "('TA', 'A', 1, '1'), ('TB', 'b', 1, '0');"
         "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, 'A', 1 FROM Orv301Asw;"
         "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, 'b', 2 FROM Orv301Asw;",
         {{"M35BKL, M35LES FROM Orvadat.MGSST35P, (SELECT MIN(AwbBkl)"}},
         false},
        {"NO PAD booking classes of the terminals",
         "utf8mb4",
         "ALTER TABLE MGSST35P MODIFY M35BKL CHAR(10) " + nopad +
             ";ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) " + nopad + ";" + unicodeClasses,
         {kClassStatement, kKeyedAccessStatement},
         true},
        {"NO PAD booking classes of the badges",
         "utf8mb4",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL CHAR(10) " + nopad +
             ";ALTER TABLE MGSST35P MODIFY M35BKL VARCHAR(10) " + nopad + ";" + unicodeClasses,
         {kClassStatement, kKeyedAccessStatement},
         true},
        {"latin1 classes under two collations",
         "latin1",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) COLLATE latin1_bin NULL;" +
             classes("'a'", "'b'", "'a '", "'b '"),
         {kClassStatement, kHashJoinOfClasses},
         true},
        {"utf8mb4 classes under two collations",
         "utf8mb4",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) COLLATE utf8mb4_bin NULL;"
         "ALTER TABLE MGSST35P MODIFY M35BKL VARCHAR(10) COLLATE utf8mb4_general_ci NULL;" +
             classes("'a'", "'B'", "'a '", "'b '"),
         {kClassStatement, kHashJoinOfClasses},
         true},
        // Classes under a binary collation, which compares 'a ' equal to 'a'
        // but hashes them apart; priorities as text, so that the access
        // profile is asked for by joint statements: keyed, without hash
        // joins.
        {"classes under a binary collation", "latin1",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) COLLATE latin1_bin NULL, "
         "MODIFY AWBZUV VARCHAR(11) NULL;"
         "ALTER TABLE MGSST35P MODIFY M35BKL VARCHAR(10) COLLATE latin1_bin NULL;" +
             classes("'a'", "'b'", "'a '", "'b '"),
         {kHashJoinOfClasses},
         false},
        // Types and collations the engine's own path admits: integers of
        // one type, utf8mb3, and VARCHAR under a NO PAD collation.
        {"integer classes", "latin1",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL INT NULL;"
         "ALTER TABLE MGSST35P MODIFY M35BKL INT NULL;" +
             classes("7", "70", "7", "70"),
         {},
         false},
        {"utf8mb3 classes in one collation", "latin1",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) CHARACTER SET utf8mb3 NULL;"
         "ALTER TABLE MGSST35P MODIFY M35BKL VARCHAR(10) CHARACTER SET utf8mb3 NULL;" +
             classes("'a'", "'b'", "'a '", "'B'"),
         {},
         false},
        {"VARCHAR classes under one NO PAD collation", "utf8mb4",
         "ALTER TABLE Orv301Awb MODIFY AWBBKL VARCHAR(10) " + nopad + ";"
         "ALTER TABLE MGSST35P MODIFY M35BKL VARCHAR(10) " + nopad + ";" +
             classes("'a'", "'b'", "'a '", "'B'"),
         {},
         false},
        // The same classes in one collation: the engine's own path is taken.
        {"text classes in one collation", "latin1", classes("'a'", "'b'", "'a '", "'B'"), {},
         false},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture(ClassesInstallation() + c.sql, c.characterSet);
        const Comparison comparison = Compare(c.name);
        for (const std::vector<std::string> &path : c.notSent) {
            EXPECT_EQ(CountHolding(comparison.statements, path), 0) << path.front();
        }
        if (c.notSent.empty()) {
            EXPECT_GT(CountHolding(comparison.statements, kClassStatement), 0);
            EXPECT_GT(CountHolding(comparison.statements, kBlockClassStatement), 0);
        }
        EXPECT_EQ(CountHolding(comparison.statements, kPerBadgeAccessStatement) > 0, c.perBadge);
    }
}

// A server whose global sql_select_limit is below the rows of a statement
// (60 badges, 120 class rows): neither engine's file is cut.
TEST_F(ExactnessTest, GlobalSelectLimitCutsNothing) {
    LoadFixture(ClassesInstallation() +
                "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) SELECT CONCAT('T', "
                "CHAR(64 + seq)), 'Z', '01', '0' FROM seq_1_to_4;"
                "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, c, p FROM "
                "Orv301Asw, (SELECT 'Z' c, 1 p UNION ALL SELECT 'Y', 2) x;");
    const std::vector<std::string> terminals = TerminalsOfInstallation();
    const EngineRun unlimited = RunEngine(installation_, JobsFor(terminals, "unlimited"), false);
    const std::string limit = QueryValue("SELECT @@GLOBAL.sql_select_limit");
    ExecSql("SET GLOBAL sql_select_limit = 40");
    const Comparison limited = Compare("limited");
    ExecSql("SET GLOBAL sql_select_limit = " + limit);
    ExpectSameJobs(limited.jobs, limited.installation, unlimited);
    // MGDNL17P of TA: a record per badge.
    EXPECT_EQ(unlimited.files[0].size(), 60 * 85u);
}

// The statements the installation run keeps for several jobs, each answered
// once with success and no rows, as MariaDB answers some statements stopped
// by KILL QUERY: the run asks again before a job relies on the answer.
// sql_select_limit = 0 on the run's own connection, for that one statement,
// makes the server answer so.
std::string EmptiedMarker;
bool Emptied = false;
bool LimitSet = false;

void EmptyOnce(long, const char *statement) {
    MYSQL *connection = DbConnectionHandle();
    if (LimitSet) {
        mysql_query(connection, "SET SESSION sql_select_limit = 18446744073709551615");
        LimitSet = false;
    }
    if (!Emptied && std::strstr(statement, EmptiedMarker.c_str()) != nullptr) {
        Emptied = mysql_query(connection, "SET SESSION sql_select_limit = 0") == 0;
        LimitSet = Emptied;
    }
}

TEST_F(ExactnessTest, AnswersWithoutRowsAreAskedAgain) {
    LoadFixture(ClassesInstallation() +
                "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) SELECT CONCAT('T', "
                "CHAR(64 + t.seq)), c, l, b FROM seq_1_to_4 t, (SELECT 'Z' c, '01' l, '0' b "
                "UNION ALL SELECT 'Z', '02', '0' UNION ALL SELECT 'Z', '01', '1') x;"
                "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) SELECT AswNum, 'Z', 1 FROM "
                "Orv301Asw;"
                "INSERT INTO O2002TSW (TSWIDN, TswW02) SELECT AswNum, '+1.00' FROM Orv301Asw;");
    const char *const markers[] = {
        "SELECT  AswNum, date_format",    // the badge statement, kept for every job
        "Orvadat.Orv401Zls  WHERE",       // a terminal's readers
        "ORVADAT.O2002TSW",               // the keyed time accounts
        "AwvNum = k.kc",                  // the keyed locations
        "CAST(AwbBkl AS BINARY), AWBZUV", // the badges' booking classes
        "SELECT CAST(v.b AS BINARY)",     // what the classes give a block of terminals
    };
    const Comparison plain = Compare("plain");
    ASSERT_GT(plain.installation.files[0].size(), 40 * 85u) << "more rows than one statement";
    for (const char *marker : markers) {
        SCOPED_TRACE(marker);
        EmptiedMarker = marker;
        Emptied = false;
        LimitSet = false;
        SetDbStatementHookForTests(EmptyOnce);
        const Comparison comparison = Compare("empty");
        SetDbStatementHookForTests(nullptr);
        EXPECT_TRUE(Emptied);
        // Sent once more than without the empty answer, and the files are
        // preluxa's (Compare).
        EXPECT_EQ(CountHolding(comparison.statements, {marker}),
                  CountHolding(plain.statements, {marker}) + 1);
    }
}

// KILL QUERY of a keyed statement and then of the per-badge statement sent in
// its place: the job that statement served fails, and every later job sends
// its own per-badge statements and builds preluxa's file.
TEST_F(ExactnessTest, KilledPerBadgeStatementFailsOnlyTheJobItServed) {
    LoadFixture(ReadSourceFile("db/demo.sql"));
    std::vector<BatchJob> jobs = JobsFor(TerminalsOfInstallation(), "killed");
    MYSQL *locker = ConnectAdmin(nullptr);
    ASSERT_EQ(mysql_query(locker, "LOCK TABLES Orvadat.O2002TSW WRITE"), 0);
    std::vector<std::string> killed;
    std::thread killer([&] {
        // Only the keyed statement names the key column k.kb; the per-badge
        // one names a badge number.
        for (const char *marker : {"k.kb%O2002TSW", "TSWIDN = _1"}) {
            const std::string id = WaitingStatementId(locker, marker);
            if (id.empty() || mysql_query(locker, ("KILL QUERY " + id).c_str()) != 0) {
                break;
            }
            killed.push_back(id);
        }
        mysql_query(locker, "UNLOCK TABLES");
    });
    EngineRun installation = RunEngine(installation_, jobs, true);
    killer.join();
    mysql_close(locker);
    ASSERT_EQ(killed.size(), 2u);

    EngineRun perJob =
        RunEngine(installation_, JobsFor(TerminalsOfInstallation(), "per-job"), false);
    int failedHere = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].function + " " + jobs[i].terminal);
        const JobOutcome &a = installation.outcome.jobs[i];
        const JobOutcome &b = perJob.outcome.jobs[i];
        if (a.result != b.result) {
            // The one job whose statement was killed.
            EXPECT_EQ(b.result, JOB_OK);
            EXPECT_NE(a.failure.find("Query execution was interrupted"), std::string::npos)
                << a.failure;
            ++failedHere;
            continue;
        }
        if (installation.files[i] != perJob.files[i]) {
            EXPECT_EQ(BadgeRuns(installation.files[i], jobs[i].function),
                      BadgeRuns(perJob.files[i], jobs[i].function));
        }
    }
    EXPECT_EQ(failedHere, 1);
}

} // namespace
