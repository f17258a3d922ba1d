// preluxa-explain's MGDNL18P display: which definitions of the terminal's
// and the badge's display set the generator takes, what each slot shows and
// why a slot is blank, in lines and as JSON; the slots as the generator's
// own file has them.
#include "tools/batch/batch_fixture.h"
#include "tools/explain/explain.h"
#include "tools/explain/explain_fixture.h"
#include "tools/view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Beyond the explain installation:
//   - the canteen's set KAN gets licence 2 and client 1 by ADMIN, which are
//     not the canteen terminal's licence 1 and client 2 (the demo's own set
//     fits the terminal)
//   - the VIP set (badge 10003, language 2) gets a definition without value
//     code, one with a code that names no value, a deleted one and one
//     numbered 9
const char kDisplayRows[] =
    "UPDATE Orvadat.Orv119Msd SET MsdLiz = 2, MsdMnd = 1, MSDERF = 'ADMIN' WHERE MsdSal = 'KAN';"
    "INSERT INTO Orvadat.Orv119Msd (MsdSal, MsdLfd, MsdSpl, MsdTxt, MsdAnz, MsdWrt, MsdMnd,"
    " MsdLiz, MSDERF, MsdSta) VALUES"
    " ('VIP', 4, NULL, 'Ohne Code', 1, 3, NULL, NULL, 'ADMIN', NULL),"
    " ('VIP', 5, 2, 'Unbekannt', 1, 7, NULL, NULL, 'ADMIN', NULL),"
    " ('VIP', 6, NULL, 'Geloescht', 1, 1, NULL, NULL, 'ADMIN', 8),"
    " ('VIP', 9, NULL, 'Neun', 1, 1, NULL, NULL, 'ADMIN', NULL);"
    "INSERT INTO Orvadat.Orv102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxT50, FTXT10) VALUES"
    " (220002, 7, 2, NULL, '#W99');";

// Sorts the trail's lines so that two trails can be compared as sets of lines; the
// working-directory test needs this because rows of equal priority may come back in either order.
std::vector<std::string> SortedTextLines(const std::string &text) {
    std::vector<std::string> lines = TextLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Matches whole lines only. An expected line that appears only as part of a longer line does not
// count as found.
bool HasLine(const std::string &text, const std::string &line) {
    std::vector<std::string> lines = TextLines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line of slot n, from the text after the slot's 20 columns on.
std::string SlotStory(const std::string &trail, int n) {
    // Prefix of the slot's line: for n = 3 it is "  slot 3 |", which is 10 characters, so the
    // slot's own 20 columns are characters 10 to 29.
    const std::string start = "  slot " + std::to_string(n) + " |";
    for (const std::string &line : TextLines(trail)) {
        // The line must be longer than prefix plus 20 columns, so there is a story after the
        // columns. The story starts with the "|" that closes the columns, as the expected strings
        // do.
        if (line.starts_with(start) && line.size() > start.size() + 20) {
            return line.substr(start.size() + 20);
        }
    }
    // A readable placeholder rather than an empty string, so a missing slot line fails the
    // comparison with a clear message.
    return "(no line for slot " + std::to_string(n) + ")";
}

// Loads the database once for the whole suite; each test then gets its own installation with a
// fresh test login.
class ExplainDisplayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The order of the SQL matters. kDisplayRows updates the demo's KAN rows and adds to its
        // VIP set, so it must run after db/demo.sql and the explain extras.
        LoadFixture(ReadSourceFile("db/demo.sql") + kExplainExtraRows + kDisplayRows);
    }
    void SetUp() override {
        // Written before every test, since each test runs the programs against this installation.
        installation_.WriteTestLogin();
    }
    Installation installation_;
};

// One scenario: a terminal and badge pair, the exact stories of chosen slots, and lines that must
// appear somewhere in the trail.
struct SlotCase {
    std::string what;
    std::string terminal;
    std::string badge;
    std::map<int, std::string> slots; // slot number: what follows its 20 columns
    std::vector<std::string> lines;   // each must be a whole line of the trail
};

TEST_F(ExplainDisplayTest, EachSlotSaysWhereItsLabelAndValueComeFromOrWhyItIsBlank) {
    // The reason shared by both KAN definitions: the canteen set was moved to licence 2, client 1
    // and creator ADMIN by kDisplayRows.
    const std::string canteenOwner =
        "its licence 2 and client 1 are not the terminal's licence 1 and client 2, and its "
        "creator ADMIN is not KORVALD";
    // The canteen terminal's model shows four slots, so slots 5 and 8 are checked to be blanked
    // for that reason alone.
    const std::string fourSlots = "|: blanked: model 7598-002 shows slots 1 to 4 only";
    // Suffix for badge 20002, which has no time-account row, so every balance or free-text value
    // is missing.
    const std::string noAccounts = ", and the badge has no time-account row (O2002TSW)";
    const std::vector<SlotCase> cases = {
        {"the canteen terminal, whose set is another licence's and client's",
         "KANTINE-02",
         "20001",
         {{1, "|: blank: definition 1 of the terminal's display set KAN in language 1 is not "
              "taken: " +
                  canteenOwner},
          {2, "|: blank: definition 2 of the terminal's display set KAN in language 1 is not "
              "taken: " +
                  canteenOwner},
          {3, "|: blank: the terminal's display set KAN in language 1 has no definition 3"},
          {4, "|: blank: the terminal's display set KAN in language 1 has no definition 4"},
          {5, fourSlots},
          {8, fourSlots}},
         {"  display: model 7598-002, slots 1 to 4 shown, the terminal's display set for every "
          "badge",
          "    definition 2: label choice 2 \"Saldo\", own text \"Guthaben\", value choice 9 "
          "\"#W9\", MsdSpl NULL, licence 2, client 1, creator ADMIN, status NULL: not taken: " +
              canteenOwner,
          "  the badge's own display set: none (AswSal)"}},
        {"the gate with the standard set and a badge with time accounts",
         "EINGANG-01",
         "10001",
         {{1, "|: label \"Datum\" (label choice 1 of list 220001); value #W1, today's date, "
              "reaching into the label's last column"},
          {2, "|: label \"Saldo\" (label choice 2 of list 220001); value #W2, balance TswW02 "
              "\" 12.50 \""},
          {3, "|: label \"Gleitzeit\" (its own text, MsdTxt); value #W9, balance TswW09 "
              "\"  20.0+\""},
          {4, "|: label \"Info\" (label choice 4 of list 220001); value #W21, free text TswF01 "
              "\"Urlaub 2026: 12 Tage\": covers the whole slot, its label included"},
          {5, "|: label \"Vormonat\" (label choice 5 of list 220001), shifted one column to the "
              "right (MsdSpl 2); value #W3, balance TswW03 \"  3.25-\""},
          {8, "|: label \"Espa\xF1"
              "a\" (label choice 8 of list 220001); value #W10, balance TswW10 \"  2.00+\""}},
         {"  slot 4 |Urlaub 2026: 12 Tage|: label \"Info\" (label choice 4 of list 220001); value "
          "#W21, free text TswF01 \"Urlaub 2026: 12 Tage\": covers the whole slot, its label "
          "included",
          "  slot 5 | Vormonat      3.25-|: label \"Vormonat\" (label choice 5 of list 220001), "
          "shifted one column to the right (MsdSpl 2); value #W3, balance TswW03 \"  3.25-\"",
          "    definition 4: label choice 4 \"Info\", own text NULL, value choice 21 \"#W21\", "
          "MsdSpl 1, licence 1, client 1, creator ADMIN, status NULL: taken for slot 4"}},
        {"the gate and a badge without time accounts",
         "EINGANG-01",
         "20002",
         {{2, "|: label \"Saldo\" (label choice 2 of list 220001); no value: #W2 names balance "
              "TswW02" +
                  noAccounts},
          {4, "|: label \"Info\" (label choice 4 of list 220001); no value: #W21 names free text "
              "TswF01" +
                  noAccounts}},
         {"  slot 2 |Saldo               |: label \"Saldo\" (label choice 2 of list 220001); no "
          "value: #W2 names balance TswW02" +
          noAccounts}},
        {"a terminal in language 2, for which most labels have no text",
         "LAGER-03",
         "10001",
         {{2, "|: label \"Balance\" (label choice 2 of list 220001); value #W2, balance TswW02 "
              "\" 12.50 \""},
          {3, "|: blank: definition 3 of the terminal's display set STD in language 2 is not "
              "taken: list 220001 has no label choice 3 in language 2"}},
         {}},
        {"a badge with its own set on a 7744-010 terminal",
         "EINGANG-01",
         "10003",
         {{2, "|: label \"Saldo VIP\" (its own text, MsdTxt); value #W2, balance TswW02 "
              "\"101.00 \""},
          {3, "|: label \"Note\" (label choice 9 of list 220001); value #W21, free text TswF01 "
              "\"Vertrauensarbeitszei\": covers the whole slot, its label included"},
          {4, "|: label \"Ohne Code\" (its own text, MsdTxt); no value: list 220002 has no value "
              "code for value choice 3 in language 2"},
          {5, "|: label \"Unbekannt\" (its own text, MsdTxt), shifted one column to the right "
              "(MsdSpl 2); no value: value code \"#W99\" names no value (#W1 the date, #W2 to "
              "#W16 balances, #W21 to #W30 free texts)"},
          {6, "|: blank: definition 6 of the badge's own display set VIP in language 2 is not "
              "taken: status 8 (4 and 8 mean deleted)"},
          {7, "|: blank: the badge's own display set VIP in language 2 has no definition 7"}},
         {"  the terminal's display set STD in language 1 (Orv119Msd, texts from Orv102Whl): not "
          "shown: model 7744-010 shows the badge's own display set",
          "  the badge's own display set VIP in language 2 (Orv119Msd, texts from Orv102Whl): "
          "shown",
          "    definition 9: label choice 1 \"Date\", own text \"Neun\", value choice 1 \"#W1\", "
          "MsdSpl NULL, licence NULL, client NULL, creator ADMIN, status NULL: taken, but the "
          "writer leaves it out: only numbers 1 to 8 have a slot"}},
        {"the same badge on a terminal that shows the terminal's set",
         "KANTINE-02",
         "10003",
         {{1, "|: blank: definition 1 of the terminal's display set KAN in language 1 is not "
              "taken: " +
                  canteenOwner}},
         {"  the badge's own display set VIP in language 2 (Orv119Msd, texts from Orv102Whl): "
          "not shown: only model 7744-010 shows a badge's own display set",
          "    definition 2: label choice 2 \"Balance\", own text \"Saldo VIP\", value choice 2 "
          "\"#W2\", MsdSpl NULL, licence NULL, client NULL, creator ADMIN, status NULL: taken "
          "(slot 2 where the set is shown)"}},
        {"an inactive terminal: no definition is taken, and the badge gets no record",
         "ALT-99",
         "10001",
         {},
         {"MGDNL18P: no record: no time authorisation on this terminal: MGDNL18P holds only "
          "badges that may book time",
          "    the generator takes none of its definitions: the terminal's status 8 (4 and 8 "
          "mean deleted): the definitions statement takes an active terminal only"}},
    };
    // Each case runs the explain program on the 18P file alone. SCOPED_TRACE labels every failure
    // with the case's description.
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult run = RunExplainProgram(installation_, {c.terminal, c.badge, "18P"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Slot stories must match exactly. On failure the whole trail is printed for context.
        for (const auto &[n, story] : c.slots) {
            EXPECT_EQ(SlotStory(run.out, n), story) << "slot " << n << "\n" << run.out;
        }
        // Listed lines need not be in any order; each must only occur as a complete line.
        for (const std::string &line : c.lines) {
            EXPECT_TRUE(HasLine(run.out, line)) << "missing line: " << line << "\n" << run.out;
        }
    }
}

// Every slot explain shows is the slot of the generator's record for the
// badge, and a blank one says why.
TEST_F(ExplainDisplayTest, SlotsAreTheGeneratorsAndEveryBlankOneSaysWhy) {
    // Cross-checks every terminal against every badge, comparing explain's JSON with the file
    // MGDNL18P really writes.
    const std::vector<std::string> terminals = AllTerminals();
    const std::vector<std::string> badges = AllBadges();
    const FileType &type = *FindFileType("MGDNL18P");
    // The records are decoded with the layout that DisplayType gives for MGDNL18P.
    const FileType &shown = DisplayType(type);
    // At most two attempts. Slot 1 can show today's date, so a date change between generating and
    // explaining would make the two disagree.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Snapshot of the dates before both runs; it is compared again after the explain runs.
        const std::string before = Dates();
        std::map<std::string, std::map<std::string, DecodedRecord>> records;
        for (const std::string &terminal : terminals) {
            // The same path is reused for every terminal. Each run overwrites it, so its records
            // are decoded before the next terminal runs.
            std::string path = installation_ / "file.18P";
            ProgramResult run = installation_.Run({"MGDNL18P", terminal, path, "1"});
            ASSERT_EQ(run.exitStatus, 0) << terminal << "\n" << run.out;
            for (const DecodedRecord &record : DecodeFile(shown, ReadBytes(path))) {
                // Field 0 starts with the badge number padded with spaces. For "10001        " the
                // key becomes "10001", matching the badge names from AllBadges.
                std::string number = record[0].substr(0, record[0].find(' '));
                records[terminal][number] = record;
            }
        }
        // JSON trails keyed by terminal, then badge, built from a full explain run for each pair.
        std::map<std::string, std::map<std::string, Json>> trails;
        for (const std::string &terminal : terminals) {
            for (const std::string &badge : badges) {
                ProgramResult run =
                    RunExplainProgram(installation_, {"--json", terminal, badge, "18P"});
                ASSERT_EQ(run.exitStatus, 0) << terminal << " " << badge << "\n" << run.err;
                trails[terminal][badge] = JsonReader::Parse(run.out);
            }
        }
        // If the date moved during the runs, both maps are discarded and rebuilt. A second change
        // leads to the FAIL below.
        if (Dates() != before) {
            continue;
        }
        size_t slots = 0;
        size_t blank = 0;
        for (const std::string &terminal : terminals) {
            for (const std::string &badge : badges) {
                SCOPED_TRACE(terminal + " " + badge);
                const Json &display = trails[terminal][badge]["files"]["MGDNL18P"]["display"];
                // A badge counts as written only when the generator's file held a record with its
                // number.
                const bool written = records[terminal].count(badge) == 1;
                // Explain's "record" flag must agree with the generator. When no record exists,
                // the display must have no slots and must give a non-empty reason.
                ASSERT_EQ(display["record"].boolean, written);
                if (!written) {
                    EXPECT_TRUE(display["slots"].items.empty());
                    EXPECT_FALSE(display["no_record"].Text().empty());
                    continue;
                }
                const DecodedRecord &record = records[terminal][badge];
                // A written record always has eight slots in the JSON, whatever the terminal model
                // shows.
                ASSERT_EQ(display["slots"].items.size(), 8u);
                for (size_t n = 1; n <= 8; ++n) {
                    // JSON slots are zero-based while record fields 1 to 8 are the slots, field 0
                    // being the number; slot n therefore pairs index n-1 with field n.
                    const Json &slot = display["slots"][n - 1];
                    // The record's text is UTF-8 in JSON.
                    EXPECT_EQ(slot["text"].Text(), Encode(record[n], ENCODING_UTF8))
                        << "slot " << n;
                    // The reasons are joined with "; " so that the checks below can search one
                    // string.
                    std::string why;
                    for (const Json &part : slot["why"].items) {
                        why += part.Text() + "; ";
                    }
                    if (slot["blank"].boolean) {
                        ++blank;
                        // A blank slot passes when its reasons start with "blank", or when it
                        // mentions both a missing label and a missing value.
                        EXPECT_TRUE(why.starts_with("blank") ||
                                    (why.find("no label") != std::string::npos &&
                                     why.find("no value") != std::string::npos))
                            << "slot " << n << ": " << why;
                    }
                    ++slots;
                }
            }
        }
        // Records with shown and with blank slots were compared.
        EXPECT_GT(slots, 60u);
        EXPECT_GT(blank, 20u);
        EXPECT_LT(blank, slots);
        // Success on the first attempt whose dates stayed put.
        return;
    }
    // Reached only when the date changed during both attempts.
    FAIL() << "the date changed during both attempts";
}

TEST_F(ExplainDisplayTest, JsonHoldsTheWholeTrail) {
    // No file list is given, so the summary counts every file for the pair. The pair is selected,
    // so stderr must stay empty.
    ProgramResult run = RunExplainProgram(installation_, {"--json", "EINGANG-01", "10001"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Json trail = JsonReader::Parse(run.out);
    EXPECT_EQ(trail["program"].Text(), "preluxa-explain");
    EXPECT_TRUE(trail["complete"].boolean);
    EXPECT_TRUE(trail["problem"].IsNull());
    // The trail reports the database server's date, not the local clock.
    EXPECT_EQ(trail["server_date"].Text(), QueryValue("SELECT CURDATE()"));
    EXPECT_TRUE(trail["summary"]["selected"].boolean);
    EXPECT_EQ(trail["summary"]["files"]["MGDNL31P"].Integer(), 3);
    EXPECT_EQ(trail["summary"]["files"]["IDSTAMM"].Integer(), 3);
    EXPECT_EQ(trail["terminal"]["name"].Text(), "EINGANG-01");
    EXPECT_EQ(trail["terminal"]["rows"][0]["model"].Text(), "7744-010");
    EXPECT_EQ(trail["terminal"]["badge_statement"].Text(), "general");
    // Index 4 is reader 5, which is deleted, so no file lists it.
    EXPECT_EQ(trail["terminal"]["readers"][4]["files"].items.size(), 0u); // reader 5, deleted
    EXPECT_EQ(trail["badge"]["number"].Text(), "10001");
    EXPECT_TRUE(trail["badge"]["selected"].boolean);
    // Without --show-pin a set PIN is masked as "***", both in the badge and in the IDSTAMM
    // record.
    EXPECT_EQ(trail["badge"]["pin"].Text(), "***");
    EXPECT_TRUE(trail["time_authorisation"]["authorised"].boolean);
    EXPECT_EQ(trail["access_profile"]["items"][0]["booking_class"].Text(), "B");
    EXPECT_EQ(trail["files"]["MGDNL31P"]["count"].Integer(), 3);
    // AswNum keeps its fixed-width padding as stored in the record.
    EXPECT_EQ(trail["files"]["MGDNL31P"]["records"][0]["AswNum"].Text(), "10001        ");
    EXPECT_EQ(trail["files"]["IDSTAMM"]["records"][0]["AswPin"].Text(), "***");
    const Json &display = trail["files"]["MGDNL18P"]["display"];
    EXPECT_EQ(display["set_used"].Text(), "terminal");
    EXPECT_EQ(display["terminal_set"]["definitions"].items.size(), 8u);
    // Index 1 is slot 2. Its 20-column text is label plus right-aligned balance.
    EXPECT_EQ(display["slots"][1]["text"].Text(), "Saldo         12.50 ");
    // JSON carries ñ as the two UTF-8 bytes C3 B1, while the text trail in the first test has the
    // single byte F1. The literal is split so that the hex escape does not swallow the following
    // "a", which is a hex digit.
    EXPECT_EQ(display["slots"][7]["label"].Text(), "Espa\xC3\xB1"
                                                   "a");
    EXPECT_EQ(display["slots"][7]["value_code"].Text(), "#W10");

    // A badge not selected, with the PIN shown.
    ProgramResult other = RunExplainProgram(
        installation_, {"--json", "--show-pin", "KANTINE-02", "20003", "18P", "IDS"});
    // Badge 20003 on the canteen terminal is not selected, yet the run still succeeds.
    ASSERT_EQ(other.exitStatus, 0) << other.err;
    Json left = JsonReader::Parse(other.out);
    EXPECT_FALSE(left["summary"]["selected"].boolean);
    EXPECT_EQ(left["summary"]["why_not_selected"][0].Text(),
              "no location link taken (location 400, code 8)");
    // Only the requested files appear, in the order given on the command line (18P, then IDS).
    EXPECT_EQ(left["summary"]["files"].order, (std::vector<std::string>{"MGDNL18P", "IDSTAMM"}));
    EXPECT_EQ(left["files"]["IDSTAMM"]["no_record"].Text(),
              "the badge statement does not select the badge");
    // The canteen set's first definition belongs to another licence and client, so it is not taken
    // here either.
    EXPECT_FALSE(
        left["files"]["MGDNL18P"]["display"]["terminal_set"]["definitions"][0]["taken"].boolean);
    // With --show-pin a badge without a PIN yields null rather than "***".
    EXPECT_TRUE(left["badge"]["pin"].IsNull()); // 20003 has none
    EXPECT_EQ(left["badge"]["location_links"][0]["code"].Text(), "8");
}

// Checks that -C makes the program behave as if started in the given directory, and that without
// it the configuration lookup starts from the process's own directory.
TEST_F(ExplainDisplayTest, ChdirNamesTheWorkingDirectory) {
    // From elsewhere, with the directory absolute and relative, the trail is
    // the one run in the working directory (run again when a day ended in
    // between). Its lines are compared as a set: the badge's two access rows
    // of one priority may come in either order from one statement to the next.
    struct ChdirCase {
        // Directory the program is started from.
        std::string cwd;
        // Value passed to -C. It is absolute in the first case and, in the second, relative to the
        // installation's root.
        std::string directory;
    } cases[] = {{"/", installation_.workDir()}, {installation_ / "", "srv/work"}};
    for (const ChdirCase &c : cases) {
        SCOPED_TRACE(c.directory);
        ProgramResult here;
        ProgramResult there;
        // A second try covers a day ending between the two runs. The results of the last try are
        // what gets checked below.
        for (int attempt = 0; attempt < 2; ++attempt) {
            here = RunExplainProgram(installation_, {"EINGANG-01", "10001", "18P"});
            // Runs the binary directly from c.cwd with LC_ALL=C, so only -C can lead it to the
            // installation.
            there = RunProgram(PRELUXA_EXPLAIN_BINARY,
                               {"-C", c.directory, "EINGANG-01", "10001", "18P"}, c.cwd, "",
                               {"LC_ALL=C"});
            // Compared as sorted lines, since equal-priority access rows may swap order between
            // runs.
            if (SortedTextLines(here.out) == SortedTextLines(there.out)) {
                break;
            }
        }
        ASSERT_EQ(here.exitStatus, 0) << here.err;
        EXPECT_EQ(there.exitStatus, 0) << there.err;
        EXPECT_EQ(SortedTextLines(there.out), SortedTextLines(here.out));
    }
    // Without it, the configuration file is looked for from where it runs.
    ProgramResult lost =
        RunProgram(PRELUXA_EXPLAIN_BINARY, {"EINGANG-01", "10001"}, "/", "", {"LC_ALL=C"});
    // kExplainTrouble marks the failure to find the configuration. The message names the directory
    // it searched from.
    EXPECT_EQ(lost.exitStatus, kExplainTrouble);
    EXPECT_TRUE(lost.err.find("from working directory '/'") != std::string::npos) << lost.err;
}

} // namespace
