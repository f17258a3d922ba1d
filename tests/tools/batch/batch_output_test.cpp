// What preluxa-batch tells cron and a monitor: with --quiet nothing on
// standard output when all went well, failures always on standard error with
// the generator's lines in the locale's character set, and the JSON report
// of --report; -C as the working directory of everything, and --check.
#include "batch_fixture.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes one IDSTAMM record, or fails like the generator for terminal BAD.
constexpr char kStandIn[] =
    "if [ \"$2\" = BAD ]; then\n"
    "  printf 'Mit Datenbank verbunden! Schema: ORVADAT\\nTerminal BAD nicht gefunden!\\n'\n"
    "  exit 255\n"
    "fi\n"
    "printf 'Ausweise gesamt: 3 davon in Datei gestellt: 1\\n'\n"
    "printf '\"1\"\\r\\n' >> \"$3\"";

class BatchOutputTest : public BatchFixture {};

TEST_F(BatchOutputTest, QuietKeepsStandardOutputEmptyAndFailuresGoToStandardError) {
    const std::string ok1 = "ok      job 1 (line 1) T1 IDSTAMM: read 3 written 1 exit 0 T s\n";
    const std::string ok2 = "ok      job 2 (line 2) T2 IDSTAMM: read 3 written 1 exit 0 T s\n";
    const std::string failed = "FAILED  job 2 (line 2) BAD IDSTAMM: read - written - exit 255 T s\n"
                               "    Mit Datenbank verbunden! Schema: ORVADAT\n"
                               "    Terminal BAD nicht gefunden!\n"
                               "    preluxa-batch: 't2.dnl' left as it was\n";
    const std::string allOk = "total: jobs 2, ok 2, failed 0, skipped 0, T s\n";
    const std::string oneFailed = "total: jobs 2, ok 1, failed 1, skipped 0, T s\n";
    struct Case {
        bool quiet;
        std::string second; // terminal of job 2
        std::string out;
        std::string err;
        int exitStatus;
    } cases[] = {
        {true, "T2", "", "", 0},
        {false, "T2", ok1 + ok2 + allOk, "", 0},
        {true, "BAD", "", failed + oneFailed, 1},
        {false, "BAD", ok1 + oneFailed, failed, 1},
    };
    std::string standIn = StandIn(kStandIn);
    for (const Case &c : cases) {
        // The trace names the case, for example "--quiet, BAD", so a failing expectation shows
        // which of the four it came from.
        SCOPED_TRACE((c.quiet ? "--quiet, " : "") + c.second);
        // The report test below records "-j 1" as the jobs setting 1; each case runs under it and
        // checks one fixed order of ok lines.
        std::vector<std::string> options = {"-j", "1", "--preluxa=" + standIn};
        if (c.quiet) {
            // --quiet must come before the other options here only by choice of insert; the cases
            // then differ only in this flag and job 2's terminal.
            options.insert(options.begin(), "--quiet");
        }
        ProgramResult result =
            Batch("IDSTAMM T1 t1.dnl 1\nIDSTAMM " + c.second + " t2.dnl 1\n", options);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        // The expected texts write every job's timing as "T s", so only the masked form of each
        // line is compared.
        EXPECT_EQ(MaskVarying(result.out), c.out);
        EXPECT_EQ(MaskVarying(result.err), c.err);
    }
}

// The generator's console is Windows-1252; a UTF-8 terminal or mail gets
// UTF-8, any other locale the bytes as they are.
TEST_F(BatchOutputTest, GeneratorLinesFollowTheLocalesCharacterSet) {
    std::string standIn = StandIn("printf 'Ger\\344t gest\\366rt: \\200 5\\n'; exit 1");
    struct Case {
        const char *locale;
        std::string line;
    } cases[] = {
        {"C.UTF-8", "    Ger\xc3\xa4t gest\xc3\xb6rt: \xe2\x82\xac 5\n"},
        {"C", "    Ger\xe4t gest\xf6rt: \x80 5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // The same run under two locales. Under C.UTF-8 each high byte must come out as its UTF-8
        // sequence; under C the bytes pass through unchanged.
        ProgramResult result = Batch("IDSTAMM T1 t1.dnl 1\n", {"-q", "--preluxa=" + standIn},
                                     {std::string("LC_ALL=") + c.locale});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(MaskVarying(result.err),
                  "FAILED  job 1 (line 1) T1 IDSTAMM: read - written - exit 1 T s\n" + c.line +
                      "    preluxa-batch: 't1.dnl' not created\n"
                      "total: jobs 1, ok 0, failed 1, skipped 0, T s\n");
    }
}

// Every kind of job end in one run, read back from the report.
TEST_F(BatchOutputTest, ReportRecordsEveryJobAndTheRun) {
    // For terminal EMPTY the record kStandIn just appended is truncated away and the exit is 0. So
    // that job succeeds with 0 records, and only the empty-file rule can fail it.
    std::string standIn =
        StandIn(std::string(kStandIn) + "\n[ \"$2\" = EMPTY ] && : > \"$3\"; exit 0");
    // kept.dnl holds 2 records and append.dnl 1, so the report's old_records and the shrink check
    // have something to compare.
    WriteBytes(Work("kept.dnl"), "\"1\"\r\n\"2\"\r\n");
    WriteBytes(Work("append.dnl"), "\"0\"\r\n");
    const std::string jobs = "IDSTAMM T1 new.dnl 1\n"
                             "IDSTAMM EMPTY kept.dnl 1\n"
                             "# a comment\n"
                             "IDSTAMM BAD failed.dnl 0\n"
                             "IDSTAMM T4 failed.dnl 0\n"
                             "IDSTAMM T5 append.dnl 0\n";
    // No --allow-empty is given, so the report's defaults below are 3600, 50 and false. It is that
    // false which turns the EMPTY job into a failure.
    ProgramResult result =
        Batch(jobs, {"-q", "-j", "1", "--report=report.json", "--preluxa=" + standIn});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");

    std::string text = ReadBytes(Work("report.json"));
    Json report = JsonReader::Parse(text);
    EXPECT_EQ(report["program"].Text(), "preluxa-batch");
    EXPECT_EQ(report["version"].Text(), PRELUXA_VERSION);
    EXPECT_EQ(report["job_file"].Text(), "jobs.txt");
    EXPECT_EQ(report["working_directory"].Text(),
              std::filesystem::canonical(installation_.workDir()).string());
    // Local time with a numeric offset. Started and ended are compared as plain strings below,
    // which relies on this fixed-width layout.
    const std::regex iso(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[-+][0-9]{2}:[0-9]{2}");
    EXPECT_TRUE(std::regex_match(report["started"].Text(), iso)) << report["started"].Text();
    EXPECT_TRUE(std::regex_match(report["ended"].Text(), iso)) << report["ended"].Text();
    EXPECT_LE(report["started"].Text(), report["ended"].Text());
    EXPECT_GE(report["seconds"].number, 0.0);
    EXPECT_EQ(report["exit_status"].Integer(), 1);
    EXPECT_TRUE(report["signal"].IsNull());
    EXPECT_TRUE(report["problems"].items.empty());
    EXPECT_EQ(report["settings"]["jobs"].Integer(), 1);
    // These three settings are not given on the command line, so the report shows the values a run
    // uses without options.
    EXPECT_EQ(report["settings"]["timeout"].Integer(), 3600);
    EXPECT_EQ(report["settings"]["max_shrink"].Integer(), 50);
    EXPECT_FALSE(report["settings"]["allow_empty"].boolean);
    // Five jobs from six lines, because the comment line is no job: T1 and T5 ok, EMPTY and BAD
    // failed, T4 skipped.
    EXPECT_EQ(report["totals"]["jobs"].Integer(), 5);
    EXPECT_EQ(report["totals"]["ok"].Integer(), 2);
    EXPECT_EQ(report["totals"]["failed"].Integer(), 2);
    EXPECT_EQ(report["totals"]["skipped"].Integer(), 1);

    // Per job: the fields that vary by the job's end; null is "null".
    struct Expected {
        int line;
        const char *terminal;
        const char *target;
        const char *result;
        const char *exitStatus;
        const char *records;
        const char *bytes;
        const char *oldRecords;
        const char *file;
        const char *reason;
        std::vector<std::string> messages;
    } expected[] = {
        {1, "T1", "new.dnl", "ok", "0", "1", "5", "null", "created", "null", {}},
        {2,
         "EMPTY",
         "kept.dnl",
         "failed",
         "0",
         "0",
         "0",
         "2",
         "kept",
         "'kept.dnl' left as it was: the new file has 0 records, the old one 2 (--allow-empty "
         "allows it)",
         {}},
        {4,
         "BAD",
         "failed.dnl",
         "failed",
         "255",
         "null",
         "null",
         "null",
         "kept",
         "preluxa exited with status 255; 'failed.dnl' not created",
         {"Mit Datenbank verbunden! Schema: ORVADAT", "Terminal BAD nicht gefunden!"}},
        {5,
         "T4",
         "failed.dnl",
         "skipped",
         "null",
         "null",
         "null",
         "null",
         "kept",
         "not started: job 3 for the same file failed; 'failed.dnl' not created",
         {}},
        {6, "T5", "append.dnl", "ok", "0", "2", "10", "1", "replaced", "null", {}},
    };
    // null becomes "null", strings stay as they are and anything else is printed as an integer.
    // This lets one table of strings cover fields that are null, text or numbers.
    auto shown = [](const Json &value) {
        return value.IsNull()               ? std::string("null")
               : value.kind == Json::STRING ? value.text
                                            : std::to_string(value.Integer());
    };
    const Json &results = report["job_results"];
    ASSERT_EQ(results.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected &e = expected[i];
        const Json &job = results[i];
        SCOPED_TRACE(e.terminal);
        EXPECT_EQ(job["job"].Integer(), static_cast<long long>(i) + 1);
        EXPECT_EQ(job["line"].Integer(), e.line);
        EXPECT_EQ(job["function"].Text(), "IDSTAMM");
        EXPECT_EQ(job["terminal"].Text(), e.terminal);
        EXPECT_EQ(job["target"].Text(), e.target);
        EXPECT_EQ(job["result"].Text(), e.result);
        EXPECT_EQ(shown(job["exit_status"]), e.exitStatus);
        EXPECT_TRUE(job["signal"].IsNull());
        EXPECT_FALSE(job["timed_out"].boolean);
        EXPECT_EQ(shown(job["records"]), e.records);
        EXPECT_EQ(shown(job["bytes"]), e.bytes);
        EXPECT_EQ(shown(job["old_records"]), e.oldRecords);
        EXPECT_EQ(job["file"].Text(), e.file);
        EXPECT_EQ(shown(job["reason"]), e.reason);
        std::vector<std::string> messages;
        for (const Json &line : job["messages"].items) {
            messages.push_back(line.Text());
        }
        EXPECT_EQ(messages, e.messages);
        bool ran = std::string(e.result) != "skipped";
        EXPECT_EQ(shown(job["rows_read"]), ran && e.line != 4 ? "3" : "null");
        EXPECT_GE(job["seconds"].number, 0.0);
    }

    // Readable like any new file, not only by its owner.
    struct stat info;
    ASSERT_EQ(stat(Work("report.json").c_str(), &info), 0);
    // umask can only be read by setting it, so it is set to 0 and at once restored to the value
    // returned.
    mode_t mask = umask(0);
    umask(mask);
    // The report gets the usual 0666 less the umask, not owner-only permissions.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    // The set holds no failed.dnl and no other file. Neither failed job left a file behind, and
    // the EMPTY job's zero-record output did not replace kept.dnl.
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "report.json", "new.dnl", "kept.dnl",
                                                  "append.dnl"}));
}

// A report is written also when nothing could run, so a monitor never reads
// the night before's; a report that cannot be written fails the run.
TEST_F(BatchOutputTest, ReportOfARunThatCouldNotStartAndOneThatCannotBeWritten) {
    std::string standIn = StandIn(kStandIn);
    // The job line lacks its target, so loading fails with exit 2. A report is still written, with
    // no job results and "no job was run" as its last problem.
    ProgramResult malformed =
        Batch("IDSTAMM T1\n", {"--report=report.json", "--preluxa=" + standIn});
    EXPECT_EQ(malformed.exitStatus, 2);
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    EXPECT_EQ(report["exit_status"].Integer(), 2);
    EXPECT_TRUE(report["job_results"].items.empty());
    ASSERT_FALSE(report["problems"].items.empty());
    EXPECT_EQ(report["problems"].items.back().Text(), "no job was run");
    // The first problem in the report must also reach standard error with the program's prefix.
    EXPECT_NE(malformed.err.find("preluxa-batch: " + report["problems"][0].Text() + "\n"),
              std::string::npos)
        << malformed.err;

    // The report's directory does not exist. The jobs still run, but the run ends with status 1
    // and only the write error on standard error, despite -q.
    ProgramResult unwritable = Batch(
        "IDSTAMM T1 t1.dnl 1\n", {"-q", "--report=missing/report.json", "--preluxa=" + standIn});
    EXPECT_EQ(unwritable.exitStatus, 1);
    EXPECT_EQ(unwritable.err, "preluxa-batch: cannot write the report 'missing/report.json': "
                              "No such file or directory\n");
    EXPECT_EQ(ReadBytes(Work("t1.dnl")), "\"1\"\r\n") << "the jobs ran";
}

// -C comes first, as with make -C: the job file, the targets, the report and
// a relative --preluxa are all taken from there, and the jobs run there.
TEST_F(BatchOutputTest, ChdirIsTheDirectoryOfEveryRelativePath) {
    StandIn("pwd > \"$3\"");
    WriteBytes(Work("jobs.txt"), "IDSTAMM T1 t1.dnl 0\n");
    // The program starts from the installation root; only -C can bring it to srv/work.
    const std::string root = installation_ / "";
    for (const std::vector<std::string> &spelling :
         {std::vector<std::string>{"-C", "srv/work"}, {"--chdir=srv/work"}, {"-Csrv/work"}}) {
        SCOPED_TRACE(spelling[0]);
        // Each spelling must create t1.dnl afresh, so the previous one's output is removed first.
        std::remove(Work("t1.dnl").c_str());
        std::vector<std::string> args = spelling;
        for (const char *arg :
             {"-q", "--report=report.json", "--preluxa=../../stand-in", "jobs.txt"}) {
            args.push_back(arg);
        }
        ProgramResult result = RunProgram(PRELUXA_BATCH_BINARY, args, root);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadBytes(Work("t1.dnl")),
                  std::filesystem::canonical(installation_.workDir()).string() + "\n");
        EXPECT_TRUE(FileExists(Work("report.json")));
    }
    // Nothing was written at the root, so --report was resolved inside srv/work.
    EXPECT_FALSE(FileExists(installation_ / "report.json"));
}

// --check runs no job: it loads the job file like a run and checks the
// installation for its jobs instead.
class BatchCheckTest : public BatchFixture {
  protected:
    // The demo database is loaded once for the suite, since --check checks the installation for
    // the job file's terminals.
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }
};

TEST_F(BatchCheckTest, CheckLoadsTheJobFileAndBuildsNothing) {
    MakeDirs(Work("out"));
    // Started from "/" with -C, the job file is looked for in the work directory. It does not
    // exist yet, so the run gives exit 2 with a read error.
    ProgramResult good = RunProgram(
        PRELUXA_BATCH_BINARY, {"-C", installation_.workDir(), "--check", "jobs.txt"}, "/", "");
    EXPECT_EQ(good.exitStatus, 2) << "no jobs.txt yet";
    EXPECT_EQ(good.err, "preluxa-batch: cannot read 'jobs.txt': No such file or directory\n");

    // Two valid jobs whose targets lie in out/. --check must accept them with exit 0 and an empty
    // standard error.
    WriteBytes(Work("jobs.txt"), "MGDNL31P EINGANG-01 out/e.31P 1\nIDSTAMM LAGER-03 out/l.ids 1\n");
    ProgramResult check = RunProgram(PRELUXA_BATCH_BINARY,
                                     {"-C", installation_.workDir(), "--check", "jobs.txt"}, "/");
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    // out stays empty: checking builds no target.
    EXPECT_TRUE(std::filesystem::is_empty(Work("out"))) << "nothing built";

    // The second field is the last one given, leaving the job line incomplete. --check rejects it
    // with exit 2 and a "jobs.txt:1: " location, the same as a run does.
    WriteBytes(Work("jobs.txt"), "MGDNL31P EINGANG-01\n");
    ProgramResult malformed =
        RunProgram(PRELUXA_BATCH_BINARY, {"--check", "jobs.txt"}, installation_.workDir());
    EXPECT_EQ(malformed.exitStatus, 2);
    EXPECT_EQ(malformed.out, "");
    EXPECT_NE(malformed.err.find("preluxa-batch: jobs.txt:1: "), std::string::npos)
        << malformed.err;
    // Only the job file and out/ remain, so none of the three checks created a report or any other
    // file.
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "out"}));
}

} // namespace
