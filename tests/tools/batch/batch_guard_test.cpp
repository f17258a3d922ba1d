// preluxa-batch's guard before a file is replaced: a create job's new file
// replaces a target that has records only when it has records too and has
// not lost more of them than --max-shrink allows; append jobs are not
// guarded. Forced with a stand-in generator that writes a chosen file, and
// shown with the real generator on the demo data, where a retired terminal
// builds empty files and exits with 0.
#include "batch_fixture.h"
#include "support/test_db.h"
#include "tools/batch/batch_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// n fixed-length MGDNL31P records.
std::string Records31(int n) {
    std::string records;
    for (int i = 0; i < n; ++i) {
        records += std::string(47, static_cast<char>('A' + i % 26)) + "\n";
    }
    return records;
}

// n IDSTAMM lines.
std::string IdLines(int n) {
    std::string lines;
    for (int i = 0; i < n; ++i) {
        lines += '"';
        lines += std::to_string(1000 + i);
        lines += "\",\"\",\"\"\r\n";
    }
    return lines;
}

// Each row feeds ReplacementRefusal an old and a new record count and a guard, and expects "" for
// allowed or the exact refusal text. An empty guard behaves as --max-shrink=50 without
// --allow-empty. The percentage lost is rounded up: 1000 to 499 loses 501, which is 50.1 % and is
// shown as 51, so it is refused, while 1000 to 500 is exactly 50 and passes. 0 to 0 passes because
// an old file without records is not guarded.
TEST(ReplacementGuard, LimitsAtTheirBoundaries) {
    // The guard's first field acts as the --max-shrink limit and its second as --allow-empty, as
    // the expected messages show. {100, false} still refuses 412 to 0, because only --allow-empty
    // lets a file go empty. {50, true} still refuses 412 to 1, because --allow-empty does not
    // loosen the shrink limit.
    struct Case {
        long long oldCount;
        long long newCount;
        ReplaceGuard guard;
        std::string refusal;
    } cases[] = {
        {0, 0, {}, ""},
        {4, 2, {}, ""},
        {4, 5, {}, ""},
        {1000, 500, {}, ""},
        {1000,
         499,
         {},
         "the new file has 499 records, the old one 1000: 51 % fewer, more than "
         "--max-shrink=50 allows"},
        {3,
         1,
         {},
         "the new file has 1 record, the old one 3: 67 % fewer, more than "
         "--max-shrink=50 allows"},
        {412, 0, {}, "the new file has 0 records, the old one 412 (--allow-empty allows it)"},
        {412, 0, {50, true}, ""},
        {412,
         1,
         {50, true},
         "the new file has 1 record, the old one 412: 100 % fewer, more "
         "than --max-shrink=50 allows"},
        {412, 1, {100, false}, ""},
        {412,
         0,
         {100, false},
         "the new file has 0 records, the old one 412 (--allow-empty "
         "allows it)"},
        {412,
         411,
         {0, false},
         "the new file has 411 records, the old one 412: 1 % fewer, more "
         "than --max-shrink=0 allows"},
        {412, 412, {0, false}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.oldCount) + " -> " + std::to_string(c.newCount));
        // The unit word "records" becomes "record" when the count is 1, as in the 3 to 1 row.
        EXPECT_EQ(ReplacementRefusal(c.oldCount, c.newCount, c.guard, "records"), c.refusal);
    }
}

class BatchGuardTest : public BatchFixture {};

// Each case: the target before (none when `old` is null), what the stand-in
// writes, the job's function and mode, the options, and the error lines or
// "" when the target is replaced.
TEST_F(BatchGuardTest, CreateJobsReplaceOnlyAPlausibleFileAndAppendJobsAreNotGuarded) {
    // At 30 bytes this is shorter than one 48-byte record, so a file holding only it, or a
    // trailing piece of it, counts no whole record.
    const std::string partial(30, 'x');
    struct Case {
        const char *name;
        std::string function;
        std::string mode;
        std::optional<std::string> old;
        std::string written;
        std::vector<std::string> options;
        std::string refusal; // after "'t.dnl' left as it was: "
    } cases[] = {
        {"empty over full",
         "MGDNL31P",
         "1",
         Records31(4),
         "",
         {},
         "the new file has 0 records, the old one 4 (--allow-empty allows it)"},
        {"empty over full, allowed", "MGDNL31P", "1", Records31(4), "", {"--allow-empty"}, ""},
        {"no whole record over full",
         "MGDNL31P",
         "1",
         Records31(4),
         partial,
         {},
         "the new file has 0 records, the old one 4 (--allow-empty allows it)"},
        {"three quarters lost",
         "MGDNL31P",
         "1",
         Records31(4),
         Records31(1),
         {},
         "the new file has 1 record, the old one 4: 75 % fewer, more than --max-shrink=50 "
         "allows"},
        {"half lost", "MGDNL31P", "1", Records31(4), Records31(2), {}, ""},
        {"three quarters lost, allowed",
         "MGDNL31P",
         "1",
         Records31(4),
         Records31(1),
         {"--max-shrink=75"},
         ""},
        {"one lost, none allowed",
         "MGDNL31P",
         "1",
         Records31(4),
         Records31(3),
         {"--max-shrink=0"},
         "the new file has 3 records, the old one 4: 25 % fewer, more than --max-shrink=0 "
         "allows"},
        {"--allow-empty allows no shrinking",
         "MGDNL31P",
         "1",
         Records31(4),
         Records31(1),
         {"--allow-empty"},
         "the new file has 1 record, the old one 4: 75 % fewer, more than --max-shrink=50 "
         "allows"},
        {"grown", "MGDNL31P", "1", Records31(4), Records31(9), {"--max-shrink=0"}, ""},
        {"old file counted by whole records",
         "MGDNL31P",
         "1",
         Records31(4) + partial,
         Records31(1),
         {},
         "the new file has 1 record, the old one 4: 75 % fewer, more than --max-shrink=50 "
         "allows"},
        {"old file without a whole record", "MGDNL31P", "1", partial, "", {}, ""},
        {"empty over empty", "MGDNL31P", "1", "", "", {}, ""},
        {"empty, no old file", "MGDNL31P", "1", std::nullopt, "", {}, ""},
        {"IDSTAMM lines lost",
         "IDSTAMM",
         "1",
         IdLines(3),
         IdLines(1),
         {},
         "the new file has 1 record, the old one 3: 67 % fewer, more than --max-shrink=50 "
         "allows"},
        {"IDSTAMM lines kept", "IDSTAMM", "1", IdLines(3), IdLines(2), {}, ""},
        {"IDSTAMM lines without CR",
         "IDSTAMM",
         "1",
         IdLines(3),
         "\"1\"\n\"2\"\n\"3\"\n",
         {},
         "the new file has 0 records, the old one 3 (--allow-empty allows it)"},
        {"append job emptying its file", "MGDNL31P", "0", Records31(4), "", {}, ""},
        {"append job shrinking its file", "IDSTAMM", "0", IdLines(3), IdLines(1), {}, ""},
    };
    const std::string written = installation_ / "written";
    const std::string standIn = StandIn("cat '" + written + "' > \"$3\"");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the target gives cases whose `old` is null a start with no target at all; a
        // missing file is simply not removed.
        std::remove(Work("t.dnl").c_str());
        if (c.old) {
            WriteBytes(Work("t.dnl"), *c.old);
        }
        WriteBytes(written, c.written);
        std::vector<std::string> options = c.options;
        options.push_back("--preluxa=" + standIn);
        // A job line is function, terminal, target file and mode; in these cases mode 1 is a
        // create job and 0 an append job.
        ProgramResult result = Batch(c.function + " T1 t.dnl " + c.mode + "\n", options);
        if (c.refusal.empty()) {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(ReadBytes(Work("t.dnl")), c.written);
        } else {
            EXPECT_EQ(result.exitStatus, 1);
            // The generator itself exited 0; the failure is the batch's refusal. MaskVarying turns
            // the run's varying figures into the fixed "-" and "T s" forms.
            EXPECT_EQ(MaskVarying(result.err), "FAILED  job 1 (line 1) T1 " + c.function +
                                                   ": read - written - exit 0 T s\n"
                                                   "    preluxa-batch: 't.dnl' left as it was: " +
                                                   c.refusal + "\n");
            // Every refusal case has an old file, so dereferencing `old` is valid here, and the
            // target must still hold those bytes.
            EXPECT_EQ(ReadBytes(Work("t.dnl")), *c.old);
        }
        // The target remains afterwards if it existed before or was replaced. With no old file and
        // an empty new one, it is created empty.
        std::set<std::string> left = {"jobs.txt"};
        if (c.old || c.refusal.empty()) {
            left.insert("t.dnl");
        }
        EXPECT_EQ(WorkFiles(), left) << "no temporary or lock file stays";
    }
}

// A file built by several jobs (one creates it, the next ones append) is
// replaced once, after its last job, and guarded as a whole: a terminal that
// brings only a third of the records is no loss when the others bring
// theirs. When any of its jobs fails, the file stays as it was.
TEST_F(BatchGuardTest, FileBuiltByOneJobAfterAnotherIsGuardedAndReplacedAsAWhole) {
    const std::string standIn = StandIn("n=$(cat \"../count.$2\"); i=0\n"
                                        "while [ $i -lt $n ]; do printf '%047d\\n' $i >> \"$3\"; "
                                        "i=$((i+1)); done\n"
                                        "[ -e \"../fail.$2\" ] && exit 1; exit 0");
    struct Case {
        const char *name;
        // These are the records brought by T1, T2 and T3, in that order.
        int counts[3];
        const char *failing; // terminal whose run fails, or ""
        std::string err;
        std::vector<std::string> files; // per job, in the report
    } cases[] = {
        {"each brings its share", {2, 2, 2}, "", "", {"handed_on", "handed_on", "replaced"}},
        {"the whole lost two thirds",
         {2, 0, 0},
         "",
         "FAILED  job 3 (line 3) T3 MGDNL31P: read - written - exit 0 T s\n"
         "    preluxa-batch: 't.31P' left as it was: the new file has 2 records, the old one 6: "
         "67 % fewer, more than --max-shrink=50 allows\n",
         {"handed_on", "handed_on", "kept"}},
        {"the last job failed",
         {2, 2, 2},
         "T3",
         "FAILED  job 3 (line 3) T3 MGDNL31P: read - written - exit 1 T s\n"
         "    preluxa-batch: 't.31P' left as it was\n",
         {"handed_on", "handed_on", "kept"}},
        {"the first job failed",
         {2, 2, 2},
         "T1",
         "FAILED  job 1 (line 1) T1 MGDNL31P: read - written - exit 1 T s\n"
         "    preluxa-batch: 't.31P' left as it was\n"
         "SKIPPED job 2 (line 2) T2 MGDNL31P: read - written - exit - T s\n"
         "    preluxa-batch: not started: job 1 for the same file failed; 't.31P' left as it "
         "was\n"
         "SKIPPED job 3 (line 3) T3 MGDNL31P: read - written - exit - T s\n"
         "    preluxa-batch: not started: job 1 for the same file failed; 't.31P' left as it "
         "was\n",
         {"kept", "kept", "kept"}},
    };
    // The old target has 6 records, 288 bytes. In "the whole lost two thirds", 2 records against 6
    // is 4 lost, which is 66.7 %, shown as 67 and refused, even though no single job is judged
    // alone.
    const std::string previous = Records31(6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Work("t.31P"), previous);
        for (int t = 1; t <= 3; ++t) {
            std::string terminal = std::string("T").append(std::to_string(t));
            // The count and fail files are rewritten for every terminal in each case, so a marker
            // left by an earlier case cannot make a later one fail.
            WriteBytes(installation_ / "srv/count." + terminal, std::to_string(c.counts[t - 1]));
            std::remove((installation_ / "srv/fail." + terminal).c_str());
        }
        if (*c.failing != '\0') {
            WriteBytes(installation_ / "srv/fail." + c.failing, "");
        }
        // One create job followed by two append jobs, all on t.31P, form a single file that is
        // replaced only after job 3.
        ProgramResult result = Batch("MGDNL31P T1 t.31P 1\n"
                                     "MGDNL31P T2 t.31P 0\n"
                                     "MGDNL31P T3 t.31P 0\n",
                                     {"-q", "--report=report.json", "--preluxa=" + standIn});
        std::string err = MaskVarying(result.err);
        // Only the per-job lines are compared. Everything from the "total:" line on is cut off,
        // and when no such line exists, find gives npos and the whole text is kept.
        EXPECT_EQ(err.substr(0, err.find("total:")), c.err);
        EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
        // On success the file is 2+2+2 records of 48 bytes each, 288 bytes in all, which matches
        // the old size; the next check proves byte equality on failure.
        EXPECT_EQ(ReadBytes(Work("t.31P")).size(), c.err.empty() ? 6u * 48 : previous.size());
        if (!c.err.empty()) {
            EXPECT_EQ(ReadBytes(Work("t.31P")), previous);
        }
        Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
        std::vector<std::string> files;
        // Each job in the report says what became of the shared file: "handed_on" for jobs that
        // pass it to the next job, then "replaced" or "kept".
        for (const Json &job : report["job_results"].items) {
            files.push_back(job["file"].Text());
        }
        EXPECT_EQ(files, c.files);
        // Only these three files may remain, so nothing temporary or locked is left from the
        // handed-on jobs.
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "report.json", "t.31P"}));
    }
}

// The demo installation's retired terminal ALT-99 has no access rows: the
// generator builds empty files for it and exits with 0, as it would for a
// terminal typed wrongly in a way it still finds.
class BatchDemoTest : public BatchFixture {
  protected:
    // The demo database is loaded once for the whole suite, not for each test.
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }

    // One job line per DNL function for the terminal, every file named after
    // EINGANG-01 and its function.
    static std::string JobsFor(const std::string &terminal) {
        std::string jobs;
        // Whatever the terminal, every job writes the file named for EINGANG-01. The ALT-99 run
        // therefore targets the files that EINGANG-01's run built.
        for (const std::string &function : kDnlFunctions) {
            jobs += function + " " + terminal + " out/EINGANG-01." + function + " 1\n";
        }
        return jobs;
    }
};

TEST_F(BatchDemoTest, RunEndingWithZeroButWritingNothingKeepsTheGoodFiles) {
    MakeDirs(Work("out"));
    // The first run builds the good files that the refused run must leave untouched.
    ProgramResult good = Batch(JobsFor("EINGANG-01"), {"-q"});
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_EQ(good.out, "");
    std::vector<std::string> built;
    for (const std::string &function : kDnlFunctions) {
        built.push_back(ReadBytes(Work("out/EINGANG-01." + function)));
        ASSERT_FALSE(built.back().empty()) << function << ": the demo terminal has records";
    }

    // For ALT-99, each job's generator exits 0 yet writes no record. Each create job over a file
    // that has records is therefore refused, and the run exits 1.
    ProgramResult refused = Batch(JobsFor("ALT-99"), {"-q", "--report=report.json"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    ASSERT_EQ(report["job_results"].items.size(), kDnlFunctions.size());
    for (size_t i = 0; i < kDnlFunctions.size(); ++i) {
        const std::string &function = kDnlFunctions[i];
        SCOPED_TRACE(function);
        const std::string target = "out/EINGANG-01." + function;
        EXPECT_EQ(ReadBytes(Work(target)), built[i]);
        const Json &job = report["job_results"][i];
        EXPECT_EQ(job["result"].Text(), "failed");
        // The job counts as failed even though the generator's exit status was 0, because the
        // refusal happens after the generator returns.
        EXPECT_EQ(job["exit_status"].Integer(), 0);
        EXPECT_EQ(job["badges_written"].Integer(), 0);
        EXPECT_EQ(job["records"].Integer(), 0);
        EXPECT_EQ(job["bytes"].Integer(), 0);
        EXPECT_GT(job["old_records"].Integer(), 0);
        // old_bytes is the size of the file the first run built, so the report describes the
        // target that was kept.
        EXPECT_EQ(job["old_bytes"].Integer(), static_cast<long long>(built[i].size()));
        EXPECT_EQ(job["file"].Text(), "kept");
        const std::string why = "'" + target + "' left as it was: the new file has 0 records, " +
                                "the old one " + std::to_string(job["old_records"].Integer()) +
                                " (--allow-empty allows it)";
        EXPECT_EQ(job["reason"].Text(), why);
        // The reason in the report appears word for word on stderr, behind the batch's indented
        // prefix.
        EXPECT_NE(refused.err.find("    preluxa-batch: " + why + "\n"), std::string::npos)
            << refused.err;
    }
    // All five DNL jobs fail and none is skipped, since each job has its own file.
    EXPECT_NE(MaskVarying(refused.err).find("total: jobs 5, ok 0, failed 5, skipped 0, T s\n"),
              std::string::npos)
        << refused.err;

    // An administrator who means it empties them.
    ProgramResult emptied = Batch(JobsFor("ALT-99"), {"-q", "--allow-empty"});
    // With --allow-empty, the same ALT-99 jobs succeed, and every target is replaced by an empty
    // file.
    EXPECT_EQ(emptied.exitStatus, 0) << emptied.err;
    for (const std::string &function : kDnlFunctions) {
        EXPECT_EQ(ReadBytes(Work("out/EINGANG-01." + function)), "") << function;
    }
}

} // namespace
