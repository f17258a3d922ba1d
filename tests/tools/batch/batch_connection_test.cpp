// When the database does not answer or the connection fails: the batch
// connects once before any job, in either engine, and --timeout ends that
// wait long before the connect timeout would; a run that cannot connect (or
// read its configuration file) says so once, marks every job not run and
// exits 2, and stays so when the server answers again; a connection lost in
// mid-run fails the jobs of the installation run, and the report says what
// failed where no preluxa ran.
#include "batch_fixture.h"
#include "support/stall_proxy.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Far above the batch's --timeout=2: only the batch can end a wait in time.
const std::string kLongTimeouts =
    ConfigEntry(5, "CONNECT_TIMEOUT", "60") + ConfigEntry(6, "READ_TIMEOUT", "60");

// Well below the 60 s of kLongTimeouts, well above the 2 s of --timeout.
constexpr double kBoundSeconds = 20.0;

const std::string kTwoJobs = "MGDNL17P EINGANG-01 a.dnl 1\nMGDNL31P EINGANG-01 b.dnl 1\n";

const std::string kCut = "the run's connection was cut: a job timed out or the batch was stopped";

struct Engine {
    const char *name;
    std::vector<std::string> options;
    bool perJob; // every job on a connection of its own
};

const Engine kEngines[] = {
    {"installation run", {}, false},
    {"per-job", {"--per-job", "-j", "1"}, true},
};

class BatchConnectionTest : public BatchFixture {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }
    void SetUp() override {
        BatchFixture::SetUp();
        installation_.WriteConfigText(TestLoginText(kLongTimeouts));
        WriteBytes(Work("a.dnl"), "old a");
        WriteBytes(Work("b.dnl"), "old b");
    }
    // The reasons of the report's jobs, in job order.
    std::vector<std::string> Reasons() const {
        std::vector<std::string> reasons;
        Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
        for (const Json &job : report["job_results"].items) {
            reasons.push_back(job["reason"].IsNull() ? "null" : job["reason"].Text());
        }
        return reasons;
    }
};

// How often a text occurs in another.
size_t Occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const std::string kNoAnswer = "not run: the database did not answer within --timeout (2 s)";

// The server is silent before the greeting, or after the login was sent:
// either way mysql_real_connect has not returned when the time is up, and
// nothing runs.
TEST_F(BatchConnectionTest, ConnectionWaitEndsAtTheTimeoutAndNothingRuns) {
    struct Stall {
        const char *name;
        long relayedPackets;
    } stalls[] = {{"no greeting", 0}, {"no answer to the login", 1}};
    for (const Engine &engine : kEngines) {
        for (const Stall &stall : stalls) {
            SCOPED_TRACE(std::string(engine.name) + ", " + stall.name);
            StallProxy proxy(stall.relayedPackets);
            std::vector<std::string> options = engine.options;
            options.insert(options.end(), {"--timeout=2", "--report=report.json"});
            auto start = Clock::now();
            ProgramResult result =
                StartBatch("jobs.txt", kTwoJobs, options, "stalled", {proxy.EnvironmentEntry()})
                    ->Wait(90.0);
            EXPECT_LT(SecondsSince(start), kBoundSeconds);
            EXPECT_EQ(result.exitStatus, 2) << result.err;
            EXPECT_EQ(Reasons(), (std::vector<std::string>{kNoAnswer, kNoAnswer}));
            EXPECT_EQ(Occurrences(result.err, "did not answer"), 1u) << result.err;
            EXPECT_EQ(ReadBytes(Work("a.dnl")), "old a");
            EXPECT_EQ(ReadBytes(Work("b.dnl")), "old b");
        }
    }
}

// The server stops before the batch connects and answers again once the
// wait was cut: the cut holds, no job runs and no file is replaced.
TEST_F(BatchConnectionTest, InterruptHoldsWhenTheServerAnswersAgain) {
    for (const Engine &engine : kEngines) {
        SCOPED_TRACE(engine.name);
        WriteBytes(Work("a.dnl"), "old a");
        WriteBytes(Work("b.dnl"), "old b");
        StallProxy proxy(StallProxy::kNeverStall);
        proxy.Pause();
        std::vector<std::string> options = engine.options;
        options.insert(options.end(), {"--timeout=2", "--report=report.json"});
        auto start = Clock::now();
        // Output files of their own: the last engine's would show its end.
        auto batch = StartBatch("jobs.txt", kTwoJobs, options,
                                engine.perJob ? "paused-per-job" : "paused-installation",
                                {proxy.EnvironmentEntry()});
        while (batch->ErrorSoFar().find("did not answer") == std::string::npos &&
               SecondsSince(start) < kBoundSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_LT(SecondsSince(start), kBoundSeconds) << "the connection outlived its timeout";
        proxy.Resume();
        ProgramResult result = batch->Wait(90.0);
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_EQ(Reasons(), (std::vector<std::string>{kNoAnswer, kNoAnswer}));
        EXPECT_EQ(ReadBytes(Work("a.dnl")), "old a");
        EXPECT_EQ(ReadBytes(Work("b.dnl")), "old b");
    }
}

// A configuration file that cannot be read or a server that is not there
// fails every job alike: said once, with the working directory the
// configuration file is taken from, every job not run, exit 2.
TEST_F(BatchConnectionTest, WholeRunFailureIsSaidOnceAndNothingRuns) {
    std::string jobs;
    for (int i = 0; i < 20; ++i) {
        jobs += "IDSTAMM EINGANG-01 f" + std::to_string(i) + ".dnl 1\n";
    }
    struct Case {
        const char *name;
        bool configuration; // the file is there
        std::vector<std::string> environment;
        std::string reason; // every job's in the report
    } cases[] = {
        {"no configuration file", false, {},
         "not run: cannot take the login from the configuration file "
         "'../../files/querandol.ini'"},
        {"no server", true, {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"},
         "not run: cannot connect to the database: Can't connect to local server through "
         "socket '/nonexistent/mysqld.sock' (2)"},
    };
    for (const Engine &engine : kEngines) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(engine.name) + ", " + c.name);
            if (c.configuration) {
                installation_.WriteTestLogin();
            } else {
                std::filesystem::remove(installation_ / "files/querandol.ini");
            }
            std::vector<std::string> options = engine.options;
            options.push_back("--report=report.json");
            ProgramResult result = Batch(jobs, options, c.environment);
            EXPECT_EQ(result.exitStatus, 2) << result.err;
            EXPECT_EQ(Reasons(), std::vector<std::string>(20, c.reason));
            const std::string said = c.reason.substr(std::string("not run: ").size());
            EXPECT_EQ(Occurrences(result.err, said), 1u) << result.err;
            EXPECT_NE(result.err.find(said + " (working directory '" + installation_.workDir() +
                                      "')\n"),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(result.err.ends_with("preluxa-batch: no job was run\n")) << result.err;
            EXPECT_EQ(result.out, "");
            Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
            EXPECT_EQ(report["exit_status"].Integer(), 2);
            EXPECT_FALSE(FileExists(Work("f0.dnl")));
        }
    }
}

// Each way a job of the installation run fails once connected, in its
// report's reason; the same jobs with --per-job keep preluxa's exit status,
// since preluxa ran. (A connection that cannot be made fails the whole run,
// above.)
TEST_F(BatchConnectionTest, ReasonSaysWhatFailedWhereNoPreluxaRan) {
    ExecSql("DROP USER IF EXISTS 'preluxa_noterm'@'localhost'");
    ExecSql("CREATE USER 'preluxa_noterm'@'localhost' IDENTIFIED BY 'noterm'");
    ExecSql("GRANT SELECT ON Orvadat.Orv301Asw TO 'preluxa_noterm'@'localhost'");
    StallProxy midRun(10);
    const std::string preluxaFailed = "preluxa exited with status 255";
    struct Case {
        const char *name;
        std::string config;
        std::vector<std::string> environment;
        std::string jobs;
        std::vector<std::string> causes; // per job, the reason's start in the installation run
    } cases[] = {
        {"terminal not there",
         TestLoginText(),
         {},
         "IDSTAMM NOWHERE a.dnl 1\nIDSTAMM EINGANG-01 b.dnl 1\n",
         {"the generator's run ended with status 255; 'a.dnl' left as it was", "null"}},
        {"server silent in mid-run",
         TestLoginText(ConfigEntry(5, "READ_TIMEOUT", "2")),
         {midRun.EnvironmentEntry()},
         kTwoJobs,
         {"the connection to the database was lost: Lost connection to server during query; "
          "'a.dnl' left as it was",
          "the connection to the database was lost: Lost connection to server during query; "
          "'b.dnl' left as it was"}},
        {"no grant on the terminals",
         LoginText("preluxa_noterm", "noterm", "localhost", "orvadat."),
         {},
         "IDSTAMM EINGANG-01 a.dnl 1\n",
         {"a statement failed on the server: SELECT command denied to user 'preluxa_noterm'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteConfigText(c.config);
        ProgramResult run = Batch(c.jobs, {"--report=report.json"}, c.environment);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        std::vector<std::string> reasons = Reasons();
        ASSERT_EQ(reasons.size(), c.causes.size());
        for (size_t i = 0; i < reasons.size(); ++i) {
            EXPECT_EQ(reasons[i].rfind(c.causes[i], 0), 0u) << reasons[i];
        }

        ProgramResult perJob = Batch(c.jobs, {"--per-job", "--report=report.json"}, c.environment);
        EXPECT_EQ(perJob.exitStatus, 1) << perJob.err;
        EXPECT_EQ(Reasons().at(0), preluxaFailed + "; 'a.dnl' left as it was");
    }
    ExecSql("DROP USER 'preluxa_noterm'@'localhost'");
}

} // namespace
