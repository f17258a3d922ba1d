// What a real run changed: each job's file against the target it replaced,
// in the report and the journal; unchanged files left alone.
#include "tools/batch/batch_fixture.h"

#include "tools/batch/sha256.h"

#include "support/test_db.h"

#include <sys/file.h>

#include <random>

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
    // The nights in the order they ran; each job line names its night. A job
    // whose file replaced its target wrote its line before, and a commit
    // line after.
    std::vector<std::string> nights;
    std::map<std::string, std::vector<const Json *>> jobsOfNight;
    for (const Json &line : lines) {
        std::string night = line["night"].Text() + "/" + std::to_string(line["pid"].Integer());
        if (line["type"].Text() == "night") {
            nights.push_back(night);
        } else if (line["type"].Text() == "job") {
            jobsOfNight[night].push_back(&line);
        } else {
            EXPECT_EQ(line["type"].Text(), "commit");
        }
    }
    ASSERT_EQ(nights.size(), 3u) << text;
    std::vector<std::set<std::string>> gained(3);
    for (size_t n = 0; n < 3; ++n) {
        ASSERT_EQ(jobsOfNight[nights[n]].size(), 2u);
        for (const Json *job : jobsOfNight[nights[n]]) {
            const std::string file = FinalFile(lines, *job);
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
    const std::vector<const Json *> nightLines = OfType(lines, "night");
    EXPECT_EQ((*nightLines[0])["access"]["files_created"].Integer(), 2);
    EXPECT_EQ((*nightLines[1])["access"]["badges_gained"].Integer(), 0);
    EXPECT_EQ((*nightLines[1])["exit_status"].Integer(), 0);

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
    // Each batch: per job its line before the rename and its commit line,
    // then its night line, the last of its lines.
    ASSERT_EQ(lines.size(), 8u);
    std::map<long long, std::vector<std::string>> typesOfBatch;
    for (const Json &line : lines) {
        typesOfBatch[line["pid"].Integer()].push_back(line["type"].Text());
        if (line["type"].Text() == "job") {
            EXPECT_EQ(line["file"].Text(), "pending");
            EXPECT_EQ(FinalFile(lines, line), "created");
        }
    }
    ASSERT_EQ(typesOfBatch.size(), 2u);
    for (const auto &[pid, types] : typesOfBatch) {
        EXPECT_TRUE(types == (std::vector<std::string>{"job", "commit", "night"}) ||
                    types == (std::vector<std::string>{"job", "commit", "job", "commit", "night"}))
            << pid;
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
    const std::vector<const Json *> jobs = OfType(lines, "job");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Texts((*jobs[0])["notices"]), (std::vector<std::string>{left, replaced}));
}

// A dry run changes nothing and so appends nothing; a journal that cannot
// be opened keeps the night from running: no target is touched.
TEST_F(BatchJournalTest, DryRunAppendsNothingAndAnUnwritableJournalRunsNothing) {
    Batch(kJobs, {"-q", "--dry-run", "--journal=journal.jsonl"});
    EXPECT_FALSE(FileExists(Work("journal.jsonl")));
    ProgramResult failed =
        Batch(kJobs, {"-q", "--journal=missing/journal.jsonl", "--report=report.json"});
    EXPECT_EQ(failed.exitStatus, 2);
    EXPECT_EQ(failed.err, "preluxa-batch: cannot open the journal 'missing/journal.jsonl': No "
                          "such file or directory\npreluxa-batch: no job was run\n");
    EXPECT_FALSE(FileExists(Work("out/e.31P")));
    EXPECT_FALSE(FileExists(Work("out/e.17P")));
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    EXPECT_EQ(report["exit_status"].Integer(), 2);
}

// The batch killed (SIGKILL) right after its k-th replaced file, for random
// k, in both engines: every target whose content changed has a job line
// naming that content, written before the rename; the next night appends,
// for each such line without a commit line, whether that content reached
// the target.
TEST_F(BatchJournalTest, NightKilledAfterAReplacedFileLeavesEveryChangeInTheJournal) {
    std::string jobs;
    std::vector<std::string> targets;
    for (const char *terminal : {"EINGANG-01", "KANTINE-02", "LAGER-03"}) {
        for (const char *function : {"MGDNL17P", "MGDNL18P", "MGDNL31P", "MGDNL60P", "IDSTAMM"}) {
            targets.push_back("out/" + std::string(terminal) + "." + function);
            jobs += std::string(function) + " " + terminal + " " + targets.back() + " 1\n";
        }
    }
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    for (const char *engine : {"--threads=1", "--per-job"}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            LoadFixture(ReadSourceFile("db/demo.sql"));
            std::filesystem::remove_all(Work("out"));
            std::filesystem::remove(Work("journal.jsonl"));
            MakeDirs(Work("out"));
            const std::vector<std::string> options = {"-q", "--journal=journal.jsonl", engine};
            ASSERT_EQ(Batch(jobs, options).exitStatus, 0);
            // Every badge valid a year longer: most files change.
            ExecSql("UPDATE Orvadat.Orv301Asw SET AswGbi = COALESCE(AswGbi, CURDATE()) + "
                    "INTERVAL 400 DAY");
            std::map<std::string, ino_t> before;
            for (const std::string &target : targets) {
                struct stat info;
                ASSERT_EQ(stat(Work(target).c_str(), &info), 0);
                before[target] = info.st_ino;
            }
            const int k = std::uniform_int_distribution<int>(1, 10)(random);
            SCOPED_TRACE(std::string(engine) + ", killed after replaced file " +
                         std::to_string(k));
            auto batch = StartBatch("jobs.txt", jobs, options, "killed");
            int replaced = 0;
            for (int wait = 0; wait < 30000 && replaced < k && !ProcessGone(batch->pid());
                 ++wait) {
                replaced = 0;
                for (const std::string &target : targets) {
                    struct stat info;
                    replaced += stat(Work(target).c_str(), &info) == 0 &&
                                info.st_ino != before[target];
                }
            }
            kill(batch->pid(), SIGKILL);
            batch->Wait(30);

            // What the killed night's lines say each job's file was to be.
            std::vector<Json> lines = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
            std::map<std::string, std::set<std::string>> named; // target path: contents
            std::vector<const Json *> uncommitted;
            for (const Json *job : OfType(lines, "job")) {
                if ((*job)["file"].Text() == "pending") {
                    named[(*job)["target_path"].Text()].insert((*job)["sha256"].Text());
                    if (FinalFile(lines, *job) == "pending, not committed") {
                        uncommitted.push_back(job);
                    }
                }
            }
            std::map<std::string, std::string> contentAfter;
            for (const std::string &target : targets) {
                struct stat info;
                ASSERT_EQ(stat(Work(target).c_str(), &info), 0);
                std::string content;
                ASSERT_TRUE(Sha256OfFile(Work(target), &content));
                contentAfter[std::filesystem::canonical(Work(target)).string()] = content;
                if (info.st_ino != before[target]) {
                    EXPECT_EQ(named[std::filesystem::canonical(Work(target)).string()].count(
                                  content),
                              1u)
                        << target << " changed without its line";
                }
            }

            // The next night says what became of the uncommitted ones.
            ASSERT_EQ(Batch(jobs, options).exitStatus, 0);
            std::vector<Json> next = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
            const std::vector<const Json *> recovered = OfType(next, "recovered");
            ASSERT_EQ(recovered.size(), uncommitted.size());
            for (size_t i = 0; i < recovered.size(); ++i) {
                const Json &line = *recovered[i];
                EXPECT_EQ(line["job"].Integer(), (*uncommitted[i])["job"].Integer());
                EXPECT_EQ(line["pid"].Integer(), (*uncommitted[i])["pid"].Integer());
                const std::string path = line["target_path"].Text();
                EXPECT_EQ(line["arrived"].boolean,
                          contentAfter[path] == (*uncommitted[i])["sha256"].Text())
                    << path;
            }
        }
    }
}

// Badges the generator refused are people the files let through no door:
// counted and named at the top of the report and in the night's line, and
// said in one line even with -q, while the exit status stays 0.
TEST_F(BatchJournalTest, RefusedBadgesAreCountedAndSaidEvenWhenQuiet) {
    std::string standIn = StandIn(
        "printf 'Ausweis 12345678901234 nicht in Datei gestellt: AswNum zu lang (14 Zeichen, "
        "hoechstens 13)\\nAusweis 10001: Buchungsklasse K1 nicht in Datei gestellt: M35BKL zu "
        "lang (4 Zeichen, hoechstens 3)\\n'\n"
        "[ \"$2\" = T2 ] && printf 'Ausweis B<U+0141>1 nicht in Datei gestellt: AswNum mit "
        "Zeichen U+0141 ohne Windows-1252-Form\\n'\n"
        "printf 'Ausweise gesamt: 3 davon in Datei gestellt: 1\\n'\n"
        "printf '\"1\"\\r\\n' > \"$3\"");
    ProgramResult result =
        Batch("IDSTAMM T1 t1.dnl 1\nIDSTAMM T2 t2.dnl 1\n",
              {"-q", "--report=report.json", "--journal=journal.jsonl", "--preluxa=" + standIn},
              {"LC_ALL=C"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "preluxa-batch: 2 badges refused by the generator, left out of their "
                          "files: 12345678901234, B<U+0141>1\n");
    Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
    EXPECT_EQ(report["refused"]["badges"].Integer(), 2);
    EXPECT_EQ(Texts(report["refused"]["first"]),
              (std::vector<std::string>{"12345678901234", "B<U+0141>1"}));
    std::vector<Json> lines = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
    const Json &night = *OfType(lines, "night").front();
    EXPECT_EQ(night["refused"]["badges"].Integer(), 2);
}

} // namespace
