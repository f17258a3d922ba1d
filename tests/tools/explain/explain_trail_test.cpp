// preluxa-explain on the demo installation: the trail's key lines for a
// badge that passes and for each reason a badge is left out, the PIN kept
// hidden, the output's character set, and the exit statuses.
#include "tools/batch/batch_fixture.h"
#include "tools/explain/explain_fixture.h"

#include "db/db.h"
#include "tools/explain/explain.h"
#include "tools/explain/explain_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The server's CURDATE() moved by offset days, as YYYY-MM-DD. Expected validity lines therefore
// follow the server's date, as the fixture rows do: Days(-1) is yesterday on the server, whatever
// the local clock says.
std::string Days(int offset) {
    return QueryValue("SELECT DATE_FORMAT(CURDATE() + INTERVAL " + std::to_string(offset) +
                      " DAY, '%Y-%m-%d')");
}

// True only when line equals a whole line of text. A line that merely contains it, or that starts
// with it and goes on, does not count. TextLines has already dropped the '\n' ends.
bool HasLine(const std::string &text, const std::string &line) {
    std::vector<std::string> lines = TextLines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The installation is loaded once for the suite, but each test gets a new Installation with the
// test login written into it. ExplainUnicodeTest below replaces the database and reloads this
// installation in its TearDown.
class ExplainTrailTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadExplainInstallation();
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    Installation installation_;
};

// One run of the tool: what labels the trace, args are passed as they stand, and every entry of
// lines must be present, in any order, among other lines.
struct TrailCase {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> lines; // each must be a whole line of the trail
};

// Function arguments are accepted as full names (IDSTAMM), as number and P (31P), or in lower case
// (ids, IDS). They narrow the trail to those files, so each case checks only the lines of its
// reason.
TEST_F(ExplainTrailTest, KeyLinesTellWhyABadgeIsOrIsNotInEachFile) {
    const std::vector<TrailCase> cases = {
        {"a badge that passes",
         {"EINGANG-01", "10001"},
         {"Summary: selected by the badge statement of EINGANG-01; in the files: MGDNL17P 3, "
          "MGDNL18P 1, MGDNL31P 3, MGDNL60P 3, IDSTAMM 3",
          "  validity: from " + Days(-400) + ", no last day: valid today",
          "  badge statement: the general one", "  selected: yes, 1 row",
          "Time authorisation on EINGANG-01: yes",
          "    class T, priority 1: grants time booking (M35BCH '1')",
          "Access profile on EINGANG-01: 3 items, highest priority first",
          "  class B, reader 03, priority 9: in MGDNL17P, MGDNL31P, MGDNL60P and IDSTAMM",
          "    reader 4 \"Tuer West\", status NULL: MGDNL17P field 4, not in MGDNL60P (3 reader "
          "fields)",
          "    reader 5 \"alt\", status 8 (4 and 8 mean deleted): in no file",
          "MGDNL31P: 3 records", "IDSTAMM: 3 lines"}},
        {"a badge without a first day of validity",
         {"EINGANG-01", "10003", "31P"},
         {"  validity: no first day, until " + Days(10) + ": valid today", "  selected: yes, 1 row",
          "MGDNL31P: 3 records"}},
        {"a badge outside its validity window",
         {"EINGANG-01", "10005", "31P", "ids"},
         {"  validity: from " + Days(-900) + ", until " + Days(-1) +
              ": not valid today, its last day has passed",
          "  selected: no: not valid today: its last day, " + Days(-1) + ", has passed",
          "MGDNL31P: no record: the badge statement does not select the badge",
          "IDSTAMM: no line: the badge statement does not select the badge",
          "Summary: not selected by the badge statement of EINGANG-01: not valid today: its last "
          "day, " +
              Days(-1) + ", has passed; in the files: MGDNL31P 0, IDSTAMM 0"}},
        {"a deleted badge",
         {"EINGANG-01", "10006", "IDSTAMM"},
         {"  status 4 (4 and 8 mean deleted): inactive", "  selected: no: badge status 4"}},
        {"a badge whose only location link has code 8",
         {"KANTINE-02", "20003", "18P"},
         {"    location 400 \"Kantine\" (location status NULL), code 8, status NULL: not taken, "
          "code 8",
          "  selected: no: no location link taken (location 400, code 8)"}},
        {"a badge of another client on a terminal with client assignments",
         {"KANTINE-02", "30001", "17P"},
         {"  badge statement: the one for terminals with client assignments",
          "    licence 1, client 1, status 4 (4 and 8 mean deleted): not counted",
          "    licence 1, client 2, status NULL: counted",
          "  selected: no: licence 1 client 3 is not among the terminal's client assignments",
          "MGDNL17P: no record: the badge statement does not select the badge"}},
        {"the same badge on a terminal without client assignments",
         {"EINGANG-01", "30001", "31P"},
         {"  selected: yes, 1 row",
          "Access profile on EINGANG-01: none (no access row of the badge's booking classes)",
          "MGDNL31P: no record: no access profile on this terminal: MGDNL31P holds access items "
          "only"}},
        {"a badge with time authorisation and no access",
         {"LAGER-03", "10004", "17P", "31P"},
         {"Time authorisation on LAGER-03: yes",
          "Access profile on LAGER-03: none (no access row of the badge's booking classes)",
          "MGDNL17P: 1 record",
          "MGDNL31P: no record: no access profile on this terminal: MGDNL31P holds access items "
          "only"}},
        {"a badge with neither authorisation, delivered twice",
         {"KANTINE-02", "10007", "17P", "18P"},
         {"  selected: yes, 2 rows (MGDNL17P and MGDNL18P take the badge once, the other files "
          "once a row)",
          "Time authorisation on KANTINE-02: no",
          "MGDNL17P: no record: neither time authorisation nor access on this terminal",
          "MGDNL18P: no record: no time authorisation on this terminal: MGDNL18P holds only "
          "badges that may book time"}},
        {"a badge number too long for the fixed-length files",
         {"EINGANG-01", "12345678901234"},
         {"  class LONG, reader 01, priority 9: IDSTAMM only (4 characters, MGDNL17P, MGDNL31P "
          "and MGDNL60P hold 3)",
          "MGDNL31P: no record: the badge number has 14 characters, the file's field holds 13",
          "  generator: Ausweis 12345678901234 nicht in Datei gestellt: AswNum zu lang (14 "
          "Zeichen, hoechstens 13)",
          "MGDNL60P: no record: the badge number has 14 characters, the file's field holds 13",
          "IDSTAMM: 3 lines"}},
        {"a badge row the badge cursor refuses",
         {"EINGANG-01", "10008", "31P"},
         {"  selected: no: the badge cursor refused its row: a value too long for the "
          "generator's field, or with a character without a Windows-1252 form",
          "  generator: Ausweis 10008 nicht in Datei gestellt: AswPin zu lang (34 Zeichen, "
          "hoechstens 32)",
          "MGDNL31P: no record: the badge cursor refused the badge's row: a value too long for "
          "the generator's field, or with a character without a Windows-1252 form"}},
        {"an inactive terminal",
         {"ALT-99", "10001", "IDS"},
         {"  model 7744-010, display set STD, language 1, licence 1, client 1, status 8 (4 and 8 "
          "mean deleted): inactive; the generator builds its files all the same, without model "
          "and display set",
          "  readers (Orv401Zls): none"}},
    };
    // Every case exits 0 with an empty standard error, including those whose badge is not
    // selected: a badge left out is an explained result, not a failure.
    for (const TrailCase &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult run = RunExplainProgram(installation_, c.args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        for (const std::string &line : c.lines) {
            EXPECT_TRUE(HasLine(run.out, line)) << "missing line: " << line << "\n" << run.out;
        }
        // Neither PIN of the fixture rows is shown without --show-pin.
        EXPECT_EQ(run.out.find("1234567890123456789012345678901234"), std::string::npos);
        // 0815 is the PIN of badge 10003. The check runs on every case, so a PIN that turns up in
        // any trail fails that case.
        EXPECT_EQ(run.out.find("0815"), std::string::npos);
    }
}

// Without --show-pin the PIN is masked in two places: at the end of the badge line, with a hint to
// the option, and as the field "|***|" of the IDSTAMM table. With the option, both show 0815.
TEST_F(ExplainTrailTest, PinIsShownOnlyWithShowPin) {
    // Badge 10003 has the PIN 0815.
    ProgramResult hidden = RunExplainProgram(installation_, {"EINGANG-01", "10003", "IDSTAMM"});
    ASSERT_EQ(hidden.exitStatus, 0) << hidden.err;
    EXPECT_EQ(hidden.out.find("0815"), std::string::npos) << hidden.out;
    EXPECT_NE(hidden.out.find(", PIN *** (--show-pin shows it)\n"), std::string::npos);
    EXPECT_NE(hidden.out.find("|***|"), std::string::npos) << hidden.out;

    ProgramResult shown =
        RunExplainProgram(installation_, {"--show-pin", "EINGANG-01", "10003", "IDSTAMM"});
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_NE(shown.out.find(", PIN 0815\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("|0815|"), std::string::npos) << shown.out;
}

// Without an option, the locale decides: C.UTF-8 gives UTF-8 and C gives Windows-1252. The last
// two cases show that --encoding overrides the locale in both directions.
TEST_F(ExplainTrailTest, OutputFollowsTheLocaleOrTheEncodingOption) {
    // The gate's eighth display label is "España" (n with tilde, 0xF1).
    const std::string utf8Label = "Espa\xC3\xB1"
                                  "a";
    const std::string windowsLabel = "Espa\xF1"
                                     "a";
    struct EncodingCase {
        std::vector<std::string> options;
        std::vector<std::string> environment;
        std::string label;
    } cases[] = {
        {{}, {"LC_ALL=C.UTF-8"}, utf8Label},
        {{}, {"LC_ALL=C"}, windowsLabel},
        {{"--encoding=utf-8"}, {"LC_ALL=C"}, utf8Label},
        {{"--encoding=windows-1252"}, {"LC_ALL=C.UTF-8"}, windowsLabel},
    };
    for (const EncodingCase &c : cases) {
        // Options go before the terminal and badge. args[0] in the trace is therefore the option
        // or, without one, the terminal name.
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"EINGANG-01", "10001", "18P"});
        SCOPED_TRACE(args[0] + " " + c.environment[0]);
        ProgramResult run = RunExplainProgram(installation_, args, c.environment);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(c.label), std::string::npos) << run.out;
    }
    // A terminal name typed in UTF-8 is looked up in the database's Windows-1252.
    ProgramResult typed = RunExplainProgram(installation_,
                                            {"K\xC3\x9C"
                                             "CHE-04",
                                             "10001", "31P"},
                                            {"LC_ALL=C.UTF-8"});
    // The typed name carries Ü as the two UTF-8 bytes C3 9C, while the row from kExplainExtraRows
    // stores the single byte 0xDC. The split literal again keeps the C out of the escape.
    EXPECT_EQ(typed.exitStatus, 0) << typed.err;
    // Under C.UTF-8 the terminal line shows the name back in UTF-8, not in the stored Windows-1252
    // byte.
    EXPECT_TRUE(HasLine(typed.out, "Terminal K\xC3\x9C"
                                   "CHE-04"))
        << typed.out;
}

// Command-line errors exit with kExplainUsage and lookups that find nothing with kExplainNotFound.
// In all cases standard output stays empty; only the start of standard error is fixed.
TEST_F(ExplainTrailTest, CommandLineAndLookupFailuresHaveTheirExitStatus) {
    // 255 single quotes, each of which must be escaped, so the quoted literal in the statement
    // takes at least 510 characters.
    const std::string quotes(255, '\'');
    struct ExitCase {
        std::vector<std::string> args;
        int status;
        std::string errStart; // the start of standard error
    } cases[] = {
        {{}, kExplainUsage, "preluxa-explain: no terminal and badge given\nusage: "},
        {{"EINGANG-01"}, kExplainUsage, "preluxa-explain: no badge given\nusage: "},
        {{"--frob", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: unknown option '--frob'\nusage: "},
        {{"--show-pin=yes", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: option '--show-pin' takes no value\nusage: "},
        {{"--encoding=latin9", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: unknown encoding 'latin9': utf-8 or windows-1252\nusage: "},
        {{"EINGANG-01", "10001", "MGDNL99P"},
         kExplainUsage,
         "preluxa-explain: unknown function 'MGDNL99P': MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P "
         "or IDSTAMM\nusage: "},
        {{std::string(256, 'T'), "10001"},
         kExplainUsage,
         "preluxa-explain: terminal name too long: 256 characters, at most 255\nusage: "},
        {{"EINGANG-01", ""}, kExplainUsage, "preluxa-explain: empty badge number\nusage: "},
        {{"--json", "--encoding=utf-8", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: options '--json' and '--encoding' do not go together: JSON is always "
         "UTF-8\nusage: "},
        {{"-C", "", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: the directory name is empty\nusage: "},
        {{"--chdir=no-such-directory", "EINGANG-01", "10001"},
         kExplainUsage,
         "preluxa-explain: cannot change to 'no-such-directory': No such file or directory\n"},
        {{"--json", "EINGANG-01", "99999"},
         kExplainNotFound,
         "preluxa-explain: badge '99999': not in the badge table (Orv301Asw)\n"},
        {{"NIX-00", "10001"},
         kExplainNotFound,
         "preluxa-explain: terminal 'NIX-00': not in the terminal table (Orv1140Trm)\n"},
        {{"EINGANG-01", "99999"},
         kExplainNotFound,
         "preluxa-explain: badge '99999': not in the badge table (Orv301Asw)\n"},
        // Every character escaped, at the longest the generator takes: the
        // statements still fit their buffer.
        {{quotes, "10001"}, kExplainNotFound, "preluxa-explain: terminal '"},
        {{"EINGANG-01", quotes}, kExplainNotFound, "preluxa-explain: badge '"},
    };
    for (const ExitCase &c : cases) {
        // The label is cut to 20 characters so the 255- and 256-character arguments do not flood
        // the output; "(none)" stands for the empty argument list.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0].substr(0, 20));
        ProgramResult run = RunExplainProgram(installation_, c.args);
        EXPECT_EQ(run.exitStatus, c.status);
        // starts_with: the usage text and the echoed quote strings after the prefix are not
        // compared.
        EXPECT_TRUE(run.err.starts_with(c.errStart)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // --version and -h succeed with exit 0 and write to standard output; help leaves standard
    // error empty.
    ProgramResult version = RunExplainProgram(installation_, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("preluxa-explain ") + PRELUXA_VERSION + "\n");
    ProgramResult help = RunExplainProgram(installation_, {"-h"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("usage: preluxa-explain [--show-pin]")) << help.out;
    EXPECT_EQ(help.err, "");
}

// The same bound as the quote cases above, checked without a database: the longest statement for
// two 255-character arguments stays strictly below kStatementBufferSize.
TEST_F(ExplainTrailTest, StatementsFitTheirBufferForTheLongestArguments) {
    EXPECT_LT(LongestExplainStatement(255, 255), kStatementBufferSize);
}

// A login of the test's own, dropped again at the end.
class PartialLogin {
  public:
    // Drop comes first so that a user left over from an interrupted run does not make CREATE USER
    // fail. SELECT is granted on the eleven listed tables except withoutTable; a name not in the
    // list leaves all eleven granted.
    explicit PartialLogin(const std::string &withoutTable) {
        Drop();
        ExecSql("CREATE USER 'explain_partial'@'localhost' IDENTIFIED BY 'geheim'");
        for (const char *table :
             {"Orv301Asw", "Orv113Awv", "Orv1140Trm", "Orv115Tfz", "MGSST35P", "Orv301Awb",
              "Orv401Zls", "O2002TSW", "Orv113Sto", "Orv119Msd", "Orv102Whl"}) {
            if (withoutTable != table) {
                ExecSql(std::string("GRANT SELECT ON Orvadat.") + table +
                        " TO 'explain_partial'@'localhost'");
            }
        }
    }
    ~PartialLogin() {
        Drop();
    }
    // Not copyable, so the user is dropped exactly once, by its one owner.
    PartialLogin(const PartialLogin &) = delete;
    PartialLogin &operator=(const PartialLogin &) = delete;

  private:
    // IF EXISTS makes Drop harmless when the user is absent, both in the constructor and in the
    // destructor.
    static void Drop() {
        ExecSql("DROP USER IF EXISTS 'explain_partial'@'localhost'");
    }
};

// Three kinds of trouble share kExplainTrouble: a configuration that cannot be read, a connection
// refused, and a statement denied halfway through the trail.
TEST_F(ExplainTrailTest, ConfigurationConnectionAndStatementFailuresExitWithFour) {
    // No login is written for this Installation, so the configuration file is missing. The message
    // gives its path relative to the working directory.
    Installation unconfigured;
    ProgramResult missing = RunExplainProgram(unconfigured, {"EINGANG-01", "10001"});
    EXPECT_EQ(missing.exitStatus, kExplainTrouble);
    EXPECT_TRUE(missing.err.starts_with("preluxa-explain: cannot read configuration file "
                                        "'../../files/querandol.ini' from working directory '"))
        << missing.err;

    Installation wrongPassword;
    // The message names the user, the host and the schema in upper case, although the login gives
    // it as "orvadat."; the password never appears in it.
    wrongPassword.WriteLogin(kReadOnlyUser, "falsch-geheim", "localhost", "orvadat.");
    ProgramResult refused = RunExplainProgram(wrongPassword, {"EINGANG-01", "10001"});
    EXPECT_EQ(refused.exitStatus, kExplainTrouble);
    EXPECT_TRUE(refused.err.starts_with("preluxa-explain: cannot connect as 'preluxa_ro' to "
                                        "'localhost' schema 'ORVADAT': "))
        << refused.err;
    EXPECT_EQ(refused.err.find("falsch-geheim"), std::string::npos);
    EXPECT_EQ(refused.out, "");

    // The locations cannot be read: the trail goes on as far as it can and
    // names the first failed statement.
    PartialLogin login("Orv113Sto");
    Installation partial;
    partial.WriteLogin("explain_partial", "geheim", "localhost", "orvadat.");
    ProgramResult incomplete = RunExplainProgram(partial, {"EINGANG-01", "10001", "31P"});
    EXPECT_EQ(incomplete.exitStatus, kExplainTrouble);
    EXPECT_TRUE(incomplete.err.starts_with(
        "preluxa-explain: reading the badge's location links failed: SELECT command denied"))
        << incomplete.err;
    // Standard output keeps what was explained before the failed statement, despite the failure
    // exit.
    EXPECT_TRUE(HasLine(incomplete.out, "  selected: yes, 1 row")) << incomplete.out;

    // As JSON: what could be explained, marked incomplete, with the reason.
    ProgramResult json = RunExplainProgram(partial, {"--json", "EINGANG-01", "10001", "31P"});
    EXPECT_EQ(json.exitStatus, kExplainTrouble);
    Json trail = JsonReader::Parse(json.out);
    EXPECT_FALSE(trail["complete"].boolean);
    EXPECT_TRUE(trail["problem"].Text().starts_with(
        "reading the badge's location links failed: SELECT command denied"))
        << json.out;
    EXPECT_TRUE(trail["badge"]["selected"].boolean);
    EXPECT_EQ(trail["files"]["MGDNL31P"]["count"].Integer(), 3);
}

} // namespace

namespace {

// On an installation in utf8mb4, the trail shows the generator's lines for
// a badge refused for a character without a Windows-1252 form and for an
// access row left out for one.
class ExplainUnicodeTest : public ::testing::Test {
  protected:
    // Each test reloads demo.sql plus unmappable.sql in utf8mb4. TearDown restores the explain
    // installation, so suites run after this one find their rows whatever the order.
    void SetUp() override {
        LoadFixture(ReadSourceFile("db/demo.sql") +
                        ReadSourceFile("tests/tools/batch/fixtures/unmappable.sql"),
                    "utf8mb4");
        installation_.WriteTestLogin();
    }
    void TearDown() override {
        LoadExplainInstallation();
    }
    Installation installation_;
};

// Badge C1 is refused whole: the generator's line for AswPnr with U+1F600 shows in the trail, and
// the run still exits 0.
TEST_F(ExplainUnicodeTest, RefusalsForCharactersWithoutAFormAreShown) {
    ProgramResult refused = RunExplainProgram(installation_, {"EINGANG-01", "C1", "31P"});
    EXPECT_EQ(refused.exitStatus, 0) << refused.err;
    EXPECT_TRUE(HasLine(refused.out, "  generator: Ausweis C1 nicht in Datei gestellt: AswPnr mit "
                                     "Zeichen U+1F600 ohne Windows-1252-Form"))
        << refused.out;

    // The badge number is split after \xC4\x80 so that '2' stays outside the hex escape.
    ProgramResult leftOut = RunExplainProgram(installation_, {"EINGANG-01",
                                                              "B\xC4\x80"
                                                              "2",
                                                              "17P"});
    EXPECT_EQ(leftOut.exitStatus, 0) << leftOut.err;
    // Searched as substrings, since the lines may go on after them. The booking class holding
    // U+1F600, printed as <U+1F600>, is left out of the file.
    EXPECT_NE(leftOut.out.find("  generator: Ausweis B\xC4\x80"
                               "2: Buchungsklasse K<U+1F600>2 "
                               "nicht in Datei gestellt: M35BKL mit Zeichen U+1F600 ohne "
                               "Windows-1252-Form"),
              std::string::npos)
        << leftOut.out;
    // Unlike the class, the StoKtx value is still written, with the character replaced by '?'.
    EXPECT_NE(leftOut.out.find("  generator: Ausweis B\xC4\x80"
                               "2: StoKtx mit Zeichen U+1F600 "
                               "ohne Windows-1252-Form, als ? geschrieben"),
              std::string::npos)
        << leftOut.out;
}

} // namespace
