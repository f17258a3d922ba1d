// Access compared item by item: the booking classes a badge gained or lost
// on each reader (MGDNL17P, MGDNL60P) or on the terminal (MGDNL31P,
// IDSTAMM), and apart from them the readers, or the terminal, it can now
// pass or can no longer pass at all. Hand-made files of one badge that
// changes beside one that does not.
#include "tools/view/view_diff.h"

#include "shared/file_layouts.h"
#include "support/capture.h"
#include "tools/view/diff_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<AccessEntry> Items;
typedef std::vector<std::string> Readers;
// One record's booking classes, by reader field number.
typedef std::map<int, std::string> ClassesOnReaders;

const char kSummaryWithoutChange[] =
    "access gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers";

// Badge 4711's records before and after, and what the comparison must say
// of its access.
struct ReaderCase {
    const char *name;
    std::vector<ClassesOnReaders> before;
    std::vector<ClassesOnReaders> after;
    Items gained;
    Items lost;
    Readers readersGained;
    Readers readersLost;
    std::string summary; // the summary line from "access gained"
};

const std::vector<ReaderCase> kReaderCases = {
    {"class lost while another class still opens the readers",
     {{{1, "ZK1"}, {2, "ZK1"}}, {{1, "ZK2"}, {2, "ZK2"}}},
     {{{1, "ZK1"}, {2, "ZK1"}}},
     {},
     {{"01", "ZK2"}, {"02", "ZK2"}},
     {},
     {},
     kSummaryWithoutChange},
    {"class lost on the only reader it opened",
     {{{1, "ZK1"}}, {{2, "ZK2"}}},
     {{{1, "ZK1"}}},
     {},
     {{"02", "ZK2"}},
     {},
     {"02"},
     "access gained: 0 badges on 0 readers, access lost: 1 badge on 1 reader"},
    {"reader gained through a new class",
     {{{1, "ZK1"}}},
     {{{1, "ZK1"}}, {{3, "ZK3"}}},
     {{"03", "ZK3"}},
     {},
     {"03"},
     {},
     "access gained: 1 badge on 1 reader, access lost: 0 badges on 0 readers"},
    {"class gained on a reader another class opens",
     {{{1, "ZK1"}, {2, "ZK1"}}},
     {{{1, "ZK1"}, {2, "ZK1"}}, {{2, "ZK2"}}},
     {{"02", "ZK2"}},
     {},
     {},
     {},
     kSummaryWithoutChange},
    {"class replaced by another on the same reader",
     {{{1, "ZK1"}}},
     {{{1, "ZK3"}}},
     {{"01", "ZK3"}},
     {{"01", "ZK1"}},
     {},
     {},
     kSummaryWithoutChange},
    {"class moved from one reader to another, a third kept",
     {{{1, "ZK1"}, {2, "ZK1"}}},
     {{{1, "ZK1"}, {3, "ZK1"}}},
     {{"03", "ZK1"}},
     {{"02", "ZK1"}},
     {"03"},
     {"02"},
     "access gained: 1 badge on 1 reader, access lost: 1 badge on 1 reader"},
};

const BadgeDiff *FindBadge(const DownloadDiff &diff, const std::string &badge) {
    for (const BadgeDiff &found : diff.badges) {
        if (found.badge == badge) {
            return &found;
        }
    }
    return nullptr;
}

std::string AccessPart(const std::string &summary) {
    size_t at = summary.find("access gained");
    return at == std::string::npos ? summary : summary.substr(at);
}

// Compares two whole files of the type in which only badge 4711 differs;
// its difference, or null when the files are not so.
const BadgeDiff *CompareForBadge4711(const char *typeName, const std::string &before,
                                     const std::string &after, DownloadDiff *diff) {
    const FileType &type = *FindFileType(typeName);
    EXPECT_EQ(WholeFileProblem(type, before), "");
    EXPECT_EQ(WholeFileProblem(type, after), "");
    *diff = CompareDownloads(type, before, after);
    EXPECT_EQ(diff->badges.size(), 1u);
    return diff->badges.size() == 1 ? FindBadge(*diff, "4711") : nullptr;
}

TEST(ViewDiffAccessItems, ReaderFilesNameItemsAndTheReadersPassedOrNoLonger) {
    const std::string day = LocalDate("%Y%m%d");
    const std::pair<const char *, size_t> types[] = {{"MGDNL17P", Mgdnl17p::kLength},
                                                     {"MGDNL60P", Mgdnl60p::kLength}};
    for (const auto &[typeName, length] : types) {
        for (const ReaderCase &c : kReaderCases) {
            SCOPED_TRACE(std::string(typeName) + ": " + c.name);
            // Badge 4712 opens reader 01 with ZK1 in both files.
            const std::string other = ReaderRecord(length, "4712", day, {{1, "ZK1"}});
            std::string before = other;
            std::string after = other;
            for (const ClassesOnReaders &record : c.before) {
                before += ReaderRecord(length, "4711", day, record);
            }
            for (const ClassesOnReaders &record : c.after) {
                after += ReaderRecord(length, "4711", day, record);
            }
            DownloadDiff diff;
            const BadgeDiff *badge = CompareForBadge4711(typeName, before, after, &diff);
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(badge->accessGained.items, c.gained);
            EXPECT_EQ(badge->accessLost.items, c.lost);
            EXPECT_EQ(badge->accessGained.readers, c.readersGained);
            EXPECT_EQ(badge->accessLost.readers, c.readersLost);
            EXPECT_EQ(AccessPart(DiffSummary(diff)), c.summary);
        }
    }
}

// A badge's booking classes with access and, for IDSTAMM, the class of its
// line without access when it has none.
struct TerminalCase {
    const char *name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    Items gained;
    Items lost;
    bool terminalGained;
    bool terminalLost;
    std::string summary;
};

const std::vector<TerminalCase> kTerminalCases = {
    {"one of two items lost",
     {"A", "B"},
     {"A"},
     {},
     {{"", "B"}},
     false,
     false,
     "access gained: 0 badges on the terminal, access lost: 0 badges on the terminal"},
    {"the last item lost",
     {"B"},
     {},
     {},
     {{"", "B"}},
     false,
     true,
     "access gained: 0 badges on the terminal, access lost: 1 badge on the terminal"},
    {"the first item gained",
     {},
     {"B"},
     {{"", "B"}},
     {},
     true,
     false,
     "access gained: 1 badge on the terminal, access lost: 0 badges on the terminal"},
    {"class replaced by another",
     {"A"},
     {"B"},
     {{"", "B"}},
     {{"", "A"}},
     false,
     false,
     "access gained: 0 badges on the terminal, access lost: 0 badges on the terminal"},
};

// The badge's records: one per class in MGDNL31P (none without access); in
// IDSTAMM one line per class with access, or one without access that
// carries the badge's own class T.
std::string TerminalRecords(const std::string &type, const std::string &badge,
                            const std::vector<std::string> &classes, const std::string &day) {
    std::string records;
    for (const std::string &bookingClass : classes) {
        records += type == "IDSTAMM" ? MasterLine(badge, "", day, "1", bookingClass, "1")
                                     : AccessRecord(badge, day, bookingClass, "Ost");
    }
    if (classes.empty() && type == "IDSTAMM") {
        records = MasterLine(badge, "", day, "1", "T", "0");
    }
    return records;
}

TEST(ViewDiffAccessItems, TerminalFilesLoseTheTerminalOnlyWithTheLastItem) {
    const std::string day = LocalDate("%Y%m%d");
    for (const char *typeName : {"MGDNL31P", "IDSTAMM"}) {
        for (const TerminalCase &c : kTerminalCases) {
            SCOPED_TRACE(std::string(typeName) + ": " + c.name);
            const std::string other = TerminalRecords(typeName, "4712", {"A"}, day);
            const std::string before = other + TerminalRecords(typeName, "4711", c.before, day);
            const std::string after = other + TerminalRecords(typeName, "4711", c.after, day);
            DownloadDiff diff;
            const BadgeDiff *badge = CompareForBadge4711(typeName, before, after, &diff);
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(badge->accessGained.items, c.gained);
            EXPECT_EQ(badge->accessLost.items, c.lost);
            EXPECT_EQ(badge->accessGained.terminal, c.terminalGained);
            EXPECT_EQ(badge->accessLost.terminal, c.terminalLost);
            EXPECT_TRUE(badge->accessGained.readers.empty());
            EXPECT_TRUE(badge->accessLost.readers.empty());
            EXPECT_EQ(AccessPart(DiffSummary(diff)), c.summary);
        }
    }
}

std::string JsonDiff(const FileType &type, const std::string &before, const std::string &after) {
    DiffOptions options;
    options.format = OUTPUT_JSON;
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    EXPECT_EQ(PrintContentDiff("old", before, "new", after, type, options, out, err), 1);
    EXPECT_EQ(ReadWholeStream(err), "");
    std::string json = ReadWholeStream(out);
    std::fclose(out);
    std::fclose(err);
    return json;
}

// --json gives each badge its items gained and lost and where it can now, or
// can no longer, pass; the totals count badges (and readers) that pass.
TEST(ViewDiffAccessItems, JsonListsEachBadgesItems) {
    const std::string day = LocalDate("%Y%m%d");
    const size_t length = Mgdnl17p::kLength;
    const std::string readers =
        JsonDiff(*FindFileType("MGDNL17P"),
                 ReaderRecord(length, "4711", day, {{1, "ZK1"}, {2, "ZK1"}}) +
                     ReaderRecord(length, "4711", day, {{1, "ZK2"}, {2, "ZK2"}}),
                 ReaderRecord(length, "4711", day, {{1, "ZK1"}, {3, "ZK1"}}));
    EXPECT_NE(readers.find("\"accessGained\": {\"badges\": 1, \"readers\": 1}, \"accessLost\": "
                           "{\"badges\": 1, \"readers\": 1}"),
              std::string::npos)
        << readers;
    EXPECT_NE(readers.find("\"accessGained\": {\"items\": [{\"reader\": \"03\", \"class\": "
                           "\"ZK1\"}], \"readers\": [\"03\"]}, \"accessLost\": {\"items\": "
                           "[{\"reader\": \"01\", \"class\": \"ZK2\"}, {\"reader\": \"02\", "
                           "\"class\": \"ZK1\"}, {\"reader\": \"02\", \"class\": \"ZK2\"}], "
                           "\"readers\": [\"02\"]}"),
              std::string::npos)
        << readers;

    const std::string terminal =
        JsonDiff(*FindFileType("IDSTAMM"), MasterLine("4711", "", day, "1", "B", "1"),
                 MasterLine("4711", "", day, "1", "T", "0"));
    EXPECT_NE(terminal.find("\"accessGained\": {\"badges\": 0}, \"accessLost\": {\"badges\": 1}"),
              std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find("\"accessGained\": {\"items\": [], \"terminal\": false}, "
                            "\"accessLost\": {\"items\": [{\"class\": \"B\"}], \"terminal\": "
                            "true}"),
              std::string::npos)
        << terminal;
}

} // namespace
