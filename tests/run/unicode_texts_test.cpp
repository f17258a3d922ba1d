// An installation that keeps its texts in utf8mb4 (Debian's default): every
// character the download files can hold is written as a latin1 installation
// writes it; a character they cannot hold never changes a badge silently. An
// identifying value with one refuses its badge, an access row with one is
// left out, a displayed text gets a '?' and a line that says so.
#include "support/installation.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kConnected[] = "Mit Datenbank verbunden! Schema: ORVADAT\n";

// Terminal T1 with reader 1; class A grants time booking and access there.
// Each badge carries the character `c` (UTF-8) in one field:
//   N<c>  the number          P1  the personnel number (its tail is written)
//   K1    the booking class   K2  the second booking class (the first is empty)
//   S1    the PIN             Z1  the badge's display set
//   OK    none; its free text, balance and location text carry it, and so do
//         the labels of slots 1 and 2 of the terminal's display set (a free
//         text covers its whole slot, label included)
std::string Fixture(const std::string &c) {
    return "SET NAMES utf8mb4;"
           "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL, TrmSpr) "
           "  VALUES ('T1', '7700-001', 'S', 1);"
           "INSERT INTO Orvadat.Orv401Zls (ZlsTrm, ZlsLes) VALUES ('T1', 1);"
           "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) "
           "  VALUES ('T1', 'A', '01', '1'), ('T1', 'A', '01', '0');"
           "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl, AswBk2, AswPin, "
           "  AswSal) VALUES "
           "  ('N" + c + "', CURDATE(), '0000000001', 'A', NULL, '11', NULL),"
           "  ('P1', CURDATE(), '000000000" + c + "', 'A', NULL, '12', NULL),"
           "  ('K1', CURDATE(), '0000000003', 'A" + c + "', NULL, '13', NULL),"
           "  ('K2', CURDATE(), '0000000004', NULL, 'A" + c + "', '14', NULL),"
           "  ('S1', CURDATE(), '0000000005', 'A', NULL, '1" + c + "', NULL),"
           "  ('Z1', CURDATE(), '0000000006', 'A', NULL, '16', 'S" + c + "'),"
           "  ('OK', CURDATE(), '0000000007', 'A', NULL, '17', NULL);"
           "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) SELECT AswNum, 1 FROM Orvadat.Orv301Asw;"
           "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) "
           "  SELECT AswNum, 'A', 5 FROM Orvadat.Orv301Asw;"
           "INSERT INTO Orvadat.Orv113Sto (StoNum, StoKtx) VALUES (1, 'L" + c + "');"
           "INSERT INTO Orvadat.O2002TSW (TSWIDN, TswW02, TswF01) "
           "  VALUES ('OK', '+1" + c + "', 'F" + c + "');"
           "INSERT INTO Orvadat.Orv119Msd (MsdSal, MsdLfd, MsdTxt, MsdAnz, MsdWrt, MSDERF) VALUES "
           "  ('S', 1, NULL, 1, 2, 'KORVALD'), ('S', 2, 'O" + c + "', 2, 1, 'KORVALD'),"
           "  ('S', 3, NULL, 2, 21, 'KORVALD');"
           "INSERT INTO Orvadat.Orv102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxT50, FTXT10) VALUES "
           "  (220001, 1, 1, 'L" + c + "', NULL), (220001, 2, 1, 'Saldo', NULL),"
           "  (220002, 1, 1, NULL, '#W1'), (220002, 2, 1, NULL, '#W2'),"
           "  (220002, 21, 1, NULL, '#W21');";
}

struct Built {
    ProgramResult run;
    std::string file;
};

class UnicodeTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    Built Build(const std::string &function, const std::string &terminal = "T1") {
        std::string path = installation_ / (function + ".dnl");
        Built built;
        built.run = installation_.Run({function, terminal, path, "1"});
        built.file = FileExists(path) ? ReadBytes(path) : "";
        return built;
    }
    Installation installation_;
};

// Characters with a Windows-1252 form: every file and every console line as
// a latin1 installation has them.
TEST_F(UnicodeTextsTest, RepresentableCharactersAreWrittenAsLatin1WritesThem) {
    for (const std::string c : {"\xC3\x84", "\xC3\x9F", "\xE2\x82\xAC", "\xE2\x80\x9E"}) {
        SCOPED_TRACE("character " + c);
        std::vector<Built> latin1;
        LoadFixture(Fixture(c), "latin1");
        for (const std::string &function : kDnlFunctions) {
            latin1.push_back(Build(function));
        }
        LoadFixture(Fixture(c), "utf8mb4");
        for (size_t i = 0; i < kDnlFunctions.size(); ++i) {
            SCOPED_TRACE(kDnlFunctions[i]);
            Built unicode = Build(kDnlFunctions[i]);
            EXPECT_EQ(unicode.run.exitStatus, 0);
            EXPECT_EQ(unicode.run.out, latin1[i].run.out);
            EXPECT_EQ(unicode.file, latin1[i].file);
            EXPECT_NE(unicode.file.find("K1"), std::string::npos);
        }
    }
}

struct UnmappableCase {
    const char *name;
    std::string utf8;    // the character (for the combining mark, after an 'e')
    const char *code;    // as the lines name it
    std::string written; // what the character is written as, with what comes before it
};

class UnmappableTest : public UnicodeTextsTest,
                       public ::testing::WithParamInterface<UnmappableCase> {};

TEST_P(UnmappableTest, IdentifyingValuesRefuseTheBadgeAndTextsAreReplacedOpenly) {
    const UnmappableCase &u = GetParam();
    LoadFixture(Fixture(u.utf8), "utf8mb4");
    const std::string code = u.code;
    const std::string tail = " mit Zeichen " + code + " ohne Windows-1252-Form";
    const std::string shownNumber = "N" + u.written.substr(0, u.written.size() - 1) + "<" + code + ">";
    const std::vector<std::string> refusals = {
        "Ausweis K1 nicht in Datei gestellt: AswBkl" + tail + "\n",
        "Ausweis K2 nicht in Datei gestellt: AswBk2" + tail + "\n",
        "Ausweis " + shownNumber + " nicht in Datei gestellt: AswNum" + tail + "\n",
        "Ausweis P1 nicht in Datei gestellt: AswPnr" + tail + "\n",
        "Ausweis S1 nicht in Datei gestellt: AswPin" + tail + "\n",
        "Ausweis Z1 nicht in Datei gestellt: AswSal" + tail + "\n",
    };
    auto expectRefusals = [&](const Built &built) {
        EXPECT_EQ(built.run.exitStatus, 0);
        for (const std::string &line : refusals) {
            EXPECT_NE(built.run.out.find(line), std::string::npos) << line << built.run.out;
        }
        for (const char *refused : {"K1", "K2", "P1", "S1", "Z1", "\"N"}) {
            EXPECT_EQ(built.file.find(refused), std::string::npos) << refused;
        }
        EXPECT_NE(built.file.find("OK"), std::string::npos);
    };

    Built idstamm = Build("IDSTAMM");
    expectRefusals(idstamm);
    EXPECT_NE(idstamm.run.out.find("Ausweise gesamt: 7 davon in Datei gestellt: 1\n"),
              std::string::npos);

    Built mgdnl17p = Build("MGDNL17P");
    expectRefusals(mgdnl17p);
    EXPECT_NE(mgdnl17p.run.out.find("Ausweis OK: StoKtx" + tail + ", als ? geschrieben\n"),
              std::string::npos)
        << mgdnl17p.run.out;
    EXPECT_NE(mgdnl17p.file.find("L" + u.written), std::string::npos);

    Built mgdnl18p = Build("MGDNL18P");
    expectRefusals(mgdnl18p);
    for (const std::string &line :
         {"Terminal T1, Anzeigedefinition 1: FtxT50" + tail + ", als ? geschrieben\n",
          "Terminal T1, Anzeigedefinition 2: MsdTxt" + tail + ", als ? geschrieben\n",
          "Ausweis OK: TswF01" + tail + ", als ? geschrieben\n",
          "Ausweis OK: TswW02" + tail + ", als ? geschrieben\n"}) {
        EXPECT_NE(mgdnl18p.run.out.find(line), std::string::npos) << line << mgdnl18p.run.out;
    }
    for (const std::string &text : {"L" + u.written, "O" + u.written, "F" + u.written,
                                   "1" + u.written}) {
        EXPECT_NE(mgdnl18p.file.find(text), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Characters, UnmappableTest,
    ::testing::Values(UnmappableCase{"l_with_stroke", "\xC5\x81", "U+0141", "?"},
                      UnmappableCase{"emoji", "\xF0\x9F\x98\x80", "U+1F600", "?"},
                      UnmappableCase{"combining_acute", "e\xCC\x81", "U+0301", "e?"},
                      UnmappableCase{"c1_control_80", "\xC2\x80", "U+0080", "?"}),
    [](const ::testing::TestParamInfo<UnmappableCase> &info) { return info.param.name; });

// Where a badge 'B?1' exists, 'BŁ1' written as 'B?1' would hand one
// person's access to another's number: it is refused, and 'B?1' keeps
// exactly its own records.
TEST_F(UnicodeTextsTest, ReplacementNeverMatchesAnotherBadge) {
    LoadFixture("SET NAMES utf8mb4;"
                "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES ('T1', '7700-001', 'S');"
                "INSERT INTO Orvadat.Orv401Zls (ZlsTrm, ZlsLes) VALUES ('T1', 1), ('T1', 2);"
                "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES "
                "  ('T1', 'A', '01', '0'), ('T1', 'B', '02', '0');"
                "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl) VALUES "
                "  ('B?1', CURDATE(), '1', 'A'), ('B\xC5\x81" "1', CURDATE(), '2', 'B');"
                "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES ('B?1', 1), "
                "  ('B\xC5\x81" "1', 1);"
                "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES "
                "  ('B?1', 'A', 5), ('B\xC5\x81" "1', 'B', 5);",
                "utf8mb4");
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        Built built = Build(function);
        EXPECT_EQ(built.run.exitStatus, 0);
        EXPECT_NE(built.run.out.find("Ausweis B<U+0141>1 nicht in Datei gestellt: AswNum mit "
                                     "Zeichen U+0141 ohne Windows-1252-Form\n"),
                  std::string::npos)
            << built.run.out;
        if (function == "MGDNL18P") {
            continue; // no time authorisation: no record for either
        }
        // Only B?1's class A, on reader 1; never class B.
        EXPECT_NE(built.file.find("B?1"), std::string::npos);
        if (function == "MGDNL31P" || function == "IDSTAMM") {
            EXPECT_EQ(built.file.find("B  "), std::string::npos) << built.file;
            EXPECT_NE(built.file.find("A  "), std::string::npos) << built.file;
        }
    }
    Built mgdnl31p = Build("MGDNL31P");
    EXPECT_EQ(mgdnl31p.file.size(), 48u) << "one record: B?1 with class A";
}

// A booking class of the terminal that the files cannot hold: the access
// row is left out with its line; a badge that had only that row gets nothing.
TEST_F(UnicodeTextsTest, AccessRowWithUnmappableClassIsLeftOut) {
    LoadFixture("SET NAMES utf8mb4;"
                "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES ('T1', '7700-001', 'S');"
                "INSERT INTO Orvadat.Orv401Zls (ZlsTrm, ZlsLes) VALUES ('T1', 1);"
                "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES "
                "  ('T1', 'K\xF0\x9F\x98\x80', '01', '0'), ('T1', 'A', '01', '0');"
                "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl) VALUES "
                "  ('E1', CURDATE(), '1', 'A'), ('E2', CURDATE(), '2', 'A');"
                "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES ('E1', 1), ('E2', 1);"
                "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES "
                "  ('E1', 'K\xF0\x9F\x98\x80', 9), ('E1', 'A', 5), ('E2', 'K\xF0\x9F\x98\x80', 9);",
                "utf8mb4");
    for (const std::string function : {"MGDNL31P", "IDSTAMM"}) {
        SCOPED_TRACE(function);
        Built built = Build(function);
        EXPECT_EQ(built.run.exitStatus, 0);
        for (const char *badge : {"E1", "E2"}) {
            EXPECT_NE(built.run.out.find(std::string("Ausweis ") + badge +
                                         ": Buchungsklasse K<U+1F600> nicht in Datei gestellt: "
                                         "M35BKL mit Zeichen U+1F600 ohne Windows-1252-Form\n"),
                      std::string::npos)
                << built.run.out;
        }
        EXPECT_NE(built.file.find("E1"), std::string::npos);
        EXPECT_EQ(built.file.find("E2"), std::string::npos);
        EXPECT_EQ(built.file.find("K?"), std::string::npos);
    }
}

// The terminal's model or display set decides which texts a terminal shows:
// one with a character the client cannot hold ends the run.
TEST_F(UnicodeTextsTest, TerminalWithUnmappableModelFailsTheRun) {
    LoadFixture("SET NAMES utf8mb4;"
                "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) "
                "  VALUES ('T1', '7744-01\xC5\x81', 'S');",
                "utf8mb4");
    Built built = Build("MGDNL18P");
    EXPECT_EQ(built.run.exitStatus, 255);
    EXPECT_EQ(built.run.out, std::string(kConnected) +
                                 "Terminal T1: TRMMOD mit Zeichen U+0141 ohne Windows-1252-Form\n");
}

} // namespace
