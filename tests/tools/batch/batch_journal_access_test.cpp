// What the journal and the report say of a night's access changes: each
// badge's access items gained and lost, apart from them the readers or the
// terminal it can now pass, or can no longer pass, at all (and only those
// counted); a changed badge's fields by name, never by value; every file
// created anew counted.
#include "tools/batch/batch_fixture.h"

#include "support/test_db.h"

#include <regex>

namespace {

// The four files with access of the demo's gate.
constexpr const char *kAccessJobs = "MGDNL31P EINGANG-01 out/e.31P 1\n"
                                    "MGDNL17P EINGANG-01 out/e.17P 1\n"
                                    "MGDNL60P EINGANG-01 out/e.60P 1\n"
                                    "IDSTAMM EINGANG-01 out/e.ids 1\n";

// The gate's readers with a booking-class field in each reader file: the
// writers put every class of a badge on each active one (reader 5 is off).
const std::vector<std::string> kReaders17 = {"01", "02", "03", "04", "06"};
const std::vector<std::string> kReaders60 = {"01", "02", "03"};

typedef std::vector<std::pair<std::string, std::string>> Items; // reader or terminal, class

Items OnEach(const std::vector<std::string> &places, const std::string &bookingClass) {
    Items items;
    for (const std::string &place : places) {
        items.push_back({place, bookingClass});
    }
    return items;
}

// What one job's line must say of the badge's access one way.
struct Side {
    Items items;                     // empty: the badge is not listed
    std::vector<std::string> places; // readers, or terminals, passed or no longer
};

struct FileExpected {
    const char *function;
    Side gained;
    Side lost;
};

struct ItemCase {
    const char *name;
    std::string change; // run between the two nights
    std::string badge;
    std::vector<FileExpected> files;
    long long badgesGained; // the night's figures
    long long badgesLost;
};

// Both ways the same for the reader files and the terminal files.
std::vector<FileExpected> Files(const std::string &gainedClass, const std::string &lostClass,
                                bool passesGained, bool passesLost) {
    auto side = [](const std::string &bookingClass, const std::vector<std::string> &readers,
                   bool passes) {
        if (bookingClass.empty()) {
            return Side{};
        }
        return Side{OnEach(readers, bookingClass), passes ? readers : std::vector<std::string>{}};
    };
    const std::vector<std::string> terminal = {"EINGANG-01"};
    return {
        {"MGDNL31P", side(gainedClass, terminal, passesGained),
         side(lostClass, terminal, passesLost)},
        {"MGDNL17P", side(gainedClass, kReaders17, passesGained),
         side(lostClass, kReaders17, passesLost)},
        {"MGDNL60P", side(gainedClass, kReaders60, passesGained),
         side(lostClass, kReaders60, passesLost)},
        {"IDSTAMM", side(gainedClass, terminal, passesGained),
         side(lostClass, terminal, passesLost)},
    };
}

const std::vector<ItemCase> &ItemCases() {
    static const std::vector<ItemCase> cases = {
        {"badge 10003 loses VIP, its class A still opens every reader",
         "DELETE FROM Orv301Awb WHERE AWBASW = '10003' AND AWBBKL = 'VIP'", "10003",
         Files("", "VIP", false, false), 0, 0},
        {"badge 10002 loses B, the only class that opened the readers",
         "DELETE FROM Orv301Awb WHERE AWBASW = '10002' AND AWBBKL = 'B'", "10002",
         Files("", "B", false, true), 0, 1},
        {"badge 10004, time booking only, gets the access class B",
         "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('10004', 'B', 5)", "10004",
         Files("B", "", true, false), 1, 0},
        {"badge 10002's class B replaced by A",
         "UPDATE Orv301Awb SET AWBBKL = 'A' WHERE AWBASW = '10002' AND AWBBKL = 'B'", "10002",
         Files("A", "B", false, false), 0, 0},
    };
    return cases;
}

class BatchJournalAccessTest : public DemoBatchFixture {
  protected:
    // A first night on the demo, then `change`, then a second night with a
    // journal and a report: the second night's journal lines.
    std::vector<Json> SecondNight(const std::string &jobs, const std::string &change) {
        LoadFixture(ReadSourceFile("db/demo.sql"));
        std::filesystem::remove_all(Work("out"));
        std::filesystem::remove(Work("journal.jsonl"));
        MakeDirs(Work("out"));
        EXPECT_EQ(Batch(jobs, {"-q"}).exitStatus, 0);
        ExecSql("USE Orvadat; " + change);
        ProgramResult second =
            Batch(jobs, {"-q", "--journal=journal.jsonl", "--report=report.json"});
        EXPECT_EQ(second.exitStatus, 0) << second.err;
        return JournalLinesOf(ReadBytes(Work("journal.jsonl")));
    }

    // The job line of `function`.
    static const Json &JobOf(const std::vector<Json> &lines, const std::string &function) {
        for (const Json &line : lines) {
            if (line["type"].Text() == "job" && line["function"].Text() == function) {
                return line;
            }
        }
        throw std::runtime_error("no job line for " + function);
    }

    // The badge's entry in access_gained or access_lost as a Side: its items
    // and its readers or terminals; an empty Side when it is not listed.
    static Side SideOf(const Json &changes, const char *list, const std::string &badge) {
        const bool readers = changes["access_on"].Text() == "readers";
        for (const Json &entry : changes[list].items) {
            if (entry["badge"].Text() != badge) {
                continue;
            }
            Side side;
            for (const Json &item : entry["items"].items) {
                EXPECT_EQ(item.order,
                          (std::vector<std::string>{readers ? "reader" : "terminal", "class"}));
                side.items.push_back(
                    {item[readers ? "reader" : "terminal"].Text(), item["class"].Text()});
            }
            side.places = Texts(entry[readers ? "readers" : "terminals"]);
            EXPECT_FALSE(side.items.empty()) << "a badge listed without items";
            return side;
        }
        return {};
    }
};

TEST_F(BatchJournalAccessTest, ItemsGainedAndLostApartFromWhereTheBadgePasses) {
    for (const ItemCase &c : ItemCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Json> lines = SecondNight(kAccessJobs, c.change);
        ASSERT_EQ(OfType(lines, "job").size(), 4u);
        for (const FileExpected &file : c.files) {
            SCOPED_TRACE(file.function);
            const Json &changes = JobOf(lines, file.function)["changes"];
            const std::string function = file.function;
            const bool readerFile = function == "MGDNL17P" || function == "MGDNL60P";
            EXPECT_EQ(changes["access_on"].Text(), readerFile ? "readers" : "terminals");
            Side gained = SideOf(changes, "access_gained", c.badge);
            Side lost = SideOf(changes, "access_lost", c.badge);
            EXPECT_EQ(gained.items, file.gained.items);
            EXPECT_EQ(gained.places, file.gained.places);
            EXPECT_EQ(lost.items, file.lost.items);
            EXPECT_EQ(lost.places, file.lost.places);
        }
        const Json &night = lines.back();
        EXPECT_EQ(night["type"].Text(), "night");
        EXPECT_EQ(night["access"]["badges_gained"].Integer(), c.badgesGained);
        EXPECT_EQ(night["access"]["terminals_gained"].Integer(), c.badgesGained);
        EXPECT_EQ(night["access"]["badges_lost"].Integer(), c.badgesLost);
        EXPECT_EQ(night["access"]["terminals_lost"].Integer(), c.badgesLost);
        // The report says the same as the journal.
        Json report = JsonReader::Parse(ReadBytes(Work("report.json")));
        EXPECT_EQ(report["access"]["badges_lost"].Integer(), c.badgesLost);
        const Json &reported = report["job_results"][1]["changes"];
        EXPECT_EQ(SideOf(reported, "access_lost", c.badge).items, c.files[1].lost.items);
    }
}

// A journal or report text with the batch's process id left out: the only
// number in it that varies from run to run, and could hold any digits.
std::string WithoutProcessId(const std::string &text) {
    return std::regex_replace(text, std::regex("\"pid\": [0-9]+"), "\"pid\": 0");
}

// A new PIN, a validity extended by two years and a personnel number set
// are each named by their field, in each file that holds the field; the
// PIN's digits, old or new, stand nowhere in the journal or the report.
TEST_F(BatchJournalAccessTest, ChangedBadgesNameTheirFieldsNeverTheirValues) {
    const std::string oldPin = QueryValue("SELECT AswPin FROM Orvadat.Orv301Asw "
                                          "WHERE AswNum = '10001'");
    ASSERT_EQ(oldPin.size(), 4u);
    const std::string newPin = oldPin == "8642" ? "8643" : "8642";
    std::vector<Json> lines = SecondNight(
        kAccessJobs, "UPDATE Orv301Asw SET AswPin = '" + newPin +
                         "' WHERE AswNum = '10001';"
                         "UPDATE Orv301Asw SET AswGbi = AswGbi + INTERVAL 2 YEAR "
                         "  WHERE AswNum = '10002';"
                         "UPDATE Orv301Asw SET AswPnr = '0000000004720' WHERE AswNum = '10004';");
    ASSERT_EQ(OfType(lines, "job").size(), 4u);
    // The file holds the new PIN: a journal that copied values would show it.
    ASSERT_NE(ReadBytes(Work("out/e.ids")).find("\"" + newPin + "\""), std::string::npos);

    struct Changed {
        const char *function;
        std::vector<std::pair<std::string, std::vector<std::string>>> badges;
    };
    const std::vector<Changed> expected = {
        {"MGDNL31P", {{"10002", {"AswGbi"}}}},
        {"MGDNL17P", {}},
        {"MGDNL60P", {}},
        {"IDSTAMM", {{"10001", {"AswPin"}}, {"10002", {"AswGbi"}}, {"10004", {"AswPnr"}}}},
    };
    for (const Changed &file : expected) {
        SCOPED_TRACE(file.function);
        const Json &changes = JobOf(lines, file.function)["changes"];
        std::vector<std::pair<std::string, std::vector<std::string>>> badges;
        for (const Json &badge : changes["changed"].items) {
            EXPECT_EQ(badge.order, (std::vector<std::string>{"badge", "fields"}));
            badges.push_back({badge["badge"].Text(), Texts(badge["fields"])});
        }
        EXPECT_EQ(badges, file.badges);
        EXPECT_TRUE(changes["access_gained"].items.empty());
        EXPECT_TRUE(changes["access_lost"].items.empty());
    }
    for (const char *name : {"journal.jsonl", "report.json"}) {
        const std::string text = WithoutProcessId(ReadBytes(Work(name)));
        EXPECT_EQ(text.find(oldPin), std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find(newPin), std::string::npos) << name << "\n" << text;
    }
}

// MGDNL18P carries no access, yet a file of it created anew is one of the
// night's files created anew like any other.
TEST_F(BatchJournalAccessTest, EveryFileCreatedAnewIsCounted) {
    std::filesystem::remove_all(Work("out"));
    MakeDirs(Work("out"));
    ProgramResult first = Batch("MGDNL31P EINGANG-01 out/e.31P 1\n"
                                "MGDNL18P EINGANG-01 out/e.18P 1\n"
                                "MGDNL17P EINGANG-01 out/e.17P 1\n",
                                {"--journal=journal.jsonl"}, {"LC_ALL=C"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_TRUE(MaskVarying(first.out).ends_with(
        "access: 0 badges gained access on 0 terminals, 0 badges lost "
        "access on 0 terminals; 3 files created anew, their badges not "
        "listed\ntotal: jobs 3, ok 3, failed 0, skipped 0, T s\n"))
        << first.out;
    std::vector<Json> lines = JournalLinesOf(ReadBytes(Work("journal.jsonl")));
    const Json &display = JobOf(lines, "MGDNL18P");
    EXPECT_EQ(FinalFile(lines, display), "created");
    EXPECT_TRUE(display["changes"]["access_on"].IsNull());
    EXPECT_EQ((*OfType(lines, "night").front())["access"]["files_created"].Integer(), 3);
}

} // namespace
