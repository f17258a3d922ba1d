// preluxa-batch's installation check against the test server: a good
// installation passes with its summary line; every broken one fails with the
// exact line for each problem, and where the problem stops the generator,
// the generator really fails the same installation.
#include "support/capture.h"
#include "support/installation.h"
#include "support/test_db.h"
#include "tools/batch/batch_check.h"
#include "tools/batch/batch_jobs.h"

#include "db/db.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct CheckResult {
    int status;
    std::string out;
};

// Runs CheckInstallation as preluxa-batch does, in the installation's
// working directory, in a child process: the generator's connection and
// what it latches are the process's own, and the test's working directory
// stays as it is. In the child, `beforeCheck` runs first and `afterCheck`
// last, before the process ends; what it writes to the stream is part of
// the output.
CheckResult RunCheck(const Installation &installation, const std::string &jobText,
                     const std::function<void()> &beforeCheck = {},
                     const std::function<void(std::FILE *)> &afterCheck = {},
                     const RunOutputs &outputs = {}) {
    std::vector<BatchJob> jobs;
    std::vector<JobFileError> errors;
    EXPECT_TRUE(ParseJobText(jobText, &jobs, &errors)) << jobText;
    std::FILE *out = std::tmpfile();
    if (out == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {-1, ""};
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int status = 99;
        if (chdir(installation.workDir().c_str()) == 0) {
            if (beforeCheck) {
                beforeCheck();
            }
            status = CheckInstallation(jobs, outputs, out);
            if (afterCheck) {
                afterCheck(out);
            }
        }
        std::fflush(out);
        _exit(status);
    }
    int wait = 0;
    EXPECT_EQ(waitpid(child, &wait, 0), child);
    CheckResult result{WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, ReadWholeStream(out)};
    std::fclose(out);
    return result;
}

constexpr char kPrefix[] = "preluxa-batch: check: ";

std::string Lines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += kPrefix + line + "\n";
    }
    return text;
}

// The closing line of a check that found problems.
std::string Closing(int problems, int warnings) {
    return std::to_string(problems) + (problems == 1 ? " problem, " : " problems, ") +
           std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
           ": fix the problems before the night's run";
}

// The lines of a check that found only problems, one a line, and its
// closing line.
std::string ProblemLines(std::vector<std::string> lines) {
    lines.push_back(Closing(static_cast<int>(lines.size()), 0));
    return Lines(lines);
}

// The demo's three active terminals, the gate on two lines.
constexpr char kDemoJobs[] = "# function terminal file mode\n"
                             "MGDNL31P EINGANG-01 eingang.31P 1\n"
                             "IDSTAMM  KANTINE-02 kantine.ids 1\n"
                             "MGDNL17P LAGER-03   lager.17P   1\n"
                             "MGDNL18P EINGANG-01 eingang.18P 1\n";

constexpr char kDemoSummary[] =
    "4 jobs, 3 terminals, login 'preluxa_ro' on 'localhost' schema 'ORVADAT': all well";

// A login of the test's own, dropped again at the end of the test; the
// statements after CREATE USER give it its privileges.
class TestLogin {
  public:
    TestLogin(const std::string &user, const std::vector<std::string> &grants) : user_(user) {
        Drop();
        ExecSql("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY 'geheim'");
        for (const std::string &grant : grants) {
            ExecSql(grant);
        }
    }
    ~TestLogin() {
        Drop();
    }
    TestLogin(const TestLogin &) = delete;
    TestLogin &operator=(const TestLogin &) = delete;
    void WriteConfig(Installation *installation) const {
        installation->WriteLogin(user_, "geheim", "localhost", "orvadat.");
    }

  private:
    void Drop() {
        ExecSql("DROP USER IF EXISTS '" + user_ + "'@'localhost'");
        ExecSql("DROP ROLE IF EXISTS preluxa_writer");
    }
    std::string user_;
};

// SELECT on every table the generator reads but one.
std::vector<std::string> GrantsWithout(const std::string &user, const std::string &missing) {
    std::vector<std::string> grants;
    for (const char *table :
         {"Orv301Asw", "Orv113Awv", "Orv1140Trm", "Orv115Tfz", "MGSST35P", "Orv301Awb", "Orv401Zls",
          "O2002TSW", "Orv113Sto", "Orv119Msd", "Orv102Whl"}) {
        if (missing != table) {
            grants.push_back(std::string("GRANT SELECT ON Orvadat.") + table + " TO '" + user +
                             "'@'localhost'");
        }
    }
    return grants;
}

class PreflightTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }

    // The generator's own run of one job, for comparison with the check.
    int GeneratorExit(const std::vector<std::string> &job) {
        return installation_.Run({job[0], job[1], installation_ / "probe.dnl", "1"}).exitStatus;
    }

    Installation installation_;
};

TEST_F(PreflightTest, GoodInstallationPassesWithOneSummaryLine) {
    // What the generator ignores must not trouble the check: an entry
    // numbered 0 after the login answers every timeout lookup, but only an
    // entry of a timeout's own key counts.
    const std::string login =
        ConfigEntry(1, "LOGIN", kReadOnlyUser) + ConfigEntry(2, "PASS", kReadOnlyPassword) +
        ConfigEntry(3, "NET8", "localhost") + ConfigEntry(4, "SCHEMA", "orvadat.");
    struct Case {
        const char *name;
        std::string config;
    } cases[] = {
        {"the four login entries", login},
        {"valid timeouts", login + ConfigEntry(5, "CONNECT_TIMEOUT", "5") +
                               ConfigEntry(6, "READ_TIMEOUT", "600") +
                               ConfigEntry(7, "WRITE_TIMEOUT", "86400")},
        {"an entry numbered 0 of another key", login + ConfigEntry(0, "KOMMENTAR", "gate")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteConfigText(c.config);
        CheckResult result = RunCheck(installation_, kDemoJobs);
        EXPECT_EQ(result.out, Lines({kDemoSummary}));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(GeneratorExit({"IDSTAMM", "EINGANG-01"}), 0);
    }
}

TEST_F(PreflightTest, TerminalWithOnlyInactiveRowsIsAWarningNotAProblem) {
    installation_.WriteTestLogin();
    CheckResult result =
        RunCheck(installation_, std::string(kDemoJobs) + "IDSTAMM ALT-99 alt.ids 1\n");
    EXPECT_EQ(result.out,
              Lines({"warning: terminal 'ALT-99' (job file line 6) has only inactive rows "
                     "(status 4 or 8); the generator builds its files without its model and "
                     "display set",
                     "5 jobs, 4 terminals, login 'preluxa_ro' on 'localhost' schema 'ORVADAT': "
                     "all well"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(GeneratorExit({"IDSTAMM", "ALT-99"}), 0);
}

TEST_F(PreflightTest, ConfigurationProblemsAreEachReportedBeforeAnyConnection) {
    // WORKDIR: the working directory the check ran in.
    const std::string tooLong(51, 'x');
    struct Case {
        const char *name;
        std::function<void(Installation *)> write;
        std::vector<std::string> lines;
    } cases[] = {
        {"no configuration file",
         [](Installation *) {},
         {"cannot read configuration file '../../files/querandol.ini' from working directory "
          "'WORKDIR': No such file or directory"}},
        {"a directory in its place",
         [](Installation *i) { MakeDirs(*i / "files/querandol.ini"); },
         {"cannot read configuration file '../../files/querandol.ini' from working directory "
          "'WORKDIR': Is a directory"}},
        {"a line too long for the reader",
         [](Installation *i) { i->WriteConfigText(std::string(300, 'P') + "\n1;LOGIN;x\n"); },
         {"configuration file '../../files/querandol.ini' is malformed at line 1"}},
        {"an empty LOGIN",
         [](Installation *i) { i->WriteLogin("", kReadOnlyPassword, "localhost", "orvadat."); },
         {"configuration file '../../files/querandol.ini' has no LOGIN or an empty one: the "
          "generator does not connect without it"}},
        {"a password over 50 characters",
         [&](Installation *i) { i->WriteLogin(kReadOnlyUser, tooLong, "localhost", "orvadat."); },
         {"configuration value PASS is too long: 51 characters, at most 50"}},
        {"a schema value over 21 characters",
         [](Installation *i) {
             i->WriteLogin(kReadOnlyUser, kReadOnlyPassword, "localhost", std::string(22, 's'));
         },
         {"configuration value SCHEMA is too long: 22 characters, at most 21"}},
        {"every problem at once, in the generator's order of reading",
         [&](Installation *i) {
             i->WriteConfigText(
                 ConfigEntry(2, "PASS", kReadOnlyPassword) + ConfigEntry(3, "NET8", tooLong) +
                 ConfigEntry(4, "SCHEMA", "orvadat.") + ConfigEntry(5, "READ_TIMEOUT", "0") +
                 ConfigEntry(6, "CONNECT_TIMEOUT", "30s"));
         },
         {"configuration value NET8 is too long: 51 characters, at most 50",
          "configuration value CONNECT_TIMEOUT '30s' is not a whole number of seconds from 1 to "
          "86400",
          "configuration value READ_TIMEOUT '0' is not a whole number of seconds from 1 to 86400",
          "configuration file '../../files/querandol.ini' has no LOGIN or an empty one: the "
          "generator does not connect without it"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        c.write(&installation);
        CheckResult result = RunCheck(installation, kDemoJobs);
        std::string expected = ProblemLines(c.lines);
        size_t at = expected.find("WORKDIR");
        if (at != std::string::npos) {
            expected.replace(at, 7, std::filesystem::canonical(installation.workDir()).string());
        }
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(
            installation.Run({"IDSTAMM", "EINGANG-01", installation / "probe.ids", "1"}).exitStatus,
            255);
    }
}

TEST_F(PreflightTest, FailedConnectionIsReportedInTheServersWords) {
    struct Case {
        const char *name;
        std::string password;
        std::string schemaValue;
        std::string line;
    } cases[] = {
        {"wrong password", "falsch", "orvadat.",
         "connection failed: Access denied for user 'preluxa_ro'@'localhost' (using password: "
         "YES) (1045)"},
        {"a schema the login may not use", kReadOnlyPassword, "andere.",
         "connection failed: Access denied for user 'preluxa_ro'@'localhost' to database "
         "'andere' (1044)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteLogin(kReadOnlyUser, c.password, "localhost", c.schemaValue);
        CheckResult result = RunCheck(installation_, kDemoJobs);
        EXPECT_EQ(result.out, ProblemLines({c.line}));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(GeneratorExit({"IDSTAMM", "EINGANG-01"}), 255);
    }
}

TEST_F(PreflightTest, WhatTheGeneratorCannotReadIsReportedPerTableAndTerminal) {
    struct Case {
        const char *name;
        std::string login; // empty: the read-only test login
        std::vector<std::string> grants;
        std::string fixture;
        std::string jobs;
        std::vector<std::string> lines;
        std::vector<std::string> failingJob;
    } cases[] = {
        {"no grant on one table",
         "preluxa_part",
         GrantsWithout("preluxa_part", "Orv301Awb"),
         "",
         kDemoJobs,
         {"login 'preluxa_part' cannot read Orvadat.Orv301Awb: SELECT command denied to user "
          "'preluxa_part'@'localhost' for table `orvadat`.`orv301awb` (1142)"},
         {"MGDNL31P", "EINGANG-01"}},
        {"a missing table",
         "",
         {},
         "DROP TABLE Orvadat.Orv119Msd",
         kDemoJobs,
         {"login 'preluxa_ro' cannot read Orvadat.Orv119Msd: Table 'orvadat.orv119msd' doesn't "
          "exist (1146)"},
         {"MGDNL18P", "EINGANG-01"}},
        {"no terminal table: one line, not one per terminal",
         "",
         {},
         "DROP TABLE Orvadat.Orv1140Trm",
         kDemoJobs,
         {"login 'preluxa_ro' cannot read Orvadat.Orv1140Trm: Table 'orvadat.orv1140trm' doesn't "
          "exist (1146)"},
         {"IDSTAMM", "EINGANG-01"}},
        {"unknown terminals, each with its lines",
         "",
         {},
         "",
         std::string(kDemoJobs) + "IDSTAMM NORD-7 nord.ids 1\n"
                                  "MGDNL31P EINGANG-1 e1.31P 1\n"
                                  "MGDNL17P NORD-7 nord.17P 1\n"
                                  "MGDNL17P lager-3 l3.17P 1\n"
                                  "MGDNL17P AL-99 al.17P 1\n",
         {"unknown terminal 'NORD-7' (job file lines 6, 8): not in Orvadat.Orv1140Trm",
          "unknown terminal 'EINGANG-1' (job file line 7): not in Orvadat.Orv1140Trm; did you "
          "mean 'EINGANG-01'?",
          "unknown terminal 'lager-3' (job file line 9): not in Orvadat.Orv1140Trm; did you "
          "mean 'LAGER-03'?",
          "unknown terminal 'AL-99' (job file line 10): not in Orvadat.Orv1140Trm; did you "
          "mean 'ALT-99'?"},
         {"IDSTAMM", "NORD-7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture(ReadSourceFile("db/demo.sql"));
        if (!c.fixture.empty()) {
            ExecSql(c.fixture);
        }
        std::unique_ptr<TestLogin> login;
        if (c.login.empty()) {
            installation_.WriteTestLogin();
        } else {
            login = std::make_unique<TestLogin>(c.login, c.grants);
            login->WriteConfig(&installation_);
        }
        CheckResult result = RunCheck(installation_, c.jobs);
        EXPECT_EQ(result.out, ProblemLines(c.lines));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(GeneratorExit(c.failingJob), 255);
    }
}

// The names below a directory, to see that the check left nothing behind.
std::set<std::string> NamesBelow(const std::string &directory) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory)) {
        names.insert(entry.path().lexically_relative(directory).string());
    }
    return names;
}

// Each way a run could not write a file is found by trying it; a lock
// another batch holds is only noted, and nothing the check made is left.
TEST_F(PreflightTest, FilesTheRunWritesAreTriedAndRemoved) {
    installation_.WriteTestLogin();
    const std::string work = installation_.workDir();
    MakeDirs(work + "/out");
    MakeDirs(work + "/isdir.dnl");
    WriteBytes(work + "/plain", "a file, not a directory");
    WriteBytes(work + "/out/e.31P", "");
    WriteBytes(work + "/out/k.ids", "the night before\r\n");
    for (const char *file : {"/out/e.31P", "/out/k.ids"}) {
        ASSERT_EQ(chmod((work + file).c_str(), 0640), 0);
    }
    // preluxa takes 199 characters: the target fits, its temporary file not.
    const std::string longName = "out/" + std::string(190, 'p');
    // Another batch works on this file now.
    int held = open((work + "/out/busy.17P.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::set<std::string> before = NamesBelow(work);

    const std::string jobs = "MGDNL31P EINGANG-01 out/e.31P 1\n"
                             "IDSTAMM EINGANG-01 nodir/e.ids 1\n"
                             "IDSTAMM KANTINE-02 isdir.dnl 1\n"
                             "IDSTAMM KANTINE-02 plain/k.ids 1\n"
                             "IDSTAMM LAGER-03 " + longName + " 1\n"
                             "MGDNL17P LAGER-03 out/busy.17P 1\n"
                             "IDSTAMM KANTINE-02 out/k.ids 0\n";
    RunOutputs outputs;
    outputs.report = "noreport/run.json";
    outputs.journal = "isdir.dnl";
    CheckResult result = RunCheck(installation_, jobs, {}, {}, outputs);
    // The temporary file's name holds the process id: masked, with its length.
    std::string masked = std::regex_replace(result.out, std::regex("\\.tmp\\.[0-9]+\\."), ".tmp.PID.");
    masked = std::regex_replace(masked, std::regex("': [0-9]+ characters"), "': N characters");
    EXPECT_EQ(masked,
              Lines({"directory 'nodir' of 'nodir/e.ids' (job file line 2): No such file or "
                     "directory",
                     "'isdir.dnl' (job file line 3): 'isdir.dnl' is not a regular file",
                     "'plain' of 'plain/k.ids' (job file line 4) is not a directory",
                     "'" + longName + "' (job file line 5): cannot use the temporary file '" +
                         longName + ".tmp.PID.5': N characters, preluxa accepts at most 199",
                     "'out/busy.17P' (job file line 6): its lock 'out/busy.17P.lock' is held by "
                     "another batch; its files were not tried",
                     "directory 'noreport' of the report 'noreport/run.json': No such file or "
                     "directory",
                     "the journal 'isdir.dnl' is not a regular file", Closing(6, 0)}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(NamesBelow(work), before);
    close(held);

    // Where all can be written the check passes, and leaves nothing either.
    std::filesystem::remove(work + "/out/busy.17P.lock");
    const std::set<std::string> clean = NamesBelow(work);
    outputs.report = "out/run.json";
    outputs.journal = "out/night.jsonl"; // not there yet: created and removed again
    result = RunCheck(installation_,
                      "MGDNL31P EINGANG-01 out/e.31P 1\nIDSTAMM KANTINE-02 out/k.ids 0\n", {},
                      {}, outputs);
    EXPECT_EQ(result.out, Lines({"2 jobs, 2 terminals, login 'preluxa_ro' on 'localhost' "
                                 "schema 'ORVADAT': all well"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(NamesBelow(work), clean);
}

TEST_F(PreflightTest, PrivilegesBeyondReadingAreReportedPerGrant) {
    const std::string to = " TO 'preluxa_rw'@'localhost'";
    const std::string select = "GRANT SELECT ON Orvadat.*" + to;
    const std::string summary =
        "4 jobs, 3 terminals, login 'preluxa_rw' on 'localhost' schema 'ORVADAT': all well";
    struct Case {
        const char *name;
        std::vector<std::string> grants;
        std::vector<std::string> lines;
    } cases[] = {
        {"writing on the schema",
         {"GRANT SELECT, INSERT, UPDATE ON Orvadat.*" + to},
         {"login 'preluxa_rw' has privileges it does not need on `orvadat`.*: INSERT, UPDATE (the "
          "generator only reads)"}},
        {"writing on one table and one column",
         {select, "GRANT DELETE, UPDATE (AswSta) ON Orvadat.Orv301Asw" + to},
         {"login 'preluxa_rw' has privileges it does not need on `orvadat`.`orv301asw`: UPDATE "
          "(`AswSta`), DELETE (the generator only reads)"}},
        {"everything on the server",
         {"GRANT ALL PRIVILEGES ON *.*" + to + " WITH GRANT OPTION"},
         {"login 'preluxa_rw' has privileges it does not need on *.*: ALL PRIVILEGES, GRANT "
          "OPTION (the generator only reads)"}},
        {"a schema pattern that covers Orvadat",
         {select, "GRANT ALTER, DROP ON `Orva%`.*" + to},
         {"login 'preluxa_rw' has privileges it does not need on `orva%`.*: DROP, ALTER (the "
          "generator only reads)"}},
        {"granting to others",
         {select + " WITH GRANT OPTION"},
         {"login 'preluxa_rw' has privileges it does not need on `orvadat`.*: GRANT OPTION (the "
          "generator only reads)"}},
        {"a default role",
         {select, "CREATE ROLE preluxa_writer", "GRANT DELETE ON Orvadat.* TO preluxa_writer",
          "GRANT preluxa_writer" + to,
          "SET DEFAULT ROLE preluxa_writer FOR 'preluxa_rw'@'localhost'"},
         {"login 'preluxa_rw' has privileges it does not need on `orvadat`.* (through role "
          "`preluxa_writer`): DELETE (the generator only reads)"}},
        {"reading only, or writing elsewhere",
         {select, "GRANT SHOW VIEW ON Orvadat.*" + to, "GRANT INSERT ON Andere.*" + to,
          "GRANT INSERT ON `Orvadat2`.*" + to, "GRANT INSERT ON `Orvad\\_t`.*" + to},
         {summary}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogin login("preluxa_rw", c.grants);
        login.WriteConfig(&installation_);
        CheckResult result = RunCheck(installation_, kDemoJobs);
        const bool passes = c.lines[0] == summary;
        EXPECT_EQ(result.out, passes ? Lines(c.lines) : ProblemLines(c.lines));
        EXPECT_EQ(result.status, passes ? 0 : 1);
    }
}

TEST_F(PreflightTest, ConfiguredReadTimeoutEndsACheckThatWaits) {
    installation_.WriteConfigText(
        ConfigEntry(1, "LOGIN", kReadOnlyUser) + ConfigEntry(2, "PASS", kReadOnlyPassword) +
        ConfigEntry(3, "NET8", "localhost") + ConfigEntry(4, "SCHEMA", "orvadat.") +
        ConfigEntry(5, "READ_TIMEOUT", "2"));
    // The check's read of this table waits for the lock, and the server sends
    // nothing meanwhile; the default 300 s would outlast the alarm.
    ExecSql("LOCK TABLES Orvadat.Orv119Msd WRITE");
    auto start = std::chrono::steady_clock::now();
    CheckResult result = RunCheck(installation_, kDemoJobs, [] { alarm(60); });
    auto took = std::chrono::steady_clock::now() - start;
    ExecSql("UNLOCK TABLES");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(result.out,
              ProblemLines({"connection lost: Lost connection to server during query (2013)"}));
    EXPECT_EQ(result.status, 1);
}

// A fresh admin connection of the child process; the test's own must not be
// shared with it.
MYSQL *ConnectAdmin() {
    MYSQL *admin = mysql_init(nullptr);
    if (mysql_real_connect(admin, "localhost", kAdminUser, kAdminPassword, nullptr, 0, nullptr,
                           0) == nullptr) {
        mysql_close(admin);
        return nullptr;
    }
    return admin;
}

TEST_F(PreflightTest, ClosesItsConnectionSoTheTablesItReadCanBeChanged) {
    installation_.WriteTestLogin();
    // Right after the check, in its process: a read transaction left open
    // would hold the tables it read, and the DROP would wait for it until
    // the lock timeout.
    CheckResult result = RunCheck(installation_, kDemoJobs, {}, [](std::FILE *out) {
        MYSQL *admin = ConnectAdmin();
        if (admin == nullptr || mysql_query(admin, "SET SESSION lock_wait_timeout = 3") != 0 ||
            mysql_query(admin, "DROP TABLE Orvadat.Orv301Awb") != 0) {
            std::fprintf(out, "DROP TABLE failed: %s\n",
                         admin != nullptr ? mysql_error(admin) : "no connection");
        }
        if (admin != nullptr) {
            mysql_close(admin);
        }
    });
    EXPECT_EQ(result.out, Lines({kDemoSummary}));
}

// The killing statement's number, counted as DbStatementsSent does.
long KillAtStatement = 0;

void KillOwnConnection(long statementNumber, const char *) {
    if (statementNumber != KillAtStatement) {
        return;
    }
    MYSQL *admin = ConnectAdmin();
    if (admin != nullptr) {
        std::string kill =
            "KILL CONNECTION " + std::to_string(mysql_thread_id(DbConnectionHandle()));
        mysql_query(admin, kill.c_str());
        mysql_close(admin);
    }
}

TEST_F(PreflightTest, LostConnectionEndsTheCheckWithOneLineAndTheClosingOne) {
    installation_.WriteTestLogin();
    CheckResult result = RunCheck(installation_, kDemoJobs, [] {
        // The connect sends three statements; the sixth after them is the
        // read of the fifth table.
        KillAtStatement = DbStatementsSent() + 3 + 6;
        SetDbStatementHookForTests(KillOwnConnection);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with(std::string(kPrefix) + "connection lost: ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(Lines({Closing(1, 0)}))) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
}

} // namespace

namespace {

// An installation in utf8mb4: the columns are named; values the generator
// would refuse a badge, an access row or a terminal for are problems, with
// the first rows named; values it writes with '?' are said but pass. A PIN
// is named by its badge and the character alone: no part of it is shown.
TEST_F(PreflightTest, ColumnsNotInLatin1AreNamedWithTheirUnmappableValues) {
    installation_.WriteTestLogin();
    LoadFixture(ReadSourceFile("db/demo.sql"), "utf8mb4");
    CheckResult clean = RunCheck(installation_, kDemoJobs);
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_NE(clean.out.find("columns in utf8mb4, not latin1, read in Unicode; every value has a "
                             "Windows-1252 form: Orv301Asw.AswNum, Orv301Asw.AswPnr"),
              std::string::npos)
        << clean.out;
    EXPECT_NE(clean.out.find(kDemoSummary), std::string::npos);

    LoadFixture(ReadSourceFile("db/demo.sql") +
                    ReadSourceFile("tests/tools/batch/fixtures/unmappable.sql") +
                    "SET NAMES utf8mb4; UPDATE Orvadat.Orv301Asw SET AswPin = '4😀739182' "
                    "WHERE AswNum = 'C3'; SET NAMES latin1;",
                "utf8mb4");
    CheckResult result = RunCheck(installation_, kDemoJobs);
    EXPECT_EQ(result.status, 1);
    const std::string missing = " a character without a Windows-1252 form; ";
    for (const std::string &line :
         {"column Orvadat.Orv301Asw.AswNum is utf8mb4, not latin1: 2 values have" + missing +
              "the generator refuses these badges: AswNum B<U+0141>000001, AswNum "
              "B<U+0141>0001\n",
          "column Orvadat.Orv301Asw.AswPnr is utf8mb4, not latin1: 1 value has" + missing +
              "the generator refuses these badges: AswNum C1 (00000000P<U+1F600>)\n",
          "column Orvadat.Orv301Asw.AswPin is utf8mb4, not latin1: 2 values have" + missing +
              "the generator refuses these badges: AswNum C2 (PIN with U+0301), AswNum C3 "
              "(PIN with U+1F600)\n",
          "column Orvadat.MGSST35P.M35LES is utf8mb4, not latin1: 1 value has" + missing +
              "the generator leaves these access rows out: M35TRM LAGER-03 (0<U+0141>)\n",
          "column Orvadat.Orv113Sto.StoKtx is utf8mb4, not latin1: 1 value has" + missing +
              "the generator writes '?' in place of each such character and says so: StoNum "
              "500 (H<U+1F600>lle 5)\n"}) {
        EXPECT_NE(result.out.find(kPrefix + line), std::string::npos) << line << result.out;
    }
    for (const char *pinPart : {"739182", "e<U+0301>", "4<U+1F600>"}) {
        EXPECT_EQ(result.out.find(pinPart), std::string::npos) << pinPart << result.out;
    }
    EXPECT_EQ(result.out.find("all well"), std::string::npos);
}

// A column the generator's statements compare, of a type the server
// compares one way through an index and another without: a warning, which
// names it, and the check still passes.
TEST_F(PreflightTest, ColumnComparedTwoWaysIsAWarning) {
    installation_.WriteTestLogin();
    LoadFixture(ReadSourceFile("db/demo.sql") +
                    "ALTER TABLE Orvadat.MGSST35P MODIFY M35BKL CHAR(10) CHARACTER SET utf8mb4 "
                    "COLLATE utf8mb4_unicode_nopad_ci NULL;",
                "utf8mb4");
    CheckResult result = RunCheck(installation_, kDemoJobs);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find(std::string(kPrefix) +
                              "warning: column Orvadat.MGSST35P.M35BKL is char(10) under the NO "
                              "PAD collation utf8mb4_unicode_nopad_ci: the server answers "
                              "comparisons of its values two ways"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(kDemoSummary), std::string::npos) << result.out;
}

} // namespace

namespace {

// Download files carry PINs and the configuration file the login's
// password: either one readable by others is a warning that names the file
// and its mode. The check passes with warnings alone; with a problem, the
// closing line counts both.
TEST_F(PreflightTest, FilesReadableByOthersAreWarningsWithTheirMode) {
    const std::string work = installation_.workDir();
    MakeDirs(work + "/out");
    const std::string jobs = "MGDNL31P EINGANG-01 out/e.31P 1\n"
                             "IDSTAMM KANTINE-02 out/k.ids 1\n";
    const std::string summary =
        "2 jobs, 2 terminals, login 'preluxa_ro' on 'localhost' schema 'ORVADAT': all well";
    const std::string configWarning =
        "warning: configuration file '../../files/querandol.ini' is readable by others (mode "
        "0644); it holds the login's password, obfuscated, not encrypted";
    const std::string targetWarning = "warning: 'out/e.31P' (job file line 1) is readable by "
                                      "others (mode 0604); download files carry PINs";
    struct Case {
        const char *name;
        mode_t configMode;
        mode_t targetMode; // 0: no download file yet
        std::string moreJobs;
        std::vector<std::string> lines;
    } cases[] = {
        {"owner and group only", 0640, 0660, "", {summary}},
        {"no download file yet", 0600, 0, "", {summary}},
        {"the configuration file", 0644, 0640, "", {configWarning, summary}},
        {"a download file", 0600, 0604, "", {targetWarning, summary}},
        {"both, and an unknown terminal",
         0644,
         0604,
         "IDSTAMM NORD-7 out/n.ids 1\n",
         {targetWarning, configWarning,
          "unknown terminal 'NORD-7' (job file line 3): not in Orvadat.Orv1140Trm", Closing(1, 2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteTestLogin();
        ASSERT_EQ(chmod((installation_ / "files/querandol.ini").c_str(), c.configMode), 0);
        std::filesystem::remove(work + "/out/e.31P");
        if (c.targetMode != 0) {
            WriteBytes(work + "/out/e.31P", "");
            ASSERT_EQ(chmod((work + "/out/e.31P").c_str(), c.targetMode), 0);
        }
        CheckResult result = RunCheck(installation_, jobs + c.moreJobs);
        EXPECT_EQ(result.out, Lines(c.lines));
        EXPECT_EQ(result.status, c.lines.back() == summary ? 0 : 1);
    }
}

// The generator finds its terminal with "TrmNam = name" under the column's
// collation, so a job's name can find a row of another name: under a
// utf8mb4 collation 'TOR-A1' finds 'TOR-Ä1', and the generator builds that
// terminal's files for the job. A warning names both and the job's line; a
// name written as the row holds it, byte for byte, is not warned of.
TEST_F(PreflightTest, TerminalFoundOnlyThroughTheCollationIsAWarning) {
    installation_.WriteTestLogin();
    // The demo and a terminal 'TOR-Ä1' of its own display set, where class A
    // passes.
    const std::string fixture =
        ReadSourceFile("db/demo.sql") +
        "SET NAMES utf8mb4; INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL, TrmSpr, "
        "TrmLiz, TrmMnd, TrmSta) VALUES ('TOR-Ä1', '7744-010', 'UML', 1, 1, 1, NULL); "
        "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES "
        "('TOR-Ä1', 'A', '01', '0'); SET NAMES latin1;";
    struct Case {
        const char *characterSet;
        std::string jobs; // in Windows-1252
        std::vector<std::string> lines;
    } cases[] = {
        {"utf8mb4",
         "IDSTAMM TOR-A1 a.ids 1\n"
         "IDSTAMM TOR-\xC4"
         "1 ae.ids 1\n"
         "IDSTAMM tor-\xE4"
         "1 ae2.ids 1\n",
         {"warning: terminal 'TOR-A1' (job file line 1) finds the terminal row 'TOR-\xC4"
          "1' only through the collation COLLATION of Orvadat.Orv1140Trm.TrmNam: the generator "
          "builds the files of that terminal for it",
          "warning: terminal 'tor-\xE4"
          "1' (job file line 3) finds the terminal row 'TOR-\xC4"
          "1' only through the collation COLLATION of Orvadat.Orv1140Trm.TrmNam: the generator "
          "builds the files of that terminal for it",
          "3 jobs, 3 terminals, login 'preluxa_ro' on 'localhost' schema 'ORVADAT': all well"}},
        {"latin1",
         "IDSTAMM TOR-\xC4"
         "1 ae.ids 1\n"
         "IDSTAMM tor-\xE4"
         "1 ae2.ids 1\n",
         {"warning: terminal 'tor-\xE4"
          "1' (job file line 2) finds the terminal row 'TOR-\xC4"
          "1' only through the collation COLLATION of Orvadat.Orv1140Trm.TrmNam: the generator "
          "builds the files of that terminal for it",
          "2 jobs, 2 terminals, login 'preluxa_ro' on 'localhost' schema 'ORVADAT': all well"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.characterSet);
        LoadFixture(fixture, c.characterSet);
        const std::string collation =
            QueryValue("SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE "
                       "TABLE_SCHEMA = 'Orvadat' AND TABLE_NAME = 'Orv1140Trm' AND "
                       "COLUMN_NAME = 'TrmNam'");
        std::string expected = Lines(c.lines);
        for (size_t at = expected.find("COLLATION"); at != std::string::npos;
             at = expected.find("COLLATION", at)) {
            expected.replace(at, 9, collation);
        }
        CheckResult result = RunCheck(installation_, c.jobs);
        // Without the note on the columns in utf8mb4.
        EXPECT_EQ(
            std::regex_replace(result.out, std::regex("[^\n]*: columns in utf8mb4[^\n]*\n"), ""),
            expected);
        EXPECT_EQ(result.status, 0);
    }
    // What the warning says: the generator's file for 'TOR-A1' carries the
    // display set of 'TOR-Ä1'.
    LoadFixture(fixture, "utf8mb4");
    ASSERT_EQ(installation_.Run({"IDSTAMM", "TOR-A1", installation_ / "probe.ids", "1"}).exitStatus,
              0);
    EXPECT_NE(ReadBytes(installation_ / "probe.ids").find("\"UML\""), std::string::npos);
}

} // namespace
