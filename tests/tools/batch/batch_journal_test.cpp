// What a real run changed: each job's file against the target it replaced,
// in the report and the journal; unchanged files left alone.
#include "tools/batch/batch_fixture.h"

#include "support/test_db.h"

#include <sys/file.h>

namespace {

class BatchJournalTest : public DemoBatchFixture {
  protected:
    // Badge 10003's access in booking class VIP, which the tests take away
    // and give back.
    static constexpr const char *kDropVip =
        "DELETE FROM Orvadat.Orv301Awb WHERE AWBASW = '10003' AND AWBBKL = 'VIP'";
    static constexpr const char *kGiveVip =
        "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('10003', 'VIP', 9)";
};

// A file the same byte for byte keeps its inode and time, so a terminal
// manager that sends files by their time sends only what changed; a new
// target is created, a changed one replaced. Both engines.
TEST_F(BatchJournalTest, UnchangedFileIsLeftAloneAndTheReportSaysWhatBecameOfEach) {
    for (const char *engine : {"", "--per-job"}) {
        SCOPED_TRACE(engine);
        LoadFixture(ReadSourceFile("db/demo.sql"));
        std::filesystem::remove_all(Work("out"));
        MakeDirs(Work("out"));
        std::vector<std::string> options = {"-q", "--report=report.json"};
        if (*engine != '\0') {
            options.push_back(engine);
        }
        auto files = [&](const char *night) {
            SCOPED_TRACE(night);
            ProgramResult result = Batch(kJobs, options);
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
            return std::vector<std::string>{report["job_results"][0]["file"].Text(),
                                            report["job_results"][1]["file"].Text()};
        };
        EXPECT_EQ(files("first"), (std::vector<std::string>{"created", "created"}));

        // An hour back, so a file written anew would show a later time.
        struct stat before[2];
        const std::string targets[2] = {Work("out/e.31P"), Work("out/e.17P")};
        for (int i = 0; i < 2; ++i) {
            struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, targets[i].c_str(), times, 0), 0);
            ASSERT_EQ(stat(targets[i].c_str(), &before[i]), 0);
        }
        EXPECT_EQ(files("same"), (std::vector<std::string>{"unchanged", "unchanged"}));
        for (int i = 0; i < 2; ++i) {
            struct stat after;
            ASSERT_EQ(stat(targets[i].c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before[i].st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        }
        Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
        EXPECT_TRUE(report["job_results"][0]["changes"]["added"].items.empty());
        EXPECT_TRUE(report["job_results"][0]["changes"]["access_gained"].items.empty());

        ExecSql(kDropVip);
        EXPECT_EQ(files("changed"), (std::vector<std::string>{"replaced", "replaced"}));
        struct stat after;
        ASSERT_EQ(stat(targets[0].c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before[0].st_ino);
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"jobs.txt", "out", "report.json"}));
    }
}

// Each job's badges added, removed and changed, and whose access items on
// which readers (MGDNL17P) or on the terminal (MGDNL31P) came or went; the
// night's access summary on standard output. Class VIP given back to badge
// 10003 is an item gained, not access gained: its class A opens the same
// readers, and the terminal.
TEST_F(BatchJournalTest, ReportNamesTheBadgesWhoseAccessChanged) {
    ExecSql(kDropVip);
    ASSERT_EQ(Batch(kJobs, {"-q"}).exitStatus, 0);
    ExecSql(kGiveVip);
    ExecSql("UPDATE Orvadat.Orv301Asw SET AswGbi = AswGbi + INTERVAL 1 DAY "
            "WHERE AswNum = '10002'");
    ProgramResult result = Batch(kJobs, {"--report=report.json"}, {"LC_ALL=C"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(MaskVarying(result.out)
                    .ends_with("access: 0 badges gained access on 0 terminals, 0 badges lost "
                               "access on 0 terminals\n"
                               "total: jobs 2, ok 2, failed 0, skipped 0, T s\n"))
        << result.out;

    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    const Json &classes = report["job_results"][0]["changes"];
    EXPECT_TRUE(classes["compared"].boolean);
    EXPECT_EQ(classes["access_on"].Text(), "terminals");
    EXPECT_TRUE(classes["added"].items.empty());
    EXPECT_TRUE(classes["removed"].items.empty());
    ASSERT_EQ(classes["changed"].items.size(), 2u);
    EXPECT_EQ(classes["changed"][0]["badge"].Text(), "10002");
    EXPECT_EQ(Texts(classes["changed"][0]["fields"]), (std::vector<std::string>{"AswGbi"}));
    EXPECT_EQ(classes["changed"][1]["badge"].Text(), "10003");
    EXPECT_EQ(Texts(classes["changed"][1]["fields"]), (std::vector<std::string>{"M35BKL"}));
    ASSERT_EQ(classes["access_gained"].items.size(), 1u);
    const Json &vip = classes["access_gained"][0];
    EXPECT_EQ(vip["badge"].Text(), "10003");
    ASSERT_EQ(vip["items"].items.size(), 1u);
    EXPECT_EQ(vip["items"][0]["terminal"].Text(), "EINGANG-01");
    EXPECT_EQ(vip["items"][0]["class"].Text(), "VIP");
    EXPECT_TRUE(vip["terminals"].items.empty());
    EXPECT_TRUE(classes["access_lost"].items.empty());

    const Json &readers = report["job_results"][1]["changes"];
    EXPECT_EQ(readers["access_on"].Text(), "readers");
    ASSERT_EQ(readers["access_gained"].items.size(), 1u);
    EXPECT_EQ(readers["access_gained"][0]["badge"].Text(), "10003");
    EXPECT_FALSE(readers["access_gained"][0]["items"].items.empty());
    for (const Json &item : readers["access_gained"][0]["items"].items) {
        EXPECT_EQ(item["class"].Text(), "VIP");
    }
    EXPECT_TRUE(readers["access_gained"][0]["readers"].items.empty());
    EXPECT_EQ(readers["summary"].Text().substr(0, 9), "MGDNL17P:");

    EXPECT_EQ(report["access"]["badges_gained"].Integer(), 0);
    EXPECT_EQ(report["access"]["terminals_gained"].Integer(), 0);
    EXPECT_EQ(report["access"]["badges_lost"].Integer(), 0);
    EXPECT_EQ(report["access"]["terminals_lost"].Integer(), 0);
}

// Three nights on a changing installation, read back from the journal: the
// badge that gained an access item on the second night is found there (not
// counted as gaining access: its class A opens what VIP opens), and no PIN
// is anywhere in it.
TEST_F(BatchJournalTest, JournalOfThreeNightsShowsWhoGainedAccessWhen) {
    ExecSql(kDropVip);
    const std::vector<std::string> options = {"-q", "--journal=log/journal.jsonl"};
    MakeDirs(Work("log"));
    ASSERT_EQ(Batch(kJobs, options).exitStatus, 0);
    ExecSql(kGiveVip);
    ASSERT_EQ(Batch(kJobs, options).exitStatus, 0);
    ExecSql("UPDATE Orvadat.Orv301Asw SET AswGbi = AswGbi + INTERVAL 1 DAY "
            "WHERE AswNum = '10002'");
    ProgramResult third = Batch(kJobs, options);
    ASSERT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.out, "");

    const std::string text = ReadBytes(Work("log/journal.jsonl"));
    std::vector<Json> lines = JournalLinesOf(text);
    ASSERT_EQ(lines.size(), 9u) << text;
    // The nights in the order they ran; each job line names its night.
    std::vector<std::string> nights;
    std::map<std::string, std::vector<const Json *>> jobsOfNight;
    for (const Json &line : lines) {
        std::string night = line["night"].Text() + "/" + std::to_string(line["pid"].Integer());
        if (line["type"].Text() == "night") {
            nights.push_back(night);
        } else {
            EXPECT_EQ(line["type"].Text(), "job");
            jobsOfNight[night].push_back(&line);
        }
    }
    ASSERT_EQ(nights.size(), 3u);
    std::vector<std::set<std::string>> gained(3);
    for (size_t n = 0; n < 3; ++n) {
        ASSERT_EQ(jobsOfNight[nights[n]].size(), 2u);
        for (const Json *job : jobsOfNight[nights[n]]) {
            const std::string &file = (*job)["file"].Text();
            EXPECT_TRUE(n == 0 ? file == "created" : file == "replaced" || file == "unchanged")
                << file;
            // A file created where there was none lists no badge.
            EXPECT_EQ((*job)["changes"]["itemised"].boolean, n != 0);
            for (const Json &badge : (*job)["changes"]["access_gained"].items) {
                gained[n].insert(badge["badge"].Text());
            }
        }
    }
    EXPECT_EQ(gained[1], (std::set<std::string>{"10003"}));
    EXPECT_TRUE(gained[2].empty());
    EXPECT_TRUE(gained[0].empty()); // every badge of a new file gains access: none listed
    EXPECT_EQ(lines[2]["access"]["files_created"].Integer(), 2);
    EXPECT_EQ(lines[5]["access"]["badges_gained"].Integer(), 0);
    EXPECT_EQ(lines[5]["exit_status"].Integer(), 0);

    for (const std::string &pin :
         {QueryValue("SELECT GROUP_CONCAT(AswPin) FROM Orvadat.Orv301Asw WHERE AswPin <> ''")}) {
        std::stringstream list(pin);
        std::string one;
        while (std::getline(list, one, ',')) {
            EXPECT_EQ(text.find(one), std::string::npos) << one;
        }
    }
}

// Lines of two batches appended at once stay whole, each batch's lines
// together, and a journal a rotation renamed away gets no more lines.
TEST_F(BatchJournalTest, JournalIsAppendedUnderItsLockAndFollowsARotation) {
    std::string standIn =
        StandIn("printf 'Ausweise gesamt: 1 davon in Datei gestellt: 1\\n'\n"
                "printf '\"1\"\\r\\n' > \"$3\"");
    WriteBytes(Work("journal.jsonl"), "");
    // Held by the test: both batches wait for it at their end.
    // Close-on-exec: a batch that inherited it would hold the lock itself.
    int held = open(Work("journal.jsonl").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<std::string> options = {"-q", "--journal=journal.jsonl", "--preluxa=" + standIn};
    auto one = StartBatch("one.txt", "IDSTAMM T1 one.dnl 1\nIDSTAMM T2 two.dnl 1\n", options,
                          "one");
    auto two = StartBatch("two.txt", "IDSTAMM T3 three.dnl 1\n", options, "two");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Rotated while they wait: their lines belong in the new journal.
    std::filesystem::rename(Work("journal.jsonl"), Work("journal.jsonl.1"));
    close(held);
    EXPECT_EQ(one->Wait(30).exitStatus, 0);
    EXPECT_EQ(two->Wait(30).exitStatus, 0);
    EXPECT_EQ(ReadBytes(Work("journal.jsonl.1")), "");
    std::vector<Json> lines = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
    ASSERT_EQ(lines.size(), 5u);
    // One batch's lines, then the other's: its jobs, then its night.
    std::vector<std::string> types;
    for (const Json &line : lines) {
        types.push_back(line["type"].Text());
    }
    const std::vector<std::string> oneFirst = {"job", "job", "night", "job", "night"};
    const std::vector<std::string> twoFirst = {"job", "night", "job", "job", "night"};
    EXPECT_TRUE(types == oneFirst || types == twoFirst);
    EXPECT_EQ(lines[0]["pid"].Integer(), lines[types == oneFirst ? 2 : 1]["pid"].Integer());
    for (const Json &line : lines) {
        if (line["type"].Text() == "job") {
            EXPECT_EQ(line["file"].Text(), "created");
        }
    }
}

// The generator's lines about a badge it left out or a character it
// replaced reach the report and the journal also when the job succeeded.
TEST_F(BatchJournalTest, GeneratorNoticesOfAJobThatSucceededAreKept) {
    const std::string left = "Ausweis 10001 nicht in Datei gestellt: AswSal zu lang (9 Zeichen, "
                             "hoechstens 5)";
    const std::string replaced =
        "Ausweis 10002: AswSal mit Zeichen U+0141 ohne Windows-1252-Form, als ? geschrieben";
    std::string standIn = StandIn("printf '" + left + "\\nSonst etwas\\n" + replaced +
                                  "\\nAusweise gesamt: 3 davon in Datei gestellt: 1\\n'\n"
                                  "printf '\"1\"\\r\\n' > \"$3\"");
    ProgramResult result =
        Batch("IDSTAMM T1 t1.dnl 1\n",
              {"-q", "--report=report.json", "--journal=journal.jsonl", "--preluxa=" + standIn});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    const Json &job = report["job_results"][0];
    EXPECT_EQ(Texts(job["notices"]), (std::vector<std::string>{left, replaced}));
    EXPECT_EQ(job["rows_read"].Integer(), 3);
    EXPECT_EQ(job["badges_written"].Integer(), 1);
    std::vector<Json> lines = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Texts(lines[0]["notices"]), (std::vector<std::string>{left, replaced}));
}

// A dry run changes nothing and so appends nothing; a journal that cannot
// be written fails the run after its jobs.
TEST_F(BatchJournalTest, DryRunAppendsNothingAndAnUnwritableJournalFails) {
    Batch(kJobs, {"-q", "--dry-run", "--journal=journal.jsonl"});
    EXPECT_FALSE(FileExists(Work("journal.jsonl")));
    ProgramResult failed = Batch(kJobs, {"-q", "--journal=missing/journal.jsonl"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.err.find("preluxa-batch: cannot open the journal 'missing/journal.jsonl': "),
              std::string::npos)
        << failed.err;
    EXPECT_TRUE(FileExists(Work("out/e.31P")));
}

} // namespace
