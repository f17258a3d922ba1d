// --dry-run: every file built and checked, compared with its target badge by
// badge, and no target replaced.
#include "tools/batch/batch_fixture.h"

#include "support/test_db.h"

namespace {

class BatchDryRunTest : public DemoBatchFixture {};

TEST_F(BatchDryRunTest, ShowsWhatEachFileWouldChangeAndReplacesNothing) {
    for (const char *engine : {"", "--per-job"}) {
        SCOPED_TRACE(engine);
        LoadFixture(ReadSourceFile("db/demo.sql"));
        ASSERT_EQ(Batch(kJobs, {"-q"}).exitStatus, 0);
        const std::string before31 = ReadBytes(Work("out/e.31P"));
        const std::string before17 = ReadBytes(Work("out/e.17P"));
        // Badge 10003 loses class VIP; badge 10002's last day moves on.
        ExecSql("DELETE FROM Orvadat.Orv301Awb WHERE AWBASW = '10003' AND AWBBKL = 'VIP'");
        ExecSql("UPDATE Orvadat.Orv301Asw SET AswGbi = AswGbi + INTERVAL 1 DAY "
                "WHERE AswNum = '10002'");
        std::vector<std::string> options = {"--dry-run", "--report=report.json"};
        if (*engine != '\0') {
            options.push_back(engine);
        }
        ProgramResult result = Batch(kJobs, options, {"LC_ALL=C"});
        EXPECT_EQ(result.exitStatus, 3) << result.err;
        EXPECT_EQ(ReadBytes(Work("out/e.31P")), before31);
        EXPECT_EQ(ReadBytes(Work("out/e.17P")), before17);
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "out", "report.json"}));
        // Class A still lets badge 10003 pass where VIP did.
        const std::string summary31 =
            "    MGDNL31P: old 4 badges, new 4 badges: 0 added, 0 removed, 2 changed; access "
            "gained: 0 badges on the terminal, access lost: 0 badges on the terminal\n";
        const std::string summary17 =
            "    MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
            "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers\n";
        EXPECT_NE(result.out.find("    preluxa-batch: dry run: 'out/e.31P' would be replaced; "
                                  "left as it was\n" +
                                  summary31),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(summary17), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("    10003   lost     M35BKL  |VIP|\n"), std::string::npos)
            << result.out;
        std::string report = ReadBytes(Work("report.json"));
        EXPECT_NE(report.find("\"dry_run\": true"), std::string::npos);
        EXPECT_NE(report.find("\"diff\": \"" + summary31.substr(4, summary31.size() - 5) + "\""),
                  std::string::npos)
            << report;
    }
}

// A file the job would create has nothing to be compared with: its summary
// says it is new and counts its badges. An empty file that is there is
// compared as any other.
TEST_F(BatchDryRunTest, FileThatWouldBeCreatedIsSaidToBeNew) {
    for (const char *engine : {"", "--per-job"}) {
        SCOPED_TRACE(engine);
        std::filesystem::remove(Work("out/e.31P"));
        WriteBytes(Work("out/e.17P"), "");
        std::vector<std::string> options = {"--dry-run", "--report=report.json"};
        if (*engine != '\0') {
            options.push_back(engine);
        }
        ProgramResult result = Batch(kJobs, options, {"LC_ALL=C"});
        EXPECT_EQ(result.exitStatus, 3) << result.err;
        EXPECT_NE(result.out.find("    preluxa-batch: dry run: 'out/e.31P' would be created; not "
                                  "written\n    MGDNL31P: new file: 4 badges\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("    MGDNL17P: old 0 badges, new 7 badges: 7 added, 0 removed, "
                                  "0 changed; access gained: "),
                  std::string::npos)
            << result.out;
        EXPECT_NE(ReadBytes(Work("report.json")).find("\"diff\": \"MGDNL31P: new file: 4 badges\""),
                  std::string::npos);
        EXPECT_FALSE(FileExists(Work("out/e.31P")));
        EXPECT_EQ(ReadBytes(Work("out/e.17P")), "");
    }
}

// The exit status tells "up to date" (0), "would change" (3) and "would
// fail" (1) apart in either engine, and -q shows only the jobs whose file
// would change.
TEST_F(BatchDryRunTest, ExitStatusSaysWhetherAnythingWouldChange) {
    struct Case {
        const char *name;
        const char *sql;      // run after the real run, before the dry run
        const char *remove;   // a target removed before the dry run, or null
        int exitStatus;
        const char *shownJob; // the one job -q shows on standard output, or null
        const char *note;     // its dry-run note
    } cases[] = {
        {"up to date", nullptr, nullptr, 0, nullptr, nullptr},
        {"a target missing", nullptr, "out/e.17P", 3, "job 2 (line 2)",
         "preluxa-batch: dry run: 'out/e.17P' would be created; not written"},
        {"a badge's validity moved", "UPDATE Orvadat.Orv301Asw SET AswGbi = AswGbi + INTERVAL 1 DAY "
                                     "WHERE AswNum = '10002'",
         nullptr, 3, "job 1 (line 1)",
         "preluxa-batch: dry run: 'out/e.31P' would be replaced; left as it was"},
        {"a file the guard refuses", "DELETE FROM Orvadat.Orv301Awb WHERE AWBBKL <> 'T'", nullptr,
         1, nullptr, nullptr},
    };
    for (const char *engine : {"", "--per-job"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(engine) + ": " + c.name);
            LoadFixture(ReadSourceFile("db/demo.sql"));
            ASSERT_EQ(Batch(kJobs, {"-q"}).exitStatus, 0);
            if (c.sql != nullptr) {
                ExecSql(c.sql);
            }
            if (c.remove != nullptr) {
                std::filesystem::remove(Work(c.remove));
            }
            std::vector<std::string> options = {"-q", "--dry-run"};
            if (*engine != '\0') {
                options.push_back(engine);
            }
            ProgramResult quiet = Batch(kJobs, options, {"LC_ALL=C"});
            EXPECT_EQ(quiet.exitStatus, c.exitStatus) << quiet.err;
            if (c.exitStatus == 0) {
                EXPECT_EQ(quiet.out, "");
            } else if (c.shownJob != nullptr) {
                EXPECT_TRUE(quiet.out.starts_with(std::string("ok      ") + c.shownJob))
                    << quiet.out;
                EXPECT_NE(quiet.out.find(std::string("    ") + c.note + "\n"), std::string::npos)
                    << quiet.out;
                // One job shown, and no total line.
                EXPECT_EQ(quiet.out.find("ok      job", 1), std::string::npos) << quiet.out;
                EXPECT_EQ(quiet.out.find("total:"), std::string::npos) << quiet.out;
            }
            // Without -q every job is shown, an up-to-date one as such.
            options.erase(options.begin());
            ProgramResult full = Batch(kJobs, options, {"LC_ALL=C"});
            EXPECT_EQ(full.exitStatus, c.exitStatus) << full.err;
            if (c.exitStatus == 0) {
                EXPECT_NE(full.out.find("    preluxa-batch: dry run: 'out/e.31P' is up to date; "
                                        "left as it was\n"),
                          std::string::npos)
                    << full.out;
            }
            EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "out"}));
        }
    }
}

// A file the guards would refuse is reported as a failure, with its
// differences, and still nothing is replaced.
TEST_F(BatchDryRunTest, RefusedFileFailsTheDryRun) {
    ASSERT_EQ(Batch(kJobs, {"-q"}).exitStatus, 0);
    const std::string before = ReadBytes(Work("out/e.31P"));
    ExecSql("DELETE FROM Orvadat.Orv301Awb WHERE AWBBKL <> 'T'");
    ProgramResult result = Batch("MGDNL31P EINGANG-01 out/e.31P 1\n", {"--dry-run"}, {"LC_ALL=C"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("preluxa-batch: dry run: 'out/e.31P' left as it was: "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("MGDNL31P: old 4 badges, new 0 badges: 0 added, 4 removed"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(Work("out/e.31P")), before);
}

} // namespace
