// When the database does not answer or the connection fails: --timeout ends
// a job that still waits to connect, in either engine, long before the
// connect timeout would; in the installation run every later job fails as
// well, even when the server answers again (with --per-job each job has a
// connection of its own); and the report says what failed in the
// installation run, where no preluxa ran.
#include "batch_fixture.h"
#include "support/stall_proxy.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The server is silent before the greeting, or after the login was sent:
// either way mysql_real_connect has not returned when the job's time is up.
TEST_F(BatchConnectionTest, JobWaitingToConnectEndsAtItsTimeout) {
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
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            // The server never answers: with --per-job the second job times
            // out on its own connection, in the installation run it fails on
            // the one that was cut.
            const std::string secondJob = engine.perJob
                                              ? "timed out after 2 s; 'b.dnl' left as it was"
                                              : kCut + "; 'b.dnl' left as it was";
            EXPECT_EQ(Reasons(), (std::vector<std::string>{
                                     "timed out after 2 s; 'a.dnl' left as it was", secondJob}));
            EXPECT_EQ(ReadBytes(Work("a.dnl")), "old a");
            EXPECT_EQ(ReadBytes(Work("b.dnl")), "old b");
        }
    }
}

// The server stops before the batch connects and answers again after the
// first job timed out. The installation run's interrupt holds: its later job
// fails, and no file is replaced. With --per-job the later job connects anew
// and succeeds.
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
        const std::string firstFailed = "FAILED  job 1 (line 1) EINGANG-01 MGDNL17P";
        while (batch->ErrorSoFar().find(firstFailed) == std::string::npos &&
               SecondsSince(start) < kBoundSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_LT(SecondsSince(start), kBoundSeconds) << "the first job outlived its timeout";
        proxy.Resume();
        ProgramResult result = batch->Wait(90.0);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        std::vector<std::string> reasons = Reasons();
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_EQ(reasons[0], "timed out after 2 s; 'a.dnl' left as it was");
        EXPECT_EQ(ReadBytes(Work("a.dnl")), "old a");
        if (engine.perJob) {
            EXPECT_EQ(reasons[1], "null") << result.err;
            EXPECT_NE(ReadBytes(Work("b.dnl")), "old b");
        } else {
            EXPECT_EQ(reasons[1], kCut + "; 'b.dnl' left as it was");
            EXPECT_NE(result.err.find("FAILED  job 2 (line 2) EINGANG-01 MGDNL31P"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(ReadBytes(Work("b.dnl")), "old b");
        }
    }
}

// Each way a job of the installation run fails, in its report's reason; the
// same jobs with --per-job keep preluxa's exit status, since preluxa ran.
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
        {"no server",
         TestLoginText(),
         {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"},
         kTwoJobs,
         {"the run could not connect to the database; 'a.dnl' left as it was",
          "the run could not connect to the database; 'b.dnl' left as it was"}},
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
