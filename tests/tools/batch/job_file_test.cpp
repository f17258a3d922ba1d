// The job file of preluxa-batch as LoadJobFile checks it before anything runs:
// which lines are refused and why, what the accepted forms become for the
// generator (upper-cased functions, terminal names in Windows-1252), and
// files that are not regular, too large or too long.
#include "support/process.h"
#include "tools/batch/batch_jobs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The bytes of a literal, NUL bytes included.
template <size_t N> std::string Bytes(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so N - 1 drops only that one; the length-taking
    // constructor keeps embedded NULs, which the const char* constructor would cut off. For
    // example, Bytes("T\0x") is three bytes where std::string("T\0x") would be just "T".
    return std::string(literal, N - 1);
}

// Everything one LoadJobFile call yields, so that each case can check the return value, the jobs
// and the errors together.
struct Loaded {
    bool ok;
    std::vector<BatchJob> jobs;
    std::vector<JobFileError> errors;
};

Loaded Load(const std::string &path) {
    // Both vectors start empty, so every job or error the tests see was added by this one call.
    Loaded loaded{false, {}, {}};
    loaded.ok = LoadJobFile(path, &loaded.jobs, &loaded.errors);
    return loaded;
}

// The job fields in one comparable value.
using Job = std::tuple<int, std::string, std::string, std::string, std::string>;

// Turns the jobs into tuples in the order line, function, terminal, path, mode, so that one
// EXPECT_EQ compares a whole run's jobs and prints any difference field by field.
std::vector<Job> Jobs(const std::vector<BatchJob> &jobs) {
    std::vector<Job> result;
    for (const BatchJob &job : jobs) {
        result.emplace_back(job.line, job.function, job.terminal, job.path, job.mode);
    }
    return result;
}

std::string Errors(const std::vector<JobFileError> &errors) {
    std::string text;
    for (const JobFileError &error : errors) {
        text += std::to_string(error.line) + ": " + error.reason + "\n";
    }
    return text;
}

// Each test gets a fresh scratch directory; its cases in a loop all rewrite and reload the same
// jobs.txt inside it.
class JobFileTest : public ::testing::Test {
  protected:
    // Writes bytes as the job file and loads it.
    Loaded LoadBytes(const std::string &bytes) {
        // Writing comes first, and each call overwrites the file, so no case sees bytes left over
        // from the case before.
        WriteBytes(jobs(), bytes);
        return Load(jobs());
    }
    std::string jobs() const {
        // The size, line-count and UTF-16 errors quote this exact path.
        return dir_ / "jobs.txt";
    }
    ScratchDir dir_;
};

// The three-byte UTF-8 form of U+FEFF. Placed first in a file, it marks the file as UTF-8: it is
// dropped from the jobs, and any byte that is not UTF-8 is then refused.
const std::string kUtf8Bom = "\xEF\xBB\xBF";
// Appended to every unknown-function reason; the cases show the match ignores case but not hyphens
// or extra letters.
const std::string kUnknownFunction =
    "; preluxa knows MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P, IDSTAMM";
// Follows "byte 0x.." for each of the five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D). These bytes are refused even when they sit inside a comment.
const std::string kUnassigned =
    " is unassigned in Windows-1252 (a file that is not UTF-8 is read as Windows-1252)";

// Each file has one refused line; nothing is returned to run.
TEST_F(JobFileTest, RefusesALineWithItsNumberAndReason) {
    struct Case {
        std::string bytes;
        int line;
        std::string reason;
    } cases[] = {
        // fields and quoting
        {"IDSTAMM T1 a.dnl\n", 1, "3 fields, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"# nightly\nIDSTAMM T1 a.dnl 1 # first\n", 2,
         "6 fields, expected 4: FUNCTION TERMINAL PATH MODE"},
        {"IDSTAMM \"T1 a.dnl 1\n", 1, "a quoted field is not closed"},
        {"IDSTAMM \"T1\"x a.dnl 1\n", 1,
         "text right after a closing quote (separate the fields by blanks)"},
        {"IDSTAMM T\"1 a.dnl 1\n", 1, "a double quote inside a field (quote the whole field)"},
        {"IDSTAMM T1 \"\" 1\n", 1, "the path is empty"},
        // function
        {"MGDNL99P T1 a.dnl 1\n", 1, "unknown function 'MGDNL99P'" + kUnknownFunction},
        {"IDSTAMM T1 a.dnl 1\nid-stamm T2 b.dnl 1\n", 2,
         "unknown function 'id-stamm'" + kUnknownFunction},
        {"\"\" T1 a.dnl 1\n", 1, "unknown function ''" + kUnknownFunction},
        {"IDSTAMMIDSTAMMIDSTAMM T1 a.dnl 1\n", 1,
         "unknown function 'IDSTAMMIDSTAMMIDSTAMM'" + kUnknownFunction},
        // mode: only 0 and 1, though preluxa itself looks at the first character only
        {"IDSTAMM T1 a.dnl 10\n", 1, "mode '10' is neither 0 (append) nor 1 (create)"},
        {"IDSTAMM T1 a.dnl 01\n", 1, "mode '01' is neither 0 (append) nor 1 (create)"},
        {"IDSTAMM T1 a.dnl x1\n", 1, "mode 'x1' is neither 0 (append) nor 1 (create)"},
        {"IDSTAMM T1 a.dnl 2\n", 1, "mode '2' is neither 0 (append) nor 1 (create)"},
        {"IDSTAMM T1 a.dnl \"\"\n", 1, "mode '' is neither 0 (append) nor 1 (create)"},
        {"IDSTAMM T1 a.dnl \" 1\"\n", 1, "mode ' 1' is neither 0 (append) nor 1 (create)"},
        // lengths, counted as preluxa gets them
        {"IDSTAMM \"\" a.dnl 1\n", 1, "the terminal name is empty"},
        {"IDSTAMM " + std::string(256, 'T') + " a.dnl 1\n", 1,
         "the terminal name has 256 characters, preluxa accepts at most 255"},
        {"IDSTAMM T1 " + std::string(181, 'p') + " 1\n", 1,
         "the path has 181 characters, at most 180 leave room for the temporary file's suffix "
         ".tmp.<pid>.<job> (preluxa accepts 199)"},
        // a create job after another job for the same file
        {"IDSTAMM T1 a.dnl 1\nIDSTAMM T2 a.dnl 1\n", 2,
         "mode 1 creates 'a.dnl' anew, throwing away what line 1 writes to it; only the first "
         "job for a file may create it"},
        {"IDSTAMM T1 out/a.dnl 0\n\nIDSTAMM T2 ./out//./a.dnl 1\n", 3,
         "mode 1 creates './out//./a.dnl' anew, throwing away what line 1 ('out/a.dnl') writes "
         "to it; only the first job for a file may create it"},
        {"IDSTAMM T1 /srv/a.dnl 1\nIDSTAMM T2 /srv/a.dnl 0\nIDSTAMM T3 //srv/a.dnl 1\n", 3,
         "mode 1 creates '//srv/a.dnl' anew, throwing away what line 1 ('/srv/a.dnl') writes to "
         "it; only the first job for a file may create it"},
        // NUL bytes, also in a comment
        {Bytes("IDSTAMM T1 a.dnl 1\nIDSTAMM T\0 b.dnl 1\n"), 2, "a NUL byte"},
        {Bytes("# night\0ly\nIDSTAMM T1 a.dnl 1\n"), 1, "a NUL byte"},
        // UTF-8 that Windows-1252 cannot write
        {"IDSTAMM T\xCE\xA9R a.dnl 1\n", 1,
         "'\xCE\xA9' (U+03A9) cannot be written in Windows-1252"},
        {kUtf8Bom + "# Tore\nIDSTAMM T1 a.dnl 1\nIDSTAMM \"T\xF0\x9F\x9A\xAA 2\" b.dnl 1\n", 3,
         "'\xF0\x9F\x9A\xAA' (U+1F6AA) cannot be written in Windows-1252"},
        {"IDSTAMM \xC3\x9C\xC2\x85 a.dnl 1\n", 1, "U+0085 cannot be written in Windows-1252"},
        {"IDSTAMM \xC3\x9C\xC2\x81 a.dnl 1\n", 1, "U+0081 cannot be written in Windows-1252"},
        // Windows-1252 with an unassigned byte, also in a comment
        {"IDSTAMM T\x81R a.dnl 1\n", 1, "byte 0x81" + kUnassigned},
        {"# f\xFCr \x8D\nIDSTAMM T1 a.dnl 1\n", 1, "byte 0x8D" + kUnassigned},
        {"IDSTAMM T1 a\x8F.dnl 1\n", 1, "byte 0x8F" + kUnassigned},
        {"IDSTAMM T1 a.dnl 1\nIDSTAMM \x90 b.dnl 1\n", 2, "byte 0x90" + kUnassigned},
        {"IDSTAMM \x9D a.dnl 1\n", 1, "byte 0x9D" + kUnassigned},
        // UTF-8 and bytes that are no UTF-8 in one file
        {"IDSTAMM T\xC3\x9CR-02 a.dnl 1\nIDSTAMM T\xDCR-03 b.dnl 1\n", 2,
         "neither UTF-8 nor Windows-1252: byte 0xDC is no UTF-8, but line 1 holds UTF-8 text"},
        {"# f\xFCr T\xDCR\n\nIDSTAMM T\xC3\x9CR-02 a.dnl 1\n", 1,
         "neither UTF-8 nor Windows-1252: byte 0xFC is no UTF-8, but line 3 holds UTF-8 text"},
        {kUtf8Bom + "IDSTAMM T\xDCR-03 a.dnl 1\n", 1,
         "neither UTF-8 nor Windows-1252: byte 0xDC is no UTF-8, but the file starts with a "
         "UTF-8 byte-order mark"},
    };
    for (const Case &c : cases) {
        // All cases share one test, so the trace shows the bytes of the case that failed.
        SCOPED_TRACE(c.bytes);
        Loaded loaded = LoadBytes(c.bytes);
        EXPECT_FALSE(loaded.ok);
        EXPECT_TRUE(loaded.jobs.empty()) << "nothing may run";
        // The whole error text must be this single line, so a second or duplicate error for the
        // same file fails the case too.
        EXPECT_EQ(Errors(loaded.errors), std::to_string(c.line) + ": " + c.reason + "\n");
    }
}

// Every refused line is reported, one reason each, and a refused line still
// counts as the first job for its file.
TEST_F(JobFileTest, ReportsEveryRefusedLineOnce) {
    Loaded loaded = LoadBytes("IDSTAMM T1 a.dnl 7\n"
                              "IDSTAMM T2 a.dnl 1\n"
                              "MGDNL31P T3 b.dnl 1\n"
                              "MGDNL99P T4 c.dnl 5\n"
                              "IDSTAMM T5\n"
                              "MGDNL60P T6 d.dnl 1\n");
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_EQ(Errors(loaded.errors),
              "1: mode '7' is neither 0 (append) nor 1 (create)\n"
              "2: mode 1 creates 'a.dnl' anew, throwing away what line 1 writes to it; only the "
              "first job for a file may create it\n"
              "4: unknown function 'MGDNL99P'" +
                  kUnknownFunction +
                  "\n"
                  "5: 2 fields, expected 4: FUNCTION TERMINAL PATH MODE\n");
}

// Accepted files: functions are upper-cased, and UTF-8 terminal names become Windows-1252 bytes
// while paths keep their bytes. For example, terminal "T\xC3\x9CR-02" becomes "T\xDCR-02", but the
// same bytes in the path stay as they are. A quoted "" stands for one quote, and line numbers
// count blank and comment lines.
TEST_F(JobFileTest, AcceptedFormsAndWhatTheGeneratorGets) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<Job> jobs;
    } cases[] = {
        {"every function, as written or in lower case",
         "MGDNL17P T1 a 1\nmgdnl18p T1 b 1\nMgDnL31p T1 c 1\nmgdnl60P T1 d 1\nidstamm T1 e 1\n",
         {{1, "MGDNL17P", "T1", "a", "1"},
          {2, "MGDNL18P", "T1", "b", "1"},
          {3, "MGDNL31P", "T1", "c", "1"},
          {4, "MGDNL60P", "T1", "d", "1"},
          {5, "IDSTAMM", "T1", "e", "1"}}},
        {"a byte-order mark is dropped",
         kUtf8Bom + "IDSTAMM T1 a.dnl 1\n",
         {{1, "IDSTAMM", "T1", "a.dnl", "1"}}},
        {"UTF-8 terminal names in Windows-1252, the path as written",
         kUtf8Bom + "IDSTAMM T\xC3\x9CR-02 /srv/dnl/T\xC3\x9CR-02.ids 1\n"
                    "MGDNL31P \"\xE2\x82\xAC\xC5\xA0 \xC3\x9F\xC3\xBF\" x.dnl 0\n",
         {{1, "IDSTAMM", "T\xDCR-02", "/srv/dnl/T\xC3\x9CR-02.ids", "1"},
          {2, "MGDNL31P", "\x80\x8A \xDF\xFF", "x.dnl", "0"}}},
        {"UTF-8 without a byte-order mark",
         "IDSTAMM T\xC3\x9CR-02 a.dnl 1\n",
         {{1, "IDSTAMM", "T\xDCR-02", "a.dnl", "1"}}},
        {"characters Windows-1252 has not, in a comment or a path of a UTF-8 file",
         "# T\xC3\x9CR \xE2\x86\x92 \xCE\xA9\nIDSTAMM T1 \xCE\xA9.dnl 1\n",
         {{2, "IDSTAMM", "T1", "\xCE\xA9.dnl", "1"}}},
        {"Windows-1252 as it is",
         "# f\xFCr T\xDCR\nIDSTAMM T\xDCR-02 T\xDCR.ids 1\nIDSTAMM \x80\x9F x 1\n",
         {{2, "IDSTAMM", "T\xDCR-02", "T\xDCR.ids", "1"}, {3, "IDSTAMM", "\x80\x9F", "x", "1"}}},
        {"CR LF line ends, blank lines and comments",
         "# function terminal file mode\r\n\r\n  \t\r\nIDSTAMM T1 a.dnl 1\r\n  # T2\r\n"
         "IDSTAMM T3 b.dnl 0\r\n",
         {{4, "IDSTAMM", "T1", "a.dnl", "1"}, {6, "IDSTAMM", "T3", "b.dnl", "0"}}},
        {"quoted fields",
         "\"IDSTAMM\" \"Tor \"\"Nord\"\" 1\" \"sub dir/a b.dnl\" \"0\"\n",
         {{1, "IDSTAMM", "Tor \"Nord\" 1", "sub dir/a b.dnl", "0"}}},
        {"append jobs after one create job for a file",
         "IDSTAMM T1 all.dnl 1\nIDSTAMM T2 ./all.dnl 0\nIDSTAMM T9 other.dnl 1\n"
         "IDSTAMM T3 all.dnl 0\n",
         {{1, "IDSTAMM", "T1", "all.dnl", "1"},
          {2, "IDSTAMM", "T2", "./all.dnl", "0"},
          {3, "IDSTAMM", "T9", "other.dnl", "1"},
          {4, "IDSTAMM", "T3", "all.dnl", "0"}}},
        {"append jobs only",
         "IDSTAMM T1 a.dnl 0\nIDSTAMM T2 a.dnl 0\n",
         {{1, "IDSTAMM", "T1", "a.dnl", "0"}, {2, "IDSTAMM", "T2", "a.dnl", "0"}}},
        {"a last line without a line feed",
         "IDSTAMM T1 a.dnl 1\nIDSTAMM T2 b.dnl 1",
         {{1, "IDSTAMM", "T1", "a.dnl", "1"}, {2, "IDSTAMM", "T2", "b.dnl", "1"}}},
        {"no job at all", "# nothing tonight\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = LoadBytes(c.bytes);
        EXPECT_TRUE(loaded.ok);
        // Acceptance must come with no errors at all, not merely with ok set.
        EXPECT_EQ(Errors(loaded.errors), "");
        EXPECT_EQ(Jobs(loaded.jobs), c.jobs);
    }
}

// The longest fields preluxa takes, counted in the bytes it gets: a UTF-8
// terminal name of 255 two-byte characters is 255 characters for preluxa.
TEST_F(JobFileTest, FieldsUpToTheGeneratorsLimits) {
    // 255 copies of the two-byte UTF-8 form of U+00DC: 510 bytes in the file, but 255 characters
    // once converted, and the limit is judged on the converted count.
    std::string umlauts;
    for (int i = 0; i < 255; ++i) {
        umlauts += "\xC3\x9C";
    }
    // The longest path accepted; the first test refuses one more character, 181, naming 180 as the
    // most.
    const std::string path(kJobPathCapacity, 'p');
    Loaded loaded = LoadBytes("IDSTAMM " + std::string(255, 'T') + " " + path + " 1\n" +
                              "IDSTAMM " + umlauts + " b.dnl 1\n");
    EXPECT_EQ(Errors(loaded.errors), "");
    ASSERT_EQ(loaded.jobs.size(), 2u);
    EXPECT_EQ(loaded.jobs[0].path, path);
    // Each two-byte U+00DC became the single Windows-1252 byte 0xDC.
    EXPECT_EQ(loaded.jobs[1].terminal, std::string(255, '\xDC'));

    // One more U+00DC makes 256 characters in 512 bytes; the reason counts 256, so the limit is
    // counted in converted characters, not bytes.
    loaded = LoadBytes("IDSTAMM " + umlauts + "\xC3\x9C b.dnl 1\n");
    EXPECT_EQ(Errors(loaded.errors),
              "1: the terminal name has 256 characters, preluxa accepts at most 255\n");
}

// Anything but a regular file is refused before it is read, and at once: a
// FIFO without a writer, a device that never ends.
TEST_F(JobFileTest, RefusesWhatIsNoRegularFileWithoutReadingIt) {
    // A FIFO with no writer makes an open for reading block, so only a type check made before
    // opening can return at once.
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {fifo, "'" + fifo + "' is not a regular file"},
        {dir_.path(), "'" + dir_.path() + "' is not a regular file"},
        {dir_ / "missing.txt",
         "cannot read '" + dir_ / "missing.txt" + "': No such file or directory"},
        {dir_ / "missing/jobs.txt",
         "cannot read '" + dir_ / "missing/jobs.txt" + "': No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Loading runs on its own thread, so an open that blocks cannot stall the test unseen.
        auto loading = std::async(std::launch::async, [&c] { return Load(c.path); });
        if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Releases a reader waiting for a writer on the FIFO.
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
            ADD_FAILURE() << "LoadJobFile did not return within 5 seconds";
        }
        Loaded loaded = loading.get();
        EXPECT_FALSE(loaded.ok);
        EXPECT_TRUE(loaded.jobs.empty());
        EXPECT_EQ(Errors(loaded.errors), "0: " + c.reason + "\n");
    }
}

TEST_F(JobFileTest, SizeAndLineLimits) {
    // This job line is 19 bytes, so the padding of 108 '#' and a newline makes the first block 128
    // bytes, the same size as each comment line after it.
    const std::string job = "IDSTAMM T1 a.dnl 1\n";
    // Comment lines of 128 bytes up to exactly the size limit, a job first.
    std::string largest = job + std::string(127 - job.size(), '#') + "\n";
    while (largest.size() < kJobFileMaxBytes) {
        largest += "#" + std::string(126, '-') + "\n";
    }
    // Holds only if the limit is a multiple of 128; otherwise the last block would overshoot it.
    ASSERT_EQ(largest.size(), kJobFileMaxBytes);
    // The 128-byte lines keep the line count under its limit, so the "10 MB" case tests the byte
    // limit alone.
    ASSERT_LE(largest.size() / 128, kJobFileMaxLines);
    // The job line plus kJobFileMaxLines - 1 empty lines is exactly the line limit. One more
    // newline, or a trailing "#" with no newline, counts as one line over.
    const std::string mostLines = job + std::string(kJobFileMaxLines - 1, '\n');
    struct Case {
        const char *what;
        std::string bytes;
        std::string reason; // empty: accepted
    } cases[] = {
        {"10 MB", largest, ""},
        {"a byte more", largest + "#", "is larger than 10 MB"},
        {"100000 lines", mostLines, ""},
        {"a line more", mostLines + "\n", "has more than 100000 lines"},
        {"a last line without a line feed", mostLines + "#", "has more than 100000 lines"},
        {"UTF-16 little-endian", Bytes("\xFF\xFEI\0D\0\n\0"),
         "is UTF-16 text; save it as UTF-8 or Windows-1252"},
        {"UTF-16 big-endian", Bytes("\xFE\xFF\0I\0D\0\n"),
         "is UTF-16 text; save it as UTF-8 or Windows-1252"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = LoadBytes(c.bytes);
        if (c.reason.empty()) {
            EXPECT_TRUE(loaded.ok);
            EXPECT_EQ(Errors(loaded.errors), "");
            EXPECT_EQ(Jobs(loaded.jobs), (std::vector<Job>{{1, "IDSTAMM", "T1", "a.dnl", "1"}}));
        } else {
            EXPECT_FALSE(loaded.ok);
            EXPECT_TRUE(loaded.jobs.empty());
            EXPECT_EQ(Errors(loaded.errors), "0: '" + jobs() + "' " + c.reason + "\n");
        }
    }
}

// The whole program: a job file it cannot run ends it at once with exit
// status 2, the reasons on standard error and nothing run.
TEST_F(JobFileTest, ProgramRunsNothingForAJobFileItRefuses) {
    WriteBytes(dir_ / "jobs.txt", "IDSTAMM T1 a.dnl 1\nMGDNL99P T2 b.dnl 1\nIDSTAMM T3 c.dnl 2\n");
    struct Case {
        std::string jobFile;
        std::string err;
    } cases[] = {
        {"/dev/zero", "preluxa-batch: '/dev/zero' is not a regular file\n"
                      "preluxa-batch: no job was run\n"},
        {"jobs.txt", "preluxa-batch: jobs.txt:2: unknown function 'MGDNL99P'" + kUnknownFunction +
                         "\n"
                         "preluxa-batch: jobs.txt:3: mode '2' is neither 0 (append) nor 1 "
                         "(create)\n"
                         "preluxa-batch: no job was run\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.jobFile);
        // The relative name "jobs.txt" resolves against the working directory dir_, and the
        // messages quote it as given, as in "jobs.txt:2".
        ProgramResult result = RunProgramGuarded(
            PRELUXA_BATCH_BINARY, {"--preluxa=/bin/true", c.jobFile}, dir_.path(), {}, {}, 10);
        // Refusing a job file ends with exit status 2 and nothing on standard output.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        // a.dnl belongs to the file's only valid job; its absence shows that no job ran.
        EXPECT_FALSE(FileExists(dir_ / "a.dnl"));
    }
}

} // namespace
