// preluxa-batch: the job file, the command line, and whole batches run against
// the test server: which download files are replaced, kept or appended to,
// what the summary says, and that no temporary file stays behind.
#include "batch_fixture.h"
#include "support/test_db.h"
#include "tools/batch/batch_jobs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// ParseJobText on a one-line text: the fields of the job, or the reason.
struct LineResult {
    // True when the text gives neither a job nor an error, which is how a comment or blank line
    // shows up; fields and reason are then empty.
    bool skipped;
    // The job's function, terminal, path and mode, in the order ParseOneLine packs them; empty on
    // an error or a skip.
    Fields fields;
    // The text of the first error only; empty when the line parsed or was skipped.
    std::string reason;
};

// Errors are checked first, so a line with an error gives its reason whatever jobs were also
// produced. An empty job list with no error counts as a skipped line. Example: "IDSTAMM T1
// out.dnl" gives {false, {}, "3 fields, expected 4: FUNCTION TERMINAL PATH MODE"}.
LineResult ParseOneLine(const std::string &line) {
    std::vector<BatchJob> jobs;
    std::vector<JobFileError> errors;
    ParseJobText(line, &jobs, &errors);
    if (!errors.empty()) {
        return {false, {}, errors[0].reason};
    }
    // No error and no job means ParseJobText dropped the line, as it does for a comment or blank
    // line.
    if (jobs.empty()) {
        return {true, {}, ""};
    }
    // Each test passes a single line, so the first job is the one of interest.
    const BatchJob &job = jobs[0];
    return {false, {job.function, job.terminal, job.path, job.mode}, ""};
}

// Each line must give exactly these four fields and no reason. Tabs and runs of blanks separate
// like one blank. Leading and trailing blanks and a final carriage return vanish. Quotes keep
// blanks and tabs inside a field, a doubled quote inside quotes stands for one quote, and "" gives
// an empty field. A # that does not open the line is plain text.
TEST(BatchJobFile, SplitsFieldsAtBlanksAndTabsAndKeepsQuotedBlanks) {
    struct Case {
        std::string line;
        Fields fields;
    } cases[] = {
        {"IDSTAMM T1 out.dnl 1", {"IDSTAMM", "T1", "out.dnl", "1"}},
        {"IDSTAMM\tT1\t\tout.dnl  \t 0", {"IDSTAMM", "T1", "out.dnl", "0"}},
        {"  \tIDSTAMM T1 out.dnl 1 \t ", {"IDSTAMM", "T1", "out.dnl", "1"}},
        {"IDSTAMM \"Tor Nord\" \"Neue Dateien/t\tn.dnl\" 0",
         {"IDSTAMM", "Tor Nord", "Neue Dateien/t\tn.dnl", "0"}},
        {"IDSTAMM \"\" out.dnl \"\"", {"IDSTAMM", "", "out.dnl", ""}},
        {"IDSTAMM \"Tor \"\"A\"\"\" out.dnl 1", {"IDSTAMM", "Tor \"A\"", "out.dnl", "1"}},
        {"IDSTAMM T1 out.dnl 1\r", {"IDSTAMM", "T1", "out.dnl", "1"}},
        {"IDSTAMM #T1 out#1.dnl 1", {"IDSTAMM", "#T1", "out#1.dnl", "1"}},
        {"IDSTAMM T1 out.dnl 10 ", {"IDSTAMM", "T1", "out.dnl", "10"}},
    };
    // SCOPED_TRACE labels any failure with the line under test, since all cases share one test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LineResult result = ParseOneLine(c.line);
        EXPECT_EQ(result.reason, "");
        EXPECT_FALSE(result.skipped);
        EXPECT_EQ(result.fields, c.fields);
    }
}

// A line is skipped when it holds only blanks, tabs or a carriage return, or when its first
// non-blank character is #. Skipping is not an error, so the reason must stay empty.
TEST(BatchJobFile, SkipsCommentsAndBlankLines) {
    for (const char *line : {"", " \t ", "\r", "#IDSTAMM T1 out.dnl 1", "  # comment", "\t#"}) {
        SCOPED_TRACE(line);
        LineResult result = ParseOneLine(line);
        EXPECT_TRUE(result.skipped);
        EXPECT_EQ(result.reason, "");
    }
}

// Each malformed line must fail with exactly this reason. Unquoted "Tor Nord" splits into five
// fields. "1"" opens a second quote and never closes it. An empty quoted path is refused, although
// an empty quoted terminal or mode passes in the test above.
TEST(BatchJobFile, RefusesMalformedLinesWithTheReason) {
    struct Case {
        std::string line;
        const char *reason;
    } cases[] = {
        {"IDSTAMM T1 out.dnl", "3 fields, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"IDSTAMM", "1 field, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"IDSTAMM T1 out.dnl 1 /d", "5 fields, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"IDSTAMM Tor Nord out.dnl 1", "5 fields, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"IDSTAMM \"T1 out.dnl 1", "a quoted field is not closed"},
        {"IDSTAMM T1 out.dnl \"1\"\"", "a quoted field is not closed"},
        {"IDSTAMM \"T1\"x out.dnl 1",
         "text right after a closing quote (separate the fields by blanks)"},
        {"IDSTAMM T\"1 out.dnl 1", "a double quote inside a field (quote the whole field)"},
        {"IDSTAMM T1 \"\" 1", "the path is empty"},
        {std::string("IDSTAMM T\0 out.dnl 1", 20), "a NUL byte"},
    };
    // The NUL case is built with an explicit length of 20, so the embedded zero byte stays in the
    // string instead of ending it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseOneLine(c.line).reason, c.reason);
    }
}

TEST(BatchJobFile, NumbersJobsAndErrorsByTheirLineInTheFile) {
    const std::string text = "# nightly download files\r\n"
                             "IDSTAMM T1 t1.dnl 1\r\n"
                             "IDSTAMM T2\n"
                             "\n"
                             "IDSTAMM \"Tor Nord\" t3.dnl 0\n"
                             "IDSTAMM \"T4 t4.dnl 1\n"
                             "IDSTAMM T5 t5.dnl 1";
    std::vector<BatchJob> jobs;
    std::vector<JobFileError> errors;
    // A false return is expected because two lines are malformed. Parsing still goes on past them,
    // so the jobs from the good lines and both errors are collected.
    EXPECT_FALSE(ParseJobText(text, &jobs, &errors));
    std::vector<int> jobLines;
    for (const BatchJob &job : jobs) {
        jobLines.push_back(job.line);
    }
    EXPECT_EQ(jobLines, (std::vector<int>{2, 5, 7}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_EQ(errors[1].line, 6);
    // The last line has no line feed, yet it still yields job 7 with its path.
    EXPECT_EQ(jobs[2].path, "t5.dnl") << "a last line without a line feed counts";
}

// SQL loaded once for the suite. It sets up terminals T1 to T3 and TLONG, badge 1001 valid from
// ten days before today, and MGSST35P rows naming each terminal. TLONG's third value is 13
// characters, which the failed-job test expects the generator to refuse as over 12. T9 has no row,
// so jobs for it fail.
constexpr char kFixture[] =
    "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES "
    "  ('T1', '7744-010', 'SET1'), ('T2', '7744-010', 'SET2'), ('T3', '7744-010', 'SET3'),"
    "  ('TLONG', '7744-010', 'SET-TOO-LONG1');"
    "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl, AswAtp, AswSpr, AswPin) "
    "  VALUES ('1001', CURDATE() - INTERVAL 10 DAY, '000000000777', 'A', 2, 1, '1234');"
    "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES ('1001', 12345);"
    "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('1001', 'A', 5);"
    "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES "
    "  ('T1', 'A', '01', '1'), ('T1', 'A', '01', '0'), ('T2', 'A', '01', '1'),"
    "  ('T2', 'A', '01', '0'), ('T3', 'A', '01', '1'), ('T3', 'A', '01', '0'),"
    "  ('TLONG', 'A', '01', '1');";

// Splits at line feeds and sorts, so output from parallel workers compares equal whatever order
// the jobs finished in. A last line without a line feed still counts.
std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// All tests share one database state. validFrom_ is set once after the rows are loaded, so every
// expected record uses the date the generator reads.
class BatchTest : public BatchFixture {
  protected:
    // Runs once before the suite's first test. The date comes from the database with the same
    // CURDATE() - INTERVAL 10 DAY expression the fixture uses, formatted as YYYYMMDD. It therefore
    // matches the stored row even if this host's clock differs from the server's.
    static void SetUpTestSuite() {
        LoadFixture(kFixture);
        validFrom_ = QueryValue("SELECT DATE_FORMAT(CURDATE() - INTERVAL 10 DAY, '%Y%m%d')");
    }

    // The IDSTAMM line of badge 1001 on terminal Tn.
    static std::string Line(int terminal) {
        // The expected record is a quoted, comma-separated line ending in CRLF. Only the SET
        // suffix varies with the terminal, so Line(2) contains "SET2", matching T2's fixture row.
        // The other fields follow badge 1001's rows.
        return "\"1001\",\"" + validFrom_ + "\",\"\",\"12345\",\"1\",\"1\",\"1\",\"SET" +
               std::to_string(terminal) + "\",\"001\",\"A  \",\"777\",\"1001\",\"2\",\"1234\"\r\n";
    }

    // Static so that the static SetUpTestSuite and Line can both reach it.
    static std::string validFrom_;
};

std::string BatchTest::validFrom_;

// A replace job (mode 1) swaps the old content for one record. stdout counts read 1 and written 1,
// stderr stays empty, and only the job file and target remain, so the temporary file was renamed
// away.
TEST_F(BatchTest, SuccessfulJobReplacesTheFileAndKeepsItsPermissions) {
    WriteBytes(Work("t1.dnl"), "yesterday's file\r\n");
    chmod(Work("t1.dnl").c_str(), 0640);
    ProgramResult result = Batch("IDSTAMM T1 t1.dnl 1\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(MaskVarying(result.out),
              "ok      job 1 (line 1) T1 IDSTAMM: read 1 written 1 exit 0 T s\n"
              "total: jobs 1, ok 1, failed 0, skipped 0, T s\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(Work("t1.dnl")), Line(1));
    struct stat info;
    ASSERT_EQ(stat(Work("t1.dnl").c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t1.dnl"}));
}

// Download files carry PINs: a file the batch creates is 0640 whatever the
// umask, or what --mode says; an existing one keeps its mode. Both engines,
// create and append jobs.
TEST_F(BatchTest, NewTargetGetsMode0640OrTheGivenOneAndAnExistingOneKeepsItsMode) {
    // options are extra batch arguments, jobMode the job's MODE field, umask the process mask
    // during the run, and expected the target's mode afterwards.
    struct Case {
        std::vector<std::string> options;
        const char *jobMode;
        mode_t umask;
        mode_t existing; // 0: no target yet
        mode_t expected;
    } cases[] = {
        {{}, "1", 022, 0, 0640},
        {{"--per-job"}, "1", 022, 0, 0640},
        {{}, "0", 022, 0, 0640},
        {{}, "1", 077, 0, 0640},
        {{"--mode=0600"}, "1", 022, 0, 0600},
        {{"--mode=664", "--per-job"}, "1", 022, 0, 0664},
        {{"--mode=0660"}, "0", 027, 0, 0660},
        {{}, "1", 022, 0644, 0644},
        {{"--mode=0600"}, "1", 022, 0644, 0644},
        {{"--mode=0600", "--per-job"}, "0", 077, 0604, 0604},
    };
    // The target is removed and perhaps recreated at the start of each case, so an earlier case's
    // file cannot carry its mode into the next.
    for (const Case &c : cases) {
        std::ostringstream shown;
        for (const std::string &option : c.options) {
            shown << option << " ";
        }
        // std::oct affects the later numbers, so the trace reads like "MODE 1 umask 077 over a
        // file of mode 0644".
        shown << "MODE " << c.jobMode << std::oct << " umask 0" << c.umask;
        if (c.existing != 0) {
            shown << " over a file of mode 0" << c.existing;
        }
        SCOPED_TRACE(shown.str());
        std::remove(Work("t1.dnl").c_str());
        if (c.existing != 0) {
            WriteBytes(Work("t1.dnl"), "previous\r\n");
            ASSERT_EQ(chmod(Work("t1.dnl").c_str(), c.existing), 0);
        }
        // umask is process-wide and inherited by child processes, so the batch run sees it;
        // restoring it right after keeps later cases and tests unaffected. Cases with umask 077
        // that still expect 0640 show the batch sets the mode itself instead of relying on the
        // mask.
        mode_t saved = umask(c.umask);
        ProgramResult result = Batch(std::string("IDSTAMM T1 t1.dnl ") + c.jobMode + "\n", c.options);
        umask(saved);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        struct stat info;
        ASSERT_EQ(stat(Work("t1.dnl").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t1.dnl"}));
    }
}

// A --mode that grants others anything is said once on standard error, and
// the run goes on with it as asked; a dry run, which creates no file, and a
// mode for owner and group only say nothing.
TEST_F(BatchTest, ModeThatLetsOthersInIsWarnedOfOnceAndTheRunGoesOn) {
    // MODE is a placeholder that each case replaces with the mode as the batch shows it, always
    // with four octal digits: --mode=602 appears as 0602.
    const std::string warning = "preluxa-batch: warning: --mode=MODE gives others access to the "
                                "download files this run creates, which carry PINs\n";
    struct Case {
        std::vector<std::string> options;
        const char *warned; // the mode the line names; null: no line
        mode_t expected;    // the new file's mode; 0: no file (dry run)
    } cases[] = {
        {{"--mode=0664"}, "0664", 0664},  {{"--mode=602", "--per-job"}, "0602", 0602},
        {{"--mode=0601"}, "0601", 0601},  {{"--mode=0777", "--dry-run"}, nullptr, 0},
        {{"--mode=0660"}, nullptr, 0660}, {{"--mode=0600", "--per-job"}, nullptr, 0600},
    };
    // 0664, 0602 and 0601 each give others some bit and must warn; 0660 and 0600 give others
    // nothing and stay silent. The dry run with 0777 must also stay silent, since it creates no
    // file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        std::remove(Work("t1.dnl").c_str());
        ProgramResult result = Batch("IDSTAMM T1 t1.dnl 1\n", c.options);
        // An expected mode of 0 marks the dry-run case, which the test expects to end with exit
        // status 3; every other case must succeed.
        EXPECT_EQ(result.exitStatus, c.expected == 0 ? 3 : 0) << result.err;
        std::string expectedErr;
        if (c.warned != nullptr) {
            expectedErr = warning;
            // Replaces the first MODE, the one in "--mode=MODE"; the placeholder is four
            // characters long.
            expectedErr.replace(expectedErr.find("MODE"), 4, c.warned);
        }
        EXPECT_EQ(result.err, expectedErr);
        struct stat info;
        // After a dry run no target may exist, so the mode check is skipped.
        if (c.expected == 0) {
            EXPECT_FALSE(FileExists(Work("t1.dnl")));
            continue;
        }
        ASSERT_EQ(stat(Work("t1.dnl").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
    }
}

// Mode 0 appends the new record after any previous content, or creates the file if there is none;
// mode 1 replaces the content. Line(2) is the T2 record.
TEST_F(BatchTest, AppendJobAppendsToThePreviousContent) {
    struct Case {
        const char *mode;
        bool previousFile;
        std::string expected;
    } cases[] = {
        {"0", true, "previous\r\n" + Line(2)},
        {"0", false, Line(2)},
        {"1", true, Line(2)},
    };
    // The target is reset in each pass, so every case starts from the state its previousFile asks
    // for.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + (c.previousFile ? " over a file" : ""));
        std::remove(Work("t2.dnl").c_str());
        if (c.previousFile) {
            WriteBytes(Work("t2.dnl"), "previous\r\n");
        }
        ProgramResult result = Batch(std::string("IDSTAMM T2 t2.dnl ") + c.mode + "\n");
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(ReadBytes(Work("t2.dnl")), c.expected);
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t2.dnl"}));
    }
}

// A failed run never replaces the file: neither one refused before anything
// is opened, nor one that failed after preluxa had truncated its file, nor
// one that preluxa-batch could not even start; nor is a FIFO opened, nor a
// lock file left beside it.
TEST_F(BatchTest, FailedJobsKeepThePreviousFileByteForByte) {
    // Built with an explicit length of 19, so the NUL and 0xff bytes stay in the string. Comparing
    // these exact bytes later shows the failed jobs left the files untouched.
    const std::string previous("previous \0\xff bytes\r\n", 19);
    for (const char *name : {"unknown.dnl", "long.dnl"}) {
        WriteBytes(Work(name), previous);
    }
    // A FIFO as a target must be refused as not a regular file; opening one for writing can block
    // until a reader appears.
    ASSERT_EQ(mkfifo(Work("fifo.dnl").c_str(), 0644), 0);
    // Several failures in one run with one worker: an unknown terminal, an over-long value, a
    // target in a missing directory and the FIFO. The T3 job succeeds among them, showing that one
    // failure does not stop the other jobs.
    ProgramResult result = Batch("IDSTAMM T9 unknown.dnl 1\n"
                                 "IDSTAMM TLONG long.dnl 1\n"
                                 "IDSTAMM T1 missing/t1.dnl 1\n"
                                 "IDSTAMM T3 t3.dnl 1\n"
                                 "IDSTAMM T2 fifo.dnl 1\n",
                                 {"-j", "1"});
    // Exit status 1 means at least one job failed. Bad job files and bad command lines use 2, as
    // the tests below show.
    EXPECT_EQ(result.exitStatus, 1);
    // A failed job's line goes to stderr with the generator's last lines indented by four spaces,
    // then a closing line from preluxa-batch. "exit -" marks jobs whose generator never started.
    // The lock file sits beside the target as <path>.lock, so a missing directory fails already
    // when that file is created.
    EXPECT_EQ(MaskVarying(result.err),
              "FAILED  job 1 (line 1) T9 IDSTAMM: read - written - exit 255 T s\n"
              "    Mit Datenbank verbunden! Schema: ORVADAT\n"
              "    Terminal T9 nicht gefunden!\n"
              "    preluxa-batch: 'unknown.dnl' left as it was\n"
              "FAILED  job 2 (line 2) TLONG IDSTAMM: read - written - exit 255 T s\n"
              "    Mit Datenbank verbunden! Schema: ORVADAT\n"
              "    Terminal TLONG: TRMSAL zu lang (13 Zeichen, hoechstens 12)\n"
              "    preluxa-batch: 'long.dnl' left as it was\n"
              "FAILED  job 3 (line 3) T1 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: cannot create the lock file 'missing/t1.dnl.lock': No such "
              "file or directory; 'missing/t1.dnl' not created\n"
              "FAILED  job 5 (line 5) T2 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: 'fifo.dnl' is not a regular file; 'fifo.dnl' left as it was\n");
    // Successful jobs, the access line and the total go to stdout. t3.dnl did not exist before, so
    // it counts as created anew and its badges are not listed.
    EXPECT_EQ(MaskVarying(result.out),
              "ok      job 4 (line 4) T3 IDSTAMM: read 1 written 1 exit 0 T s\n"
              "access: 0 badges gained access on 0 terminals, 0 badges lost access on 0 "
              "terminals; 1 file created anew, their badges not listed\n"
              "total: jobs 5, ok 1, failed 4, skipped 0, T s\n");
    EXPECT_EQ(ReadBytes(Work("unknown.dnl")), previous);
    EXPECT_EQ(ReadBytes(Work("long.dnl")), previous);
    EXPECT_EQ(ReadBytes(Work("t3.dnl")), Line(3));
    // No lock or temporary file is left, and nothing appears for the missing directory.
    EXPECT_EQ(WorkFiles(),
              (std::set<std::string>{"jobs.txt", "unknown.dnl", "long.dnl", "t3.dnl", "fifo.dnl"}));
}

// The job file takes paths of up to 180 characters, so that the temporary
// file beside one, "<path>.tmp.<pid>.<job>", stays within the 199 characters
// preluxa accepts whatever the process id.
TEST_F(BatchTest, LongestPathTheJobFileTakesFitsTheGeneratorWithItsTemporaryName) {
    // 176 characters plus ".dnl" makes exactly 180, the longest path the job file takes, so the
    // temporary name beside it is as long as it can get.
    const std::string name = std::string(176, 'n') + ".dnl";
    WriteBytes(Work(name), "yesterday\r\n");
    ProgramResult result = Batch("IDSTAMM T1 " + name + " 1\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadBytes(Work(name)), Line(1));
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", name}));
}

// Three workers and seven jobs. Jobs 1, 3 and 6 name chain.dnl in three spellings (chain.dnl,
// ./chain.dnl and ../work/chain.dnl) and must be recognised as one file. They therefore run in
// file order: a replace, then an append of T2, then an append of T3. Jobs 2 and 7 do the same for
// t1.dnl, giving Line(1) twice.
TEST_F(BatchTest, ParallelWorkersBuildEveryFileAndKeepJobsForOneFileInOrder) {
    // chain.dnl is built by three jobs that must run one after the other,
    // while the other files are built alongside.
    WriteBytes(Work("chain.dnl"), "yesterday\r\n");
    ProgramResult result = Batch("IDSTAMM T1 chain.dnl 1\n"
                                 "IDSTAMM T1 t1.dnl 1\n"
                                 "IDSTAMM T2 ./chain.dnl 0\n"
                                 "IDSTAMM T2 t2.dnl 1\n"
                                 "IDSTAMM T3 t3.dnl 1\n"
                                 "IDSTAMM T3 ../work/chain.dnl 0\n"
                                 "IDSTAMM T1 t1.dnl 0\n",
                                 {"-j", "3"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Any other order, or two of these jobs overlapping, would reorder or lose a record here.
    EXPECT_EQ(ReadBytes(Work("chain.dnl")), Line(1) + Line(2) + Line(3));
    EXPECT_EQ(ReadBytes(Work("t1.dnl")), Line(1) + Line(1));
    EXPECT_EQ(ReadBytes(Work("t2.dnl")), Line(2));
    EXPECT_EQ(ReadBytes(Work("t3.dnl")), Line(3));
    // Parallel workers finish in any order, so only the sorted lines are compared, and the
    // ends_with check below pins the total line last. Three files are created anew because t1, t2
    // and t3 did not exist and chain.dnl did.
    EXPECT_EQ(SortedLines(MaskVarying(result.out)),
              SortedLines("ok      job 1 (line 1) T1 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 2 (line 2) T1 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 3 (line 3) T2 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 4 (line 4) T2 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 5 (line 5) T3 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 6 (line 6) T3 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "ok      job 7 (line 7) T1 IDSTAMM: read 1 written 1 exit 0 T s\n"
                          "access: 0 badges gained access on 0 terminals, 0 badges lost access "
                          "on 0 terminals; 3 files created anew, their badges not listed\n"
                          "total: jobs 7, ok 7, failed 0, skipped 0, T s\n"));
    EXPECT_TRUE(
        MaskVarying(result.out).ends_with("\ntotal: jobs 7, ok 7, failed 0, skipped 0, T s\n"))
        << "the total line comes last";
    EXPECT_EQ(WorkFiles(),
              (std::set<std::string>{"jobs.txt", "chain.dnl", "t1.dnl", "t2.dnl", "t3.dnl"}));
}

// Each stand-in job marks itself as running, waits until three are marked
// and writes how many it saw, then how many run after a pause.
TEST_F(BatchTest, RunsAsManyJobsAtOnceAsWorkersAndNoMore) {
    const std::string marks = installation_ / "running";
    MakeDirs(marks);
    std::string standIn = StandIn("m='" + marks +
                                  "'; touch \"$m/$2\"; i=0; n=$(ls \"$m\" | wc -l)\n"
                                  "while [ $n -lt 3 ] && [ $i -lt 200 ]; do\n"
                                  "  sleep 0.05; i=$((i+1)); n=$(ls \"$m\" | wc -l)\n"
                                  "done\n"
                                  "sleep 0.2; echo $n $(ls \"$m\" | wc -l) > \"$3\"; rm \"$m/$2\"");
    std::string jobs;
    for (int job = 1; job <= 6; ++job) {
        jobs += "IDSTAMM T" + std::to_string(job) + " t" + std::to_string(job) + ".dnl 1\n";
    }
    ProgramResult result = Batch(jobs, {"--jobs=3", "--preluxa=" + standIn});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (int job = 1; job <= 6; ++job) {
        SCOPED_TRACE(job);
        std::string seen = ReadBytes(Work(std::string("t").append(std::to_string(job)) + ".dnl"));
        // The content must be two one-digit counts, a blank and a line feed, which is exactly four
        // bytes.
        ASSERT_EQ(seen.size(), 4u) << seen;
        // A 3 first shows three marks existed at once, so three jobs did run in parallel; had
        // fewer run, the 10 s polling limit would end with a smaller count.
        EXPECT_EQ(seen[0], '3') << "three jobs ran at once";
        // The count after the pause includes the job's own mark, so it is at least 1. At most 3
        // shows no fourth job started while three were running.
        EXPECT_GE(seen[2], '1');
        EXPECT_LE(seen[2], '3') << "never more than three";
    }
}

// An append job after a failed job for the same file would append to the old
// content; it is skipped, also after a failed append job.
TEST_F(BatchTest, AppendAfterAFailedJobForTheSameFileIsSkipped) {
    // All three targets start with known content, so what was kept can be checked byte for byte.
    for (const char *name : {"a.dnl", "b.dnl", "c.dnl"}) {
        WriteBytes(Work(name), "yesterday\r\n");
    }
    // With one worker the jobs run in file order. For a.dnl, a failing replace (unknown T9) comes
    // before an append, which must be skipped. For b.dnl, a failing append comes before a second
    // append, also skipped. For c.dnl, both jobs succeed, giving Line(1) + Line(2).
    ProgramResult result = Batch("IDSTAMM T9 a.dnl 1\n"
                                 "IDSTAMM T2 a.dnl 0\n"
                                 "IDSTAMM T9 b.dnl 0\n"
                                 "IDSTAMM T3 b.dnl 0\n"
                                 "IDSTAMM T1 c.dnl 1\n"
                                 "IDSTAMM T2 c.dnl 0\n",
                                 {"-j", "1"});
    EXPECT_EQ(result.exitStatus, 1);
    std::string err = MaskVarying(result.err);
    EXPECT_NE(err.find("SKIPPED job 2 (line 2) T2 IDSTAMM: read - written - exit - T s\n"
                       "    preluxa-batch: not started: job 1 for the same file failed; 'a.dnl' "
                       "left as it was\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("SKIPPED job 4 (line 4) T3 IDSTAMM: read - written - exit - T s\n"
                       "    preluxa-batch: not started: job 3 for the same file failed; 'b.dnl' "
                       "left as it was\n"),
              std::string::npos)
        << err;
    // Six jobs: the two c.dnl jobs succeed, the two T9 jobs fail and the two appends after them
    // are skipped.
    EXPECT_NE(MaskVarying(result.out).find("total: jobs 6, ok 2, failed 2, skipped 2, T s\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadBytes(Work("a.dnl")), "yesterday\r\n");
    EXPECT_EQ(ReadBytes(Work("b.dnl")), "yesterday\r\n");
    EXPECT_EQ(ReadBytes(Work("c.dnl")), Line(1) + Line(2));
}

// One bad line stops the whole run. Each error is reported with the job file's name and its line
// number, counting the comment, followed by "no job was run" and exit status 2. The valid first
// job is not run either, so no target appears.
TEST_F(BatchTest, MalformedJobFileRunsNothing) {
    ProgramResult result = Batch("IDSTAMM T1 t1.dnl 1\n"
                                 "# comment\n"
                                 "IDSTAMM \"T2 t2.dnl 1\n"
                                 "IDSTAMM T3 t3.dnl\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "preluxa-batch: jobs.txt:3: a quoted field is not closed\n"
                          "preluxa-batch: jobs.txt:4: 3 fields, expected 4: FUNCTION TERMINAL "
                          "PATH MODE\n"
                          "preluxa-batch: no job was run\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt"}));
}

// Every bad command line must exit with 2, print nothing on stdout and leave only jobs.txt. Some
// expected messages end with the usage text; others stop early, sometimes right after "': ", and
// only that prefix is checked.
TEST_F(BatchTest, CommandLineErrorsRunNothing) {
    const std::string usage =
        "usage: preluxa-batch [-q] [--dry-run] [--threads=N | --per-job [-j N]] [-C DIR]\n"
        "                     [--timeout=SECONDS] [--max-shrink=PERCENT] [--allow-empty]\n"
        "                     [--mode=OCTAL]\n"
        "                     [--report=FILE] [--journal=FILE] [--metrics=FILE]\n"
        "                     [--preluxa=PATH] JOBFILE\n"
        "       preluxa-batch [-C DIR] [--report=FILE] [--journal=FILE] --check JOBFILE\n"
        "       preluxa-batch --help | --version\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "preluxa-batch: no job file given\n" + usage},
        {{"jobs.txt", "-j", "0"},
         "preluxa-batch: invalid number of jobs '0': a whole number of at least 1\n" + usage},
        {{"jobs.txt", "-j2x"},
         "preluxa-batch: invalid number of jobs '2x': a whole number of at "
         "least 1\n"},
        {{"--jobs=-1", "jobs.txt"},
         "preluxa-batch: invalid number of jobs '-1': a whole number of at least 1\n"},
        {{"--jobs=", "jobs.txt"},
         "preluxa-batch: invalid number of jobs '': a whole number of "
         "at least 1\n"},
        {{"jobs.txt", "-j"}, "preluxa-batch: option '-j' needs a value\n" + usage},
        {{"jobs.txt", "--jobs"}, "preluxa-batch: option '--jobs' needs a value\n"},
        {{"jobs.txt", "--preluxa"}, "preluxa-batch: option '--preluxa' needs a value\n"},
        {{"jobs.txt", "-x"}, "preluxa-batch: unknown option '-x'\n" + usage},
        {{"--bogus", "jobs.txt"}, "preluxa-batch: unknown option '--bogus'\n" + usage},
        {{"--version=2"}, "preluxa-batch: option '--version' takes no value\n"},
        {{"jobs.txt", "more.txt"},
         "preluxa-batch: more than one job file: 'jobs.txt', 'more.txt'\n" + usage},
        {{"missing.txt"}, "preluxa-batch: cannot read 'missing.txt': No such file or directory\n"},
        {{"-j", "1", "--preluxa=no/preluxa", "jobs.txt"},
         "preluxa-batch: cannot run 'no/preluxa': No such file or directory\n"},
        {{"--timeout=1.5", "jobs.txt"},
         "preluxa-batch: invalid timeout '1.5': a whole number of seconds up to 31 days, 0 for "
         "none\n" +
             usage},
        {{"--timeout=-1", "jobs.txt"}, "preluxa-batch: invalid timeout '-1': "},
        {{"--timeout=2678401", "jobs.txt"}, "preluxa-batch: invalid timeout '2678401': "},
        {{"--max-shrink=101", "jobs.txt"},
         "preluxa-batch: invalid shrink limit '101': a whole percentage from 0 to 100\n" + usage},
        {{"--max-shrink=", "jobs.txt"}, "preluxa-batch: invalid shrink limit '': "},
        {{"--allow-empty=yes", "jobs.txt"},
         "preluxa-batch: option '--allow-empty' takes no value\n"},
        {{"--mode=0844", "jobs.txt"},
         "preluxa-batch: invalid mode '0844': octal permissions up to 0777 that include the "
         "owner's read and write (0600)\n" +
             usage},
        {{"--mode=01640", "jobs.txt"}, "preluxa-batch: invalid mode '01640': "},
        {{"--mode=1000", "jobs.txt"}, "preluxa-batch: invalid mode '1000': "},
        {{"--mode=00640", "jobs.txt"}, "preluxa-batch: invalid mode '00640': "},
        {{"--mode=0440", "jobs.txt"}, "preluxa-batch: invalid mode '0440': "},
        {{"--mode=-640", "jobs.txt"}, "preluxa-batch: invalid mode '-640': "},
        {{"--mode=rw-r-----", "jobs.txt"}, "preluxa-batch: invalid mode 'rw-r-----': "},
        {{"--mode=", "jobs.txt"}, "preluxa-batch: invalid mode '': "},
        {{"jobs.txt", "--mode"}, "preluxa-batch: option '--mode' needs a value\n"},
        {{"--report=", "jobs.txt"}, "preluxa-batch: the report file name is empty\n"},
        {{"--report", "jobs.txt"}, "preluxa-batch: no job file given\n"},
        {{"-C", "", "jobs.txt"}, "preluxa-batch: the directory name is empty\n"},
        {{"-C", "missing", "jobs.txt"},
         "preluxa-batch: cannot change to 'missing': No such file or directory\n"},
        {{"--check", "--dry-run", "--report=r.json", "jobs.txt"},
         "preluxa-batch: option '--dry-run' has no effect with --check\n" + usage},
        {{"-q", "--check", "jobs.txt"},
         "preluxa-batch: option '--quiet' has no effect with --check\n"},
        {{"--check", "-j2", "jobs.txt"},
         "preluxa-batch: option '--jobs' has no effect with --check\n"},
        {{"--threads=0", "jobs.txt"},
         "preluxa-batch: invalid number of threads '0': a whole number from 1 to 1024\n" + usage},
        {{"--threads=2", "--per-job", "jobs.txt"},
         "preluxa-batch: option '--threads' has no effect with --per-job (use -j)\n" + usage},
        {{"-j2", "--threads=2", "jobs.txt"},
         "preluxa-batch: option '--threads' has no effect with --per-job (use -j)\n"},
        {{"--check", "--timeout=5", "jobs.txt"},
         "preluxa-batch: option '--timeout' has no effect with --check\n"},
        {{"--check", "--allow-empty", "jobs.txt"},
         "preluxa-batch: option '--allow-empty' has no effect with --check\n"},
        {{"--check", "--mode=0600", "jobs.txt"},
         "preluxa-batch: option '--mode' has no effect with --check\n"},
    };
    // The job file exists, so only the argument under test can be at fault; "missing.txt" then
    // covers the unreadable case.
    WriteBytes(Work("jobs.txt"), "IDSTAMM T1 t1.dnl 1\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The binary is run directly in the work directory so the arguments pass exactly as
        // listed; relative names such as jobs.txt and "missing" resolve there.
        ProgramResult result = RunProgram(PRELUXA_BATCH_BINARY, c.args, installation_.workDir());
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        // Only the prefix of stderr is compared, so anything after the expected text, such as the
        // rest of a reason or the usage, may differ.
        EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt"}));
    }
}

// Help and version print and run nothing; the options in every spelling
// getopt_long takes (attached values, "=", options after the job file, "--"
// before a job file whose name starts with "-") run the jobs.
TEST_F(BatchTest, CommandLineOptions) {
    // PRELUXA_VERSION is supplied by the build, so the expected line follows whatever version is
    // built.
    const std::string version = std::string("preluxa-batch ") + PRELUXA_VERSION + "\n";
    const std::string usage =
        "usage: preluxa-batch [-q] [--dry-run] [--threads=N | --per-job [-j N]] [-C DIR]\n";
    const std::string standIn = StandIn("printf '%s' \"$2\" > \"$3\"");
    const std::string ran = "ok      job 1 (line 1) T1 IDSTAMM: read - written - exit 0 T s\n"
                            "total: jobs 1, ok 1, failed 0, skipped 0, T s\n";
    // "-h jobs.txt" must print help and run nothing despite the job file. Prefixes such as --prel,
    // --time, --max and --allow are accepted as abbreviations, "--" lets "-jobs.txt" be taken as
    // the job file, and --chdir=../work leads back to the same work directory.
    struct Case {
        std::vector<std::string> args;
        std::string out; // masked; the jobs ran when it is `ran`
    } cases[] = {
        {{"--help"}, usage},
        {{"-h", "jobs.txt"}, usage},
        {{"--version"}, version},
        {{"-V"}, version},
        {{"--jobs=2", "--preluxa=" + standIn, "jobs.txt"}, ran},
        {{"--jobs", "2", "--preluxa", standIn, "jobs.txt"}, ran},
        {{"-j2", "--preluxa=" + standIn, "jobs.txt"}, ran},
        {{"jobs.txt", "-j", "1", "--prel=" + standIn}, ran},
        {{"--preluxa=" + standIn, "--", "-jobs.txt"}, ran},
        {{"--timeout", "0", "--max-shrink=100", "--allow-empty", "--preluxa=" + standIn,
          "jobs.txt"},
         ran},
        {{"--time=30", "--max=0", "--allow", "--prel", standIn, "jobs.txt"}, ran},
        {{"--mode", "600", "--preluxa=" + standIn, "jobs.txt"}, ran},
        {{"-C", ".", "--preluxa=" + standIn, "jobs.txt"}, ran},
        {{"--chdir=../work", "--preluxa=" + standIn, "jobs.txt"}, ran},
    };
    WriteBytes(Work("jobs.txt"), "IDSTAMM T1 t1.dnl 1\n");
    WriteBytes(Work("-jobs.txt"), "IDSTAMM T1 t1.dnl 1\n");
    // t1.dnl is removed first, so afterwards it must exist exactly when the expected output is
    // `ran`.
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE("preluxa-batch" + shown);
        std::remove(Work("t1.dnl").c_str());
        ProgramResult result = RunProgram(PRELUXA_BATCH_BINARY, c.args, installation_.workDir());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        std::string out = MaskVarying(result.out);
        // Only the start of stdout is compared, since the full usage text runs on past the first
        // line given here.
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(FileExists(Work("t1.dnl")), c.out == ran);
        if (c.out == ran) {
            EXPECT_EQ(ReadBytes(Work("t1.dnl")), "T1");
        }
    }
}

// Fields reach preluxa as single arguments, however they are spelled, with
// the temporary file as PATH, and preluxa runs in the batch's directory.
TEST_F(BatchTest, PassesEachFieldAsOneArgumentWithoutAShell) {
    std::string standIn =
        StandIn("printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$4\" \"$(pwd)\" > \"$3\"");
    MakeDirs(Work("sub dir"));
    // The terminal field holds a doubled quote, $HOME, a semicolon, backquotes and *, all of which
    // a shell would expand or split; the path has blanks and a subdirectory.
    ProgramResult result = Batch("IDSTAMM \"Tor \"\"A\"\" $HOME;`x` *\" \"sub dir/a b.dnl\" 0\n",
                                 {"--preluxa", standIn});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Four arguments are expected. The quote is undoubled once and the rest of the terminal stays
    // unexpanded. PATH is "<path>.tmp.<pid>.1", with the pid masked to PID, and the working
    // directory is the batch's own.
    EXPECT_EQ(MaskVarying(ReadBytes(Work("sub dir/a b.dnl"))),
              "4\nIDSTAMM\nTor \"A\" $HOME;`x` *\nsub dir/a b.dnl.tmp.PID.1\n0\n" +
                  installation_.workDir() + "\n");
    // The summary shows a terminal that needs quoting in the job file's quoted spelling.
    EXPECT_EQ(MaskVarying(result.out),
              "ok      job 1 (line 1) \"Tor \"\"A\"\" $HOME;`x` *\" IDSTAMM: read - written - "
              "exit 0 T s\n"
              "total: jobs 1, ok 1, failed 0, skipped 0, T s\n");
}

// Whatever preluxa wrote before it failed is thrown away; the summary takes
// the counts from its totals line and repeats its last lines.
TEST_F(BatchTest, OutputOfAFailedRunIsDiscardedAndItsEndReported) {
    struct Case {
        const char *body;
        const char *mode;
        std::string report;
    } cases[] = {
        {"printf 'partial' >> \"$3\"; echo 'Ausweise gesamt: 5 davon in Datei gestellt: 2'; "
         "exit 1",
         "1",
         "FAILED  job 1 (line 1) T1 IDSTAMM: read 5 written 2 exit 1 T s\n"
         "    Ausweise gesamt: 5 davon in Datei gestellt: 2\n"
         "    preluxa-batch: 't1.dnl' left as it was\n"},
        {"printf 'partial' >> \"$3\"; printf 'one\\ntwo\\n\\nthree\\nfour' >&2; kill -9 $$", "0",
         "FAILED  job 1 (line 1) T1 IDSTAMM: read - written - signal 9 T s\n"
         "    two\n"
         "    three\n"
         "    four\n"
         "    preluxa-batch: 't1.dnl' left as it was\n"},
        {"exit 0", "0", "ok      job 1 (line 1) T1 IDSTAMM: read - written - exit 0 T s\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        WriteBytes(Work("t1.dnl"), "previous\r\n");
        ProgramResult result = Batch(std::string("IDSTAMM T1 t1.dnl ") + c.mode + "\n",
                                     {"--preluxa", StandIn(c.body)});
        // stderr and stdout are joined and cut at "total:", so failed lines from stderr and the ok
        // line from stdout compare against one string.
        std::string shown = MaskVarying(result.err + result.out);
        EXPECT_EQ(shown.substr(0, shown.find("total:")), c.report);
        EXPECT_EQ(ReadBytes(Work("t1.dnl")), "previous\r\n")
            << "the append copy, unchanged, or the file kept";
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t1.dnl"}));
    }
}

// SIGTERM to the batch (a nightly job's time limit) skips the jobs not yet
// started at once and ends the running job, which then fails; the batch
// exits with 128 + 15.
TEST_F(BatchTest, StopSignalEndsRunningJobsAndSkipsTheRest) {
    WriteBytes(Work("t1.dnl"), "previous\r\n");
    std::string standIn = StandIn("kill -TERM $PPID; exec sleep 30");
    ProgramResult result = Batch("IDSTAMM T1 t1.dnl 1\n"
                                 "IDSTAMM T2 t2.dnl 1\n",
                                 {"-j", "1", "--preluxa", standIn});
    // 143 is 128 + 15, the usual status for a process ended by SIGTERM.
    EXPECT_EQ(result.exitStatus, 143);
    // The skipped job is reported first: it is given up as soon as the signal arrives, while job
    // 1's line waits until its generator is gone.
    EXPECT_EQ(MaskVarying(result.err),
              "SKIPPED job 2 (line 2) T2 IDSTAMM: read - written - exit - T s\n"
              "    preluxa-batch: not started: the batch was stopped by signal 15\n"
              "FAILED  job 1 (line 1) T1 IDSTAMM: read - written - signal 15 T s\n"
              "    preluxa-batch: 't1.dnl' left as it was\n");
    EXPECT_EQ(MaskVarying(result.out), "total: jobs 2, ok 0, failed 1, skipped 1, T s\n");
    // The replace job's target keeps its old content, and its temporary file is gone.
    EXPECT_EQ(ReadBytes(Work("t1.dnl")), "previous\r\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "t1.dnl"}));
}

} // namespace
