// Values that do not fit never change what a badge is allowed: a refused
// access row is left out like an over-long booking class, never read as "no
// access"; a refused badge row is handled like any other row of its number.
#include "writers/idstamm.h"
#include "shared/layouts.h"
#include "writers/mgdnl17p.h"
#include "writers/mgdnl18p.h"
#include "writers/mgdnl31p.h"
#include "writers/mgdnl60p.h"

#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Terminal TR with readers 1 and 2. Every badge has a personnel number, so
// MGDNL18P writes every time-authorised badge.
//   B1  time class T; its only access row has a six-character class
//   B2  time class T; its only access row (class R) has a six-character reader text
//   B3  access class A on reader 01, and the six-character class
//   B4  time class T only
const char kAccessFixture[] = R"sql(
    ALTER TABLE Orvadat.MGSST35P MODIFY M35BKL VARCHAR(10), MODIFY M35LES VARCHAR(10);
    ALTER TABLE Orvadat.Orv301Awb MODIFY AWBBKL VARCHAR(10);
    INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES ('TR', '7700-001', 'S');
    INSERT INTO Orvadat.Orv401Zls (ZlsTrm, ZlsLes) VALUES ('TR', 1), ('TR', 2);
    INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswPnr) VALUES
      ('B1', CURDATE(), 'P1'), ('B2', CURDATE(), 'P2'), ('B3', CURDATE(), 'P3'),
      ('B4', CURDATE(), 'P4');
    INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES ('B1', 1), ('B2', 1), ('B3', 1), ('B4', 1);
    INSERT INTO Orvadat.Orv113Sto (StoNum, StoKtx) VALUES (1, 'EG');
    INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES
      ('B1', 'T', 1), ('B1', 'LONGXX', 5), ('B2', 'T', 1), ('B2', 'R', 5),
      ('B3', 'A', 5), ('B3', 'LONGXX', 9), ('B4', 'T', 1);
    INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES
      ('TR', 'T', '01', '1'), ('TR', 'LONGXX', '01', '0'), ('TR', 'A', '01', '0'),
      ('TR', 'R', 'LONGRD', '0');
)sql";

const char kRefusalLines[] =
    "Ausweis B1: Buchungsklasse LONGXX nicht in Datei gestellt: M35BKL zu lang (6 Zeichen, "
    "hoechstens 5)\n"
    "Ausweis B2: Buchungsklasse R nicht in Datei gestellt: M35LES zu lang (6 Zeichen, "
    "hoechstens 5)\n"
    "Ausweis B3: Buchungsklasse LONGXX nicht in Datei gestellt: M35BKL zu lang (6 Zeichen, "
    "hoechstens 5)\n";

// The badge numbers of a file's records (fixed-length: columns 1-13,
// right-trimmed) or lines (IDSTAMM: the first field), in file order.
std::vector<std::string> BadgesOf(const std::string &file, size_t recordLength) {
    std::vector<std::string> badges;
    if (recordLength == 0) {
        for (size_t start = 0; start < file.size();) {
            size_t end = file.find("\r\n", start);
            std::string line = file.substr(start, end - start);
            badges.push_back(line.substr(1, line.find('"', 1) - 1));
            start = end + 2;
        }
        return badges;
    }
    EXPECT_EQ(file.size() % recordLength, 0u);
    for (size_t start = 0; start + recordLength <= file.size(); start += recordLength) {
        std::string number = file.substr(start, 13);
        badges.push_back(number.substr(0, number.find_last_not_of(' ') + 1));
    }
    return badges;
}

struct WriterCase {
    const char *name;
    WriterFunction writer;
    size_t recordLength; // 0: IDSTAMM lines
    std::vector<std::string> badges;
    const char *console;
};

TEST(RefusalsTest, RefusedAccessRowsAreLeftOutNeverReadAsNoAccess) {
    LoadFixture(kAccessFixture);
    const std::string refusals = kRefusalLines;
    const WriterCase cases[] = {
        // B1 and B2 have a time authorisation, but every access row of theirs
        // was left out: a time-only record would lock them out of the doors
        // their rows name, so they get none. B3 keeps its fitting class.
        {"MGDNL17P", WriteMGDNL17P, Mgdnl17p::kLength, {"B3", "B4"},
         "Ausweise gesamt: 4 davon in Datei gestellt: 2\n"},
        {"MGDNL60P", WriteMGDNL60P, Mgdnl60p::kLength, {"B3", "B4"},
         "Ausweise gesamt: 4 davon in Datei gestellt: 2\n"},
        {"MGDNL31P", WriteMGDNL31P, Mgdnl31p::kLength, {"B3"},
         "Ausweise gesamt: 4 davon in Datei gestellt: 1\n"},
        {"IDSTAMM", WriteIDSTAMM, 0, {"B3", "B4"},
         "Ausweise gesamt: 4 davon in Datei gestellt: 2\n"},
    };
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriterRun run = RunWriter(c.writer, "TR");
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, refusals + c.console);
        EXPECT_EQ(BadgesOf(run.file, c.recordLength), c.badges);
    }
    // MGDNL18P asks for no access profile: every time-authorised badge.
    WriterRun run = RunWriter(WriteMGDNL18P, "TR");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "Ausweise gesamt: 4 davon in Datei gestellt: 3\n");
    EXPECT_EQ(BadgesOf(run.file, Mgdnl18p::kLength), (std::vector<std::string>{"B1", "B2", "B4"}));
}

TEST(RefusalsTest, LocationIsLookedUpOnlyForBadgesThatGetARecord) {
    // With the location statement failing, its line shows each lookup.
    LoadFixture(std::string(kAccessFixture) + "DROP TABLE Orvadat.Orv113Sto;");
    WriterRun run = RunWriter(WriteMGDNL17P, "TR");
    EXPECT_EQ(run.result, 0); // the failed statement fails the run
    EXPECT_EQ(run.out, "Ausweis B1: Buchungsklasse LONGXX nicht in Datei gestellt: M35BKL zu "
                       "lang (6 Zeichen, hoechstens 5)\n"
                       "Ausweis B2: Buchungsklasse R nicht in Datei gestellt: M35LES zu lang "
                       "(6 Zeichen, hoechstens 5)\n"
                       "Ausweis B3: Buchungsklasse LONGXX nicht in Datei gestellt: M35BKL zu "
                       "lang (6 Zeichen, hoechstens 5)\n"
                       "SQL Standortbez. Ermitteln. SQLCode:1146\n"
                       "SQL Standortbez. Ermitteln. SQLCode:1146\n"
                       "Ausweise gesamt: 4 davon in Datei gestellt: 2\n");
}

// MGDNL17P handles only the first row of each badge number; a refused first
// row is that row too. Badge rows:
//   ''          no number at all
//   R1          two rows, both with a location number too long for its field
//   R2, R4, R5  two rows each, one refused, one fitting
//   R3          an ordinary badge
TEST(RefusalsTest, RefusedRowIsThePreviousBadgeInMgdnl17p) {
    LoadFixture(R"sql(
        INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD) VALUES ('TR', '7700-001');
        INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo) VALUES
          ('', CURDATE()), ('R1', CURDATE()), ('R2', CURDATE()), ('R3', CURDATE()),
          ('R4', CURDATE()), ('R5', CURDATE());
        INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES
          ('', 1), ('R1', 123456789), ('R1', 123456788), ('R2', 123456789), ('R2', 1),
          ('R3', 1), ('R4', 1), ('R4', 123456789), ('R5', 123456789), ('R5', 1);
        INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES
          ('', 'T', 1), ('R1', 'T', 1), ('R2', 'T', 1), ('R3', 'T', 1), ('R4', 'T', 1),
          ('R5', 'T', 1);
        INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES
          ('TR', 'T', '01', '1');
    )sql");
    WriterRun run = RunWriter(WriteMGDNL17P, "TR");
    EXPECT_EQ(run.result, 1);
    // The two rows of R2, R4 and R5 tie in the badge statement's order and may
    // come either way; whichever comes first decides and the other is
    // skipped. Never both: a refusal line and a record for one badge would be
    // the fault.
    auto refusal = [](const std::string &badge) {
        return "Ausweis " + badge + " nicht in Datei gestellt: AwvSto zu lang (9 Zeichen, "
                                    "hoechstens 8)\n";
    };
    std::string expected = "Ausweis ohne Nummer nicht in Datei gestellt: AswNum leer\n" +
                           refusal("R1");
    std::vector<std::string> written;
    for (const char *badge : {"R2", "R3", "R4", "R5"}) {
        if (std::string(badge) != "R3" && run.out.find(refusal(badge)) != std::string::npos) {
            expected += refusal(badge);
        } else {
            written.push_back(badge);
        }
    }
    expected += "Ausweise gesamt: 6 davon in Datei gestellt: " + std::to_string(written.size()) +
                "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(BadgesOf(run.file, Mgdnl17p::kLength), written);

    // MGDNL60P and IDSTAMM handle every row: each refused row is reported.
    const std::pair<WriterFunction, size_t> others[] = {
        {WriteMGDNL60P, Mgdnl60p::kLength}, {WriteIDSTAMM, 0}};
    for (const auto &[writer, recordLength] : others) {
        WriterRun other = RunWriter(writer, "TR");
        EXPECT_EQ(other.out, "Ausweis ohne Nummer nicht in Datei gestellt: AswNum leer\n" +
                                 refusal("R1") + refusal("R1") + refusal("R2") + refusal("R4") +
                                 refusal("R5") + "Ausweise gesamt: 10 davon in Datei gestellt: 4\n");
        EXPECT_EQ(BadgesOf(other.file, recordLength),
                  (std::vector<std::string>{"R2", "R3", "R4", "R5"}));
    }
}

} // namespace
