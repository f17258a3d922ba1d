// The generator end to end, as a terminal manager calls it: parameters, the
// configuration file, the connection, the download file and the exit status.
#include "support/installation.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The exit status keeps only the low 8 bits of the program's return value, so a return of -1
// arrives here as 255; every refused or failed run below expects it.
constexpr int kFailed = 255; // exit status -1 as the shell sees it

// The schema is shown as the stored value without its last character, in upper case: the test
// login's "orvadat." becomes "ORVADAT".
const char kConnected[] = "Mit Datenbank verbunden! Schema: ORVADAT\n";
// With the one-badge fixture a complete run reads one badge and puts one record in the file.
const char kTotalsOne[] = "Ausweise gesamt: 1 davon in Datei gestellt: 1\n";

// One terminal and one badge with a time authorisation and one access item.
const char kFixture[] =
    "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES ('T1', '7744-010', 'SET1');"
    "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl, AswAtp, AswSpr, AswPin) "
    "  VALUES ('1001', CURDATE() - INTERVAL 10 DAY, '000000000777', 'A', 2, 1, '1234');"
    "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES ('1001', 12345);"
    "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('1001', 'A', 5);"
    "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) "
    "  VALUES ('T1', 'A', '01', '1'), ('T1', 'A', '01', '0');";

// The fixture is loaded once for the suite. The login is rewritten before each test, because
// several tests overwrite the configuration file and would otherwise leak into the next.
class RunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(kFixture);
        // The valid-from date comes from the database's own CURDATE, the same expression the
        // fixture used, so it matches the stored date as YYYYMMDD even if the test host's clock
        // differs.
        validFrom_ = QueryValue("SELECT DATE_FORMAT(CURDATE() - INTERVAL 10 DAY, '%Y%m%d')");
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    // The IDSTAMM record for badge 1001 as quoted, comma-separated fields ending in CRLF. Several
    // values come straight from the fixture: 12345 from Orv113Awv, SET1 from the terminal, "A  "
    // as the class padded to three, 777 as the personnel number without its leading zeros, and PIN
    // 1234.
    std::string ExpectedLine() const {
        return "\"1001\",\"" + validFrom_ +
               "\",\"\",\"12345\",\"1\",\"1\",\"1\",\"SET1\",\"001\",\"A  \",\"777\",\"1001\","
               "\"2\",\"1234\"\r\n";
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    // Runs with no extra environment entries, in the installation's working directory.
    ProgramResult Run(std::vector<std::string> args) const {
        return installation_.Run(args);
    }

    // Shared by every test of the suite and set only in SetUpTestSuite. The out-of-class
    // definition below is needed because the member is not inline.
    static std::string validFrom_;
    Installation installation_;
};

std::string RunTest::validFrom_;

// The usage block after its first line, which ends in the count.
const char kUsage[] = "Aufruf: PRELUXA [Param1] [Param2] [Param3] [Param4] /d \n"
                      "Param1: DNL-Funktion\n"
                      "Param2: Terminal-Name\n"
                      "Param3: Pfad der DNL-Datei\n"
                      "Param4: 1: neu 0: dran h\xE4ngen\n";

// The parameter list grows by one per pass. Traced: count 0 gives [], 1 gives [X], 2 gives [X,X],
// 3 gives [X,X,path]. The message ends in the count, directly followed by the usage block.
TEST_F(RunTest, TooFewParametersPrintTheUsageBlock) {
    const std::string usage = kUsage;
    std::vector<std::string> args;
    for (int count = 0; count <= 3; ++count) {
        SCOPED_TRACE(count);
        ProgramResult result = Run(args);
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, "Anzahl Parameter(mind. 4) unterschritten! AnzParam: " +
                                  std::to_string(count) + usage);
        // With three parameters the third is the real download path, so the final check shows that
        // a short call creates no file even when it has a path.
        args.push_back(count == 2 ? File() : "X");
    }
    EXPECT_FALSE(FileExists(File()));
}

TEST_F(RunTest, VersionOnlyAsTheOnlyParameter) {
    ProgramResult version = Run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // "--version" counts only when it is the only parameter; with more it is treated like any
    // other word.
    EXPECT_EQ(version.out, std::string("preluxa ") + PRELUXA_VERSION + "\n");
    // Anywhere else it is an ordinary parameter.
    ProgramResult two = Run({"--version", "x"});
    EXPECT_EQ(two.exitStatus, kFailed);
    // An rfind at position 0 that returns 0 means the output starts with this text.
    EXPECT_EQ(two.out.rfind("Anzahl Parameter(mind. 4) unterschritten! AnzParam: 2", 0), 0u);
}

// --help alone prints the help text, the same bytes in a UTF-8 and in a
// single-byte locale; any other short call keeps the usage block byte for
// byte, whatever the locale.
TEST_F(RunTest, HelpOnlyAsTheOnlyParameter) {
    // One locale without UTF-8 and one with it: the help text must not depend on either.
    const std::vector<std::string> kLocales = {"LC_ALL=C", "LC_ALL=C.UTF-8"};
    std::string first;
    for (const std::string &locale : kLocales) {
        SCOPED_TRACE(locale);
        ProgramResult help = installation_.Run({"--help"}, {locale});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_TRUE(help.out.starts_with("usage: preluxa FUNCTION TERMINAL PATH MODE [/d]\n"))
            << help.out;
        for (const char *function : {"MGDNL17P", "MGDNL18P", "MGDNL31P", "MGDNL60P", "IDSTAMM"}) {
            EXPECT_NE(help.out.find(function), std::string::npos) << function;
        }
        // Only ASCII bytes may appear. This is what lets the help text be byte-identical in both
        // locales.
        for (unsigned char c : help.out) {
            EXPECT_LT(c, 0x80) << "a byte that is not ASCII";
        }
        // The first locale's text becomes the reference; the second run must match it exactly.
        if (first.empty()) {
            first = help.out;
        }
        EXPECT_EQ(help.out, first);
    }

    // Near misses of a lone "--help": each is counted as ordinary parameters and gets the
    // short-call message. That message contains the \xE4 byte of kUsage unchanged, whatever the
    // locale.
    const std::vector<std::string> kShortCalls[] = {
        {"--help", "x"},
        {"x", "--help"},
        {"--help", "x", "y"},
        {"-h"},
        {"--HELP"},
        {"--help=yes"},
        {"help"},
        {"--hel"},
        {"-?"},
        {"--version", "--help"},
    };
    for (const std::vector<std::string> &args : kShortCalls) {
        for (const std::string &locale : kLocales) {
            std::string shown = locale + " preluxa";
            for (const std::string &arg : args) {
                shown += " " + arg;
            }
            SCOPED_TRACE(shown);
            ProgramResult result = installation_.Run(args, {locale});
            EXPECT_EQ(result.exitStatus, kFailed);
            EXPECT_EQ(result.out, "Anzahl Parameter(mind. 4) unterschritten! AnzParam: " +
                                      std::to_string(args.size()) + kUsage);
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(RunTest, BuildsTheFileAndReportsSuccess) {
    ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, std::string(kConnected) + kTotalsOne);
    EXPECT_EQ(ReadBytes(File()), ExpectedLine());
}

TEST_F(RunTest, DnlFunctionIsMatchedWithoutRegardToCase) {
    ProgramResult result = Run({"idStamm", "T1", File(), "1"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(ReadBytes(File()), ExpectedLine());
}

// Only the first character decides: "1" and "10" truncate, while "0", "2", "x" and "" append. The
// file is reset to "old" on each pass, so appending stays visible.
TEST_F(RunTest, OnlyAFirstCharacterOneCreatesANewFile) {
    struct Case {
        const char *mode;
        bool fresh;
    } cases[] = {{"1", true}, {"10", true}, {"0", false}, {"2", false}, {"x", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "'");
        WriteBytes(File(), "old");
        ProgramResult result = Run({"IDSTAMM", "T1", File(), c.mode});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(ReadBytes(File()), (c.fresh ? "" : "old") + ExpectedLine());
    }
}

// Fixed-length files have no line end: appended records follow the last byte.
TEST_F(RunTest, AppendedFixedLengthRecordsFollowDirectly) {
    // One fixed-length MGDNL31P record: the badge number padded, then the valid-from date, a zero
    // date and the fixed fields, with no line end.
    const std::string record = "1001         " + validFrom_ + "00000000" + "11" + "XXXX,XX-" +
                               "001" + "A  " + "   ";
    ASSERT_EQ(Run({"MGDNL31P", "T1", File(), "1"}).exitStatus, 0);
    EXPECT_EQ(ReadBytes(File()), record);
    // The function name in lower case is still accepted. Mode 0 appends, so the second record
    // starts right after the last byte of the first.
    ASSERT_EQ(Run({"mgdnl31p", "T1", File(), "0"}).exitStatus, 0);
    EXPECT_EQ(ReadBytes(File()), record + record);
}

TEST_F(RunTest, VerboseOnlyWithExactlyFiveParametersAndLowerCaseD) {
    const std::string verboseLine = "Aws: 1001 Zeitberechtigung: 1\n";
    struct Case {
        std::vector<std::string> extra;
        bool verbose;
    } cases[] = {
        {{"/d"}, true}, {{"/D"}, false}, {{"-d"}, false}, {{"/d", "x"}, false}, {{}, false}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {"IDSTAMM", "T1", File(), "1"};
        // The extra parameters go after the four required ones.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProgramResult result = Run(args);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, std::string(kConnected) + (c.verbose ? verboseLine : "") + kTotalsOne)
            << "extra parameters: " << c.extra.size();
    }
}

TEST_F(RunTest, UnknownDnlFunctionIsRefusedBeforeAnythingIsTouched) {
    WriteBytes(File(), "keep me");
    // The login is unusable, so any connection attempt would print a connect error. The exact
    // output therefore shows that the function is checked first, and the kept file shows that mode
    // 1 did not truncate.
    installation_.WriteLogin("nobody", "wrong", "localhost", "orvadat.");
    for (const char *mode : {"1", "0"}) {
        ProgramResult result = Run({"MGDNL99P", "T1", File(), mode});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, "Unbekannte DNL-Funktion: MGDNL99P\n") << "no connection is made";
        EXPECT_EQ(ReadBytes(File()), "keep me");
    }
}

TEST_F(RunTest, OverlongParametersAreRefusedNotCut) {
    struct Case {
        int position;
        size_t capacity;
    } cases[] = {{1, 19}, {2, 255}, {3, 199}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        std::vector<std::string> args = {"IDSTAMM", "T1", File(), "1"};
        // Positions count from 1, the vector from 0.
        args[c.position - 1] = std::string(c.capacity + 1, 'A');
        ProgramResult result = Run(args);
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, "Param" + std::to_string(c.position) + " zu lang: " +
                                  std::to_string(c.capacity + 1) + " Zeichen, hoechstens " +
                                  std::to_string(c.capacity) + " erlaubt!\n");
        EXPECT_FALSE(FileExists(File()));
    }
    // At the capacity the terminal name is accepted and looked up.
    const std::string longest(255, 'T');
    ProgramResult result = Run({"IDSTAMM", longest, File(), "1"});
    EXPECT_EQ(result.out, "Mit Datenbank verbunden! Schema: ORVADAT\n"
                          "Terminal " +
                              longest + " nicht gefunden!\n");
}

TEST_F(RunTest, ConnectionFailureEchoesTheLoginWithoutPasswordAndLeavesTheFile) {
    struct Case {
        const char *password;
        const char *shown;
    } cases[] = {{"wrong", "***"}, {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        installation_.WriteLogin("preluxa_ro", c.password, "localhost", "orvadat.");
        WriteBytes(File(), "previous file");
        ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, std::string("DB-Connect-Error: 1045!Name:preluxa_ro Pwd:") + c.shown +
                                  " Net:localhost Schema:ORVADAT\n");
        EXPECT_EQ(ReadBytes(File()), "previous file");
    }
}

// PASS is absent, so the password is empty and echoed as empty. The run still tries to connect and
// is denied.
TEST_F(RunTest, MissingConfigurationEntryGivesAnEmptyValue) {
    installation_.WriteConfigText(ConfigEntry(1, "LOGIN", "preluxa_ro") +
                                  ConfigEntry(3, "NET8", "localhost") +
                                  ConfigEntry(4, "SCHEMA", "orvadat."));
    ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.out,
              "DB-Connect-Error: 1045!Name:preluxa_ro Pwd: Net:localhost Schema:ORVADAT\n");
}

// Without a login the client library would fall back to the operating
// system user; the run is refused instead.
TEST_F(RunTest, NoLoginIsRefusedBeforeConnecting) {
    // The configuration path is relative to the installation's working directory.
    const std::string message =
        "Kein Datenbank-Login (LOGIN) in ../../files/querandol.ini gefunden!\n";
    WriteBytes(File(), "keep");
    installation_.WriteConfigText(ConfigEntry(2, "PASS", "preluxa-ro"));
    ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.out, message);
    EXPECT_EQ(ReadBytes(File()), "keep");
}

TEST_F(RunTest, SchemaIsTheStoredValueWithoutItsLastCharacterInUpperCase) {
    // "OrvaDatX" loses its X and is upper-cased to ORVADAT, so only the prefix up to the
    // connection line is compared. The sizeof minus 1 leaves out the terminating NUL.
    installation_.WriteLogin("preluxa_ro", "preluxa-ro", "localhost", "OrvaDatX");
    ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.substr(0, sizeof kConnected - 1), kConnected);
}

TEST_F(RunTest, OverlongOrMalformedConfigurationIsRefused) {
    // LOGIN allows at most 50 characters and SCHEMA at most 21. A line without a separator is
    // reported with its line number, here 2. None of these cases creates the download file.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {ConfigEntry(1, "LOGIN", std::string(51, 'u')),
         "Konfigurationswert LOGIN zu lang: 51 Zeichen, hoechstens 50 erlaubt!\n"},
        {ConfigEntry(1, "LOGIN", "u") + ConfigEntry(2, "PASS", "p") + ConfigEntry(3, "NET8", "h") +
             ConfigEntry(4, "SCHEMA", std::string(22, 's')),
         "Konfigurationswert SCHEMA zu lang: 22 Zeichen, hoechstens 21 erlaubt!\n"},
        {"PRELUXA;DB;\nno separator here\n",
         "Konfigurationsdatei ../../files/querandol.ini fehlerhaft (Zeile 2)!\n"},
    };
    for (const Case &c : cases) {
        installation_.WriteConfigText(c.text);
        ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, c.message);
        EXPECT_FALSE(FileExists(File()));
    }
}

TEST_F(RunTest, DownloadFileThatCannotBeOpenedIsReported) {
    // The directory does not exist, so opening the file fails after connecting. The system's error
    // text goes to stderr, prefixed with the program name and the path.
    std::string path = installation_ / "missing-dir/out.dnl";
    ProgramResult result = Run({"IDSTAMM", "T1", path, "1"});
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.out, std::string(kConnected) + "Downloadfile " + path +
                              " konnte nicht geoeffnet werden!\n");
    EXPECT_EQ(result.err, "preluxa: " + path + ": No such file or directory\n");
}

TEST_F(RunTest, WriteErrorOfTheDownloadFileIsAFailure) {
    // Writes to /dev/full fail with no space left, which lets the test make the file writing fail.
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    ProgramResult result = Run({"IDSTAMM", "T1", "/dev/full", "1"});
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_NE(result.out.find("Downloadfile /dev/full konnte nicht vollstaendig geschrieben "
                              "werden!\n"),
              std::string::npos)
        << result.out;
}

// Kept last: it changes the schema.
TEST_F(RunTest, WriterFailureGivesItsAbortMessageAndKeepsTheFileClosedNormally) {
    // Without this table the writer's query fails partway through the run.
    ExecSql("DROP TABLE Orvadat.Orv113Awv");
    ProgramResult result = Run({"IDSTAMM", "T1", File(), "1"});
    // The fixture is reloaded right after the run, before any check, so the schema is restored
    // even if an expectation fails.
    LoadFixture(kFixture);
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.out, std::string(kConnected) +
                              "Ausweise gesamt: 0 davon in Datei gestellt: 0\n"
                              "Programmabbruch: Fehler bei Erstellung der Datei IDSTAMM!\n");
    // Mode 1 truncated the file before the writer failed; it stays empty, not removed.
    EXPECT_EQ(ReadBytes(File()), "");
}

} // namespace
