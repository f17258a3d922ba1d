// preluxa-batch's processes and files when things go wrong: a job that hangs
// is ended after --timeout; a batch killed with SIGKILL leaves no generator
// running, and the next run for the same targets removes the temporary files
// it left; two batches on one target take turns, so no append is lost; a stop
// signal ends the jobs and the batch exits with 128 + N. Stand-in generators
// force each fault.
#include "batch_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process ids a stand-in wrote to a file, one a line.
std::vector<pid_t> ReadPids(const std::string &path) {
    std::vector<pid_t> pids;
    std::istringstream in(ReadBytes(path));
    for (long pid; in >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

class BatchProcessTest : public BatchFixture {};

// The first stand-in hangs until SIGTERM; the second ignores SIGTERM, as does
// the child it started, so both are killed after the grace. Either way the
// job fails, its target and no temporary file stay, and the next job runs.
TEST_F(BatchProcessTest, JobPastTheTimeoutIsEndedAndKeepsItsTarget) {
    struct Case {
        const char *name;
        std::string body;
        std::string end;
        double least;
        double most;
    } cases[] = {
        {"hangs", "echo $$ > ../pids; exec sleep 30", "signal 15", 1.0, 4.0},
        {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $$ $! > ../pids; wait", "signal 9", 6.0,
         12.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Work("t1.dnl"), "previous\r\n");
        std::remove((installation_ / "srv/pids").c_str());
        std::string standIn = StandIn("if [ \"$2\" = T2 ]; then printf 'x\\r\\n' > \"$3\"; exit 0; "
                                      "fi\n" +
                                      c.body);
        Clock::time_point start = Clock::now();
        ProgramResult result =
            BoundedBatch("IDSTAMM T1 t1.dnl 0\n"
                         "IDSTAMM T2 t2.dnl 1\n",
                         {"-j", "1", "--timeout=1", "--preluxa=" + standIn}, 20.0);
        double seconds = SecondsSince(start);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(MaskVarying(result.err),
                  "FAILED  job 1 (line 1) T1 IDSTAMM: read - written - " + c.end +
                      " T s\n"
                      "    preluxa-batch: timed out after 1 s; 't1.dnl' left as it was\n");
        EXPECT_EQ(MaskVarying(result.out),
                  "ok      job 2 (line 2) T2 IDSTAMM: read - written - exit 0 T s\n"
                  "total: jobs 2, ok 1, failed 1, skipped 0, T s\n");
        EXPECT_GE(seconds, c.least);
        EXPECT_LE(seconds, c.most);
        EXPECT_EQ(ReadBytes(Work("t1.dnl")), "previous\r\n");
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t1.dnl", "t2.dnl"}));
        std::vector<pid_t> pids = ReadPids(installation_ / "srv/pids");
        EXPECT_FALSE(pids.empty());
        for (pid_t pid : pids) {
            EXPECT_TRUE(WaitUntilGone(pid, 2.0)) << "process " << pid << " still runs";
        }
    }
}

// SIGKILL gives the batch no chance to end its jobs: the kernel does
// (PR_SET_PDEATHSIG). The temporary files stay until the next run for the
// same targets removes them; those of a live process or another target stay.
TEST_F(BatchProcessTest, KilledBatchLeavesNoGeneratorAndTheNextRunRemovesItsFiles) {
    for (const char *name : {"t1.dnl", "t2.dnl"}) {
        WriteBytes(Work(name), "previous\r\n");
    }
    std::string hanging = StandIn("echo $$ > \"../pid.$2\"; exec sleep 30", "hanging");
    auto batch = StartBatch("jobs.txt",
                            "IDSTAMM T1 t1.dnl 0\n"
                            "IDSTAMM T2 t2.dnl 1\n",
                            {"-j", "2", "--preluxa=" + hanging}, "killed");
    const pid_t batchPid = batch->pid();
    const std::string prefix = ".tmp." + std::to_string(batchPid) + ".";
    ASSERT_TRUE(WaitForFile(installation_ / "srv/pid.T1", 10.0));
    ASSERT_TRUE(WaitForFile(installation_ / "srv/pid.T2", 10.0));
    std::vector<pid_t> workers = {ReadPids(installation_ / "srv/pid.T1").at(0),
                                  ReadPids(installation_ / "srv/pid.T2").at(0)};
    ASSERT_EQ(kill(batchPid, SIGKILL), 0);
    int signal = 0;
    batch->Wait(10.0, &signal);
    EXPECT_EQ(signal, SIGKILL);
    for (pid_t pid : workers) {
        EXPECT_TRUE(WaitUntilGone(pid, 2.0)) << "generator " << pid << " outlived its batch";
    }
    const std::string stale1 = "t1.dnl" + prefix + "1";
    const std::string stale2 = "t2.dnl" + prefix + "2";
    EXPECT_TRUE(FileExists(Work(stale1)));
    EXPECT_TRUE(FileExists(Work(stale2)));
    // A live process's (this test's) and another target's stay.
    const std::string live = "t1.dnl.tmp." + std::to_string(getpid()) + ".9";
    const std::string other = "other.dnl" + prefix + "1";
    WriteBytes(Work(live), "");
    WriteBytes(Work(other), "");

    std::string writing = StandIn("printf '%s\\r\\n' \"$2\" >> \"$3\"", "writing");
    ProgramResult next = Batch("IDSTAMM T1 t1.dnl 0\n"
                               "IDSTAMM T2 t2.dnl 1\n",
                               {"--preluxa=" + writing, "--report=report.json"});
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(ReadBytes(Work("t1.dnl")), "previous\r\nT1\r\n");
    EXPECT_EQ(ReadBytes(Work("t2.dnl")), "T2\r\n");
    EXPECT_EQ(WorkFiles(),
              (std::set<std::string>{"jobs.txt", "report.json", "t1.dnl", "t2.dnl", live, other}));
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    EXPECT_EQ(report["job_results"][0]["stale_files_removed"][0].Text(), stale1);
    EXPECT_EQ(report["job_results"][0]["stale_files_removed"].items.size(), 1u);
    EXPECT_EQ(report["job_results"][1]["stale_files_removed"][0].Text(), stale2);
}

// Two batches append to one file at the same moment. Each batch's copy of
// the file and its rename happen under the file's lock, so the second batch
// appends to the first one's result instead of to the same old content.
TEST_F(BatchProcessTest, TwoBatchesAppendingToOneFileLoseNoRecord) {
    WriteBytes(Work("t.dnl"), "base\r\n");
    std::string standIn = StandIn("sleep 0.5; printf '%s\\r\\n' \"$2\" >> \"$3\"");
    auto first = StartBatch("first.txt", "IDSTAMM A t.dnl 0\nIDSTAMM C t.dnl 0\n",
                            {"--preluxa=" + standIn}, "first");
    auto second = StartBatch("second.txt", "IDSTAMM B t.dnl 0\nIDSTAMM D t.dnl 0\n",
                             {"--preluxa=" + standIn}, "second");
    ProgramResult one = first->Wait(30.0);
    ProgramResult two = second->Wait(30.0);
    EXPECT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(two.exitStatus, 0) << two.err;
    std::string content = ReadBytes(Work("t.dnl"));
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u) << content;
    EXPECT_EQ(lines[0], "base\r");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"A\r", "B\r", "C\r", "D\r", "base\r"}));
    EXPECT_TRUE(content == "base\r\nA\r\nC\r\nB\r\nD\r\n" ||
                content == "base\r\nB\r\nD\r\nA\r\nC\r\n")
        << "each batch holds the file from its first job for it to its last: " << content;
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"first.txt", "second.txt", "t.dnl"}));
}

// While someone else holds the lock, the job waits, at most its timeout; it
// never runs the generator then. Once the lock is free, the job runs and
// removes the lock file it took.
TEST_F(BatchProcessTest, JobWaitsForTheLockAtMostItsTimeout) {
    WriteBytes(Work("t.dnl"), "previous\r\n");
    std::string standIn = StandIn("printf 'x\\r\\n' >> \"$3\"; touch ../ran");
    int lock = open(Work("t.dnl.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    Clock::time_point start = Clock::now();
    ProgramResult waited = BoundedBatch("IDSTAMM T1 t.dnl 0\nIDSTAMM T2 u.dnl 1\n",
                                        {"--timeout=1", "--preluxa=" + standIn}, 10.0);
    double seconds = SecondsSince(start);
    EXPECT_EQ(waited.exitStatus, 1);
    EXPECT_EQ(MaskVarying(waited.err),
              "FAILED  job 1 (line 1) T1 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: waited 1 s for the lock 't.dnl.lock', held by another run; "
              "'t.dnl' left as it was\n");
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 4.0);
    EXPECT_EQ(ReadBytes(Work("t.dnl")), "previous\r\n");
    EXPECT_EQ(ReadBytes(Work("u.dnl")), "x\r\n") << "other files go on";
    EXPECT_TRUE(FileExists(Work("t.dnl.lock"))) << "a lock file in use is never removed";
    std::remove((installation_ / "srv/ran").c_str());

    // Released while the batch waits: it goes on.
    auto batch = StartBatch("jobs.txt", "IDSTAMM T1 t.dnl 0\n", {"--preluxa=" + standIn}, "late");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(FileExists(installation_ / "srv/ran")) << "ran without the lock";
    close(lock);
    ProgramResult late = batch->Wait(10.0);
    EXPECT_EQ(late.exitStatus, 0) << late.err;
    EXPECT_EQ(ReadBytes(Work("t.dnl")), "previous\r\nx\r\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t.dnl", "u.dnl"}));
}

// A stop signal ends the running job (its generator gone, its temporary file
// removed, its target kept), gives up a job waiting for a lock and skips the
// rest; the report is still written, and the exit status is 128 + N.
TEST_F(BatchProcessTest, StopSignalEndsTheBatchWithItsNumber) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteBytes(Work("t1.dnl"), "previous\r\n");
        std::remove(Work("report.json").c_str());
        int lock = open(Work("t0.dnl.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        std::string standIn =
            StandIn("echo $$ > ../pids; kill -" + std::to_string(signal) + " $PPID; exec sleep 30");
        ProgramResult result =
            BoundedBatch("IDSTAMM T0 t0.dnl 1\n"
                         "IDSTAMM T1 t1.dnl 0\n"
                         "IDSTAMM T2 t2.dnl 1\n",
                         {"-j", "2", "--report=report.json", "--preluxa=" + standIn}, 20.0);
        close(lock);
        std::remove(Work("t0.dnl.lock").c_str());
        EXPECT_EQ(result.exitStatus, 128 + signal);
        std::string n = std::to_string(signal);
        std::string err = MaskVarying(result.err);
        for (const std::string &line :
             {"SKIPPED job 1 (line 1) T0 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: not started: the batch was stopped by signal " +
                  n + "\n",
              std::string("FAILED  job 2 (line 2) T1 IDSTAMM: read - written - signal 15 T s\n"
                          "    preluxa-batch: 't1.dnl' left as it was\n"),
              "SKIPPED job 3 (line 3) T2 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: not started: the batch was stopped by signal " +
                  n + "\n"}) {
            EXPECT_NE(err.find(line), std::string::npos) << err;
        }
        EXPECT_EQ(ReadBytes(Work("t1.dnl")), "previous\r\n");
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "report.json", "t1.dnl"}));
        EXPECT_TRUE(WaitUntilGone(ReadPids(installation_ / "srv/pids").at(0), 2.0));
        Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
        EXPECT_EQ(report["exit_status"].Integer(), 128 + signal);
        EXPECT_EQ(report["signal"].Integer(), signal);
        EXPECT_EQ(report["totals"]["skipped"].Integer(), 2);
        EXPECT_EQ(report["totals"]["failed"].Integer(), 1);
    }
}

} // namespace
