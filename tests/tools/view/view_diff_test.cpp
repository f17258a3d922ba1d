// preluxa-view --diff: files the generator wrote from two states of the demo
// installation compared badge by badge, record order left out of it, and
// hand-made files for the PIN, the encodings and the refusals.
#include "tools/view/view_diff.h"

#include "shared/file_layouts.h"
#include "shared/layouts.h"
#include "shared/record_layout.h"
#include "support/capture.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/test_db.h"
#include "tools/view/diff_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The gate every Generate run writes its files for; the LONG case also inserts its MGSST35P row
// under this terminal name.
const char kTerminal[] = "EINGANG-01";

// The summary's end for a file without readers in which no badge comes to
// pass, or ceases to pass, the terminal.
const std::string kNoTerminalAccess =
    "access gained: 0 badges on the terminal, access lost: 0 badges on the terminal";

// Splits text at each occurrence of end, which may be longer than one character. For example,
// "a\r\nb" with "\r\n" gives {"a", "b"}, "a\n" gives {"a"}, and "" gives an empty vector. Two ends
// in a row give an empty line between them.
std::vector<std::string> Lines(const std::string &text, const char *end = "\n") {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t stop;
    // The search restarts after the whole end string, so a "\r\n" end is skipped as a unit and no
    // "\n" is left over at the start of the next line.
    while ((stop = text.find(end, start)) != std::string::npos) {
        lines.push_back(text.substr(start, stop - start));
        start = stop + std::strlen(end);
    }
    // A trailing end adds no empty last line, so a program output that ends with "\n" has exactly
    // as many elements as printed lines.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Runs preluxa-view in dir with LC_ALL set to locale. The default "C" makes the table and CSV
// output bytes independent of the locale of the machine running the tests.
ProgramResult View(const std::vector<std::string> &args, const std::string &dir,
                   const std::string &locale = "C") {
    return RunProgram(PRELUXA_VIEW_BINARY, args, dir, "", {"LC_ALL=" + locale});
}

// The dates a case's expectations name, read from the database around the
// generator runs.
struct Dates {
    std::string oldValidFrom;  // AswGvo of badge 10002 before the change
    std::string oldValidUntil; // its AswGbi before
    std::string newValidFrom;  // and after
    std::string newValidUntil;
    std::string validFrom10004; // AswGvo of badge 10004
    std::string yesterday;      // CURDATE() - 1 day, YYYYMMDD
    std::string today18P;       // the date of an MGDNL18P "#W1" slot
};

// Reads one date column of one Orv301Asw row as YYYYMMDD. The column and badge are pasted into the
// statement as given, so only literal column names and badge numbers are passed. For example,
// BadgeDate("AswGvo", "10004") fills validFrom10004.
std::string BadgeDate(const char *column, const char *badge = "10002") {
    return QueryValue(std::string("SELECT DATE_FORMAT(") + column +
                      ", '%Y%m%d') FROM Orvadat.Orv301Asw WHERE AswNum = '" + badge + "'");
}

// What --diff must say for one type: exit status, summary line and, when
// `rows` is not empty, every row of its CSV output.
struct Expected {
    // Compared by string equality with the entries of kDnlFunctions, so it must be the full type
    // name.
    const char *type;
    // Every case listed in this file expects 1, the status for files that differ.
    int exitStatus;
    // The first output line, compared whole in table form.
    std::string summary;
    // In printed order: rows of an added badge leave Old empty (",,|x|"), rows of a removed one
    // leave New empty ("|x|,").
    std::vector<std::string> rows;
};

// A change of the demo installation and what it does to each file of the
// gate; a type not listed must show no difference.
struct DiffCase {
    // Shown through SCOPED_TRACE so a failure names the case.
    const char *name;
    // Run after "USE Orvadat; ", so the table names need no schema.
    std::string change; // statements run after loading the demo
    // Called with the dates GeneratePair read, because the expected rows hold dates that follow
    // the database's day and the local day.
    std::function<std::vector<Expected>(const Dates &)> expected;
};

// The rows of badge 10002 leaving the file, for the four files with access.
std::vector<Expected> Badge10002Removed(const Dates &d) {
    // The removal rows in the order the tool prints them for MGDNL17P: validity and flags, the
    // five reader classes marked lost, then Reader07, StoKtx and Reader08.
    std::vector<std::string> rows17 = {
        "10002,removed,AswGvo,|" + d.oldValidFrom + "|,", "10002,removed,TimeAuthFlag,|1|,",
        "10002,removed,AccessFlag,|1|,", "10002,removed,TswW02,|  4.75-|,"};
    // Reader 05 is not among these; it shows up only in the case that clears its ZlsSta.
    for (const char *reader : {"01", "02", "03", "04", "06"}) {
        rows17.push_back(std::string("10002,lost,ReaderClass") + reader + ",|B  |,");
    }
    rows17.insert(rows17.end(), {"10002,removed,Reader07,|07|,", "10002,removed,StoKtx,|Hal|,",
                                 "10002,removed,Reader08,|08|,"});
    // Only the three fixed-length files with readers are covered. The blocked case adds MGDNL18P
    // and IDSTAMM; the LONG case adds only IDSTAMM, so there MGDNL18P must show no difference. The
    // reader counts match the lost rows: five ReaderClass rows give "5 readers" for MGDNL17P, and
    // three give "3 readers" for MGDNL60P.
    return {
        {"MGDNL17P", 1,
         "MGDNL17P: old 7 badges, new 6 badges: 0 added, 1 removed, 0 changed; access gained: 0 "
         "badges on 0 readers, access lost: 1 badge on 5 readers",
         rows17},
        {"MGDNL31P",
         1,
         "MGDNL31P: old 4 badges, new 3 badges: 0 added, 1 removed, 0 changed; access gained: 0 "
         "badges on the terminal, access lost: 1 badge on the terminal",
         {"10002,removed,AswGvo,|" + d.oldValidFrom + "|,",
          "10002,removed,AswGbi,|" + d.oldValidUntil + "|,", "10002,removed,TimeAuthFlag,|1|,",
          "10002,removed,AccessFlag,|1|,", "10002,lost,M35BKL,|B  |,",
          "10002,removed,StoKtx,|Hal|,"}},
        {"MGDNL60P",
         1,
         "MGDNL60P: old 7 badges, new 6 badges: 0 added, 1 removed, 0 changed; access gained: 0 "
         "badges on 0 readers, access lost: 1 badge on 3 readers",
         {"10002,removed,AswGvo,|" + d.oldValidFrom + "|,", "10002,removed,TimeAuthFlag,|1|,",
          "10002,removed,AccessFlag,|1|,", "10002,removed,TswW09,|   1.5-|,",
          "10002,lost,ReaderClass01,|B  |,", "10002,lost,ReaderClass02,|B  |,",
          "10002,lost,ReaderClass03,|B  |,"}},
    };
}

// Each case starts again from the freshly loaded demo in GeneratePair, so changes never pile up
// from one case to the next.
std::vector<DiffCase> Cases() {
    return {
        {"badge 10008 added with time booking and class B",
         "INSERT INTO Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl, AswGrp, AswAtp, AswSpr, AswPin, "
         "  AswLiz, AswMnd) VALUES ('10008', CURDATE() - INTERVAL 1 DAY, '0000000004718', 'B', "
         "  'PROD', 1, 1, '9999', 1, 1);"
         "INSERT INTO Orv113Awv (AwvNum, AwvSto) VALUES ('10008', 200);"
         "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('10008', 'T', 1), "
         "  ('10008', 'B', 5);",
         [](const Dates &d) -> std::vector<Expected> {
             // The new badge's AswGvo is yesterday because the insert sets CURDATE() - INTERVAL 1
             // DAY, read from the database.
             std::vector<std::string> rows17 = {"10008,added,AswGvo,,|" + d.yesterday + "|",
                                                "10008,added,TimeAuthFlag,,|1|",
                                                "10008,added,AccessFlag,,|1|"};
             for (const char *reader : {"01", "02", "03", "04", "06"}) {
                 rows17.push_back(std::string("10008,gained,ReaderClass") + reader + ",,|B  |");
             }
             rows17.insert(rows17.end(), {"10008,added,Reader07,,|07|", "10008,added,StoKtx,,|Hal|",
                                          "10008,added,Reader08,,|08|"});
             // The MGDNL18P date slot uses the local day (today18P). The insert sets no AswGbi and
             // MGDNL31P shows |00000000|. IDSTAMM shows AswPnr '0000000004718' as |4718|, AwvSto
             // 200 as |00200| and the PIN as |****| because --show-pin is not given.
             return {
                 {"MGDNL17P", 1,
                  "MGDNL17P: old 7 badges, new 8 badges: 1 added, 0 removed, 0 changed; access "
                  "gained: 1 badge on 5 readers, access lost: 0 badges on 0 readers",
                  rows17},
                 {"MGDNL18P",
                  1,
                  "MGDNL18P: old 5 badges, new 6 badges: 1 added, 0 removed, 0 changed",
                  {"10008,added,Slot1,,|Datum       " + d.today18P + "|",
                   "10008,added,Slot2,,|Saldo               |",
                   "10008,added,Slot3,,|Gleitzeit           |",
                   "10008,added,Slot4,,|Info                |",
                   "10008,added,Slot5,,| Vormonat           |",
                   "10008,added,Slot6,,|Mehrarbeit          |",
                   "10008,added,Slot7,,|Resturlaub          |",
                   "10008,added,Slot8,,|Espa\xF1"
                   "a              |"}},
                 {"MGDNL31P",
                  1,
                  "MGDNL31P: old 4 badges, new 5 badges: 1 added, 0 removed, 0 changed; access "
                  "gained: 1 badge on the terminal, access lost: 0 badges on the terminal",
                  {"10008,added,AswGvo,,|" + d.yesterday + "|", "10008,added,AswGbi,,|00000000|",
                   "10008,added,TimeAuthFlag,,|1|", "10008,added,AccessFlag,,|1|",
                   "10008,gained,M35BKL,,|B  |", "10008,added,StoKtx,,|Hal|"}},
                 {"MGDNL60P",
                  1,
                  "MGDNL60P: old 7 badges, new 8 badges: 1 added, 0 removed, 0 changed; access "
                  "gained: 1 badge on 3 readers, access lost: 0 badges on 0 readers",
                  {"10008,added,AswGvo,,|" + d.yesterday + "|", "10008,added,TimeAuthFlag,,|1|",
                   "10008,added,AccessFlag,,|1|", "10008,gained,ReaderClass01,,|B  |",
                   "10008,gained,ReaderClass02,,|B  |", "10008,gained,ReaderClass03,,|B  |"}},
                 {"IDSTAMM",
                  1,
                  "IDSTAMM: old 7 badges, new 8 badges: 1 added, 0 removed, 0 changed; access "
                  "gained: 1 badge on the terminal, access lost: 0 badges on the terminal",
                  {"10008,added,AswGvo,,|" + d.yesterday + "|", "10008,added,AwvSto,,|00200|",
                   "10008,added,TimeAuthFlag,,|1|", "10008,added,AccessFlag,,|1|",
                   "10008,added,AswSpr,,|1|", "10008,added,AswSal,,|STD|",
                   "10008,gained,M35BKL,,|B  |", "10008,added,AswPnr,,|4718|",
                   "10008,added,AswAtp,,|1|", "10008,added,AswPin,,|****|"}},
             };
         }},
        {"badge 10002 blocked", "UPDATE Orv301Asw SET AswSta = 4 WHERE AswNum = '10002';",
         [](const Dates &d) {
             // A blocked badge leaves all five files. The MGDNL18P entry has no rows, so for that
             // file only its summary and table header are checked.
             std::vector<Expected> expected = Badge10002Removed(d);
             expected.push_back({"MGDNL18P",
                                 1,
                                 "MGDNL18P: old 5 badges, new 4 badges: 0 added, 1 removed, 0 "
                                 "changed",
                                 {}});
             expected.push_back(
                 {"IDSTAMM",
                  1,
                  "IDSTAMM: old 7 badges, new 6 badges: 0 added, 1 removed, 0 changed; access "
                  "gained: 0 badges on the terminal, access lost: 1 badge on the terminal",
                  {"10002,removed,AswGvo,|" + d.oldValidFrom + "|,",
                   "10002,removed,AswGbi,|" + d.oldValidUntil + "|,",
                   "10002,removed,AwvSto,|00200|,", "10002,removed,TimeAuthFlag,|1|,",
                   "10002,removed,AccessFlag,|1|,", "10002,removed,AswSpr,|1|,",
                   "10002,removed,AswSal,|STD|,", "10002,lost,M35BKL,|B  |,",
                   "10002,removed,AswPnr,|4712|,", "10002,removed,AswAtp,|1|,"}});
             return expected;
         }},
        // A class of four characters does not fit the fixed-length files, so
        // the generator leaves the badge out of them; IDSTAMM carries it.
        {"badge 10002 refused: its class B replaced by LONG",
         "UPDATE Orv301Awb SET AWBBKL = 'LONG' WHERE AWBASW = '10002' AND AWBBKL = 'B';"
         "INSERT INTO MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) "
         "  VALUES ('EINGANG-01', 'LONG', '03', '0');",
         [](const Dates &d) {
             // The files with readers see 10002 as removed. IDSTAMM keeps the badge as changed: it
             // loses B and gains LONG, and its access counts stay 0 because the inserted MGSST35P
             // row still gives LONG a reader at the terminal.
             std::vector<Expected> expected = Badge10002Removed(d);
             expected.push_back(
                 {"IDSTAMM",
                  1,
                  "IDSTAMM: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; " +
                      kNoTerminalAccess,
                  {"10002,lost,M35BKL,|B  |,", "10002,gained,M35BKL,,|LONG|"}});
             return expected;
         }},
        // The writers put a badge's classes on every active reader.
        {"reader 3 switched off, reader 5 on",
         "UPDATE Orv401Zls SET ZlsSta = 8 WHERE ZlsTrm = 'EINGANG-01' AND ZlsLes = 3;"
         "UPDATE Orv401Zls SET ZlsSta = NULL WHERE ZlsTrm = 'EINGANG-01' AND ZlsLes = 5;",
         [](const Dates &) -> std::vector<Expected> {
             // MGDNL17P moves the same four badges from ReaderClass03 to ReaderClass05. MGDNL60P
             // shows only the loss and counts 0 gains, since its rows here name readers 01 to 03
             // only. Several classes on one reader appear space-separated, each padded to three
             // characters, as in "|A  | |B  |".
             return {
                 {"MGDNL17P",
                  1,
                  "MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 4 changed; access "
                  "gained: 4 badges on 1 reader, access lost: 4 badges on 1 reader",
                  {"10001,lost,ReaderClass03,|A  | |B  |,",
                   "10001,gained,ReaderClass05,,|A  | |B  |", "10002,lost,ReaderClass03,|B  |,",
                   "10002,gained,ReaderClass05,,|B  |", "10003,lost,ReaderClass03,|A  | |VIP|,",
                   "10003,gained,ReaderClass05,,|A  | |VIP|", "10007,lost,ReaderClass03,|A  |,",
                   "10007,gained,ReaderClass05,,|A  |"}},
                 {"MGDNL60P",
                  1,
                  "MGDNL60P: old 7 badges, new 7 badges: 0 added, 0 removed, 4 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 4 badges on 1 reader",
                  {"10001,lost,ReaderClass03,|A  | |B  |,", "10002,lost,ReaderClass03,|B  |,",
                   "10003,lost,ReaderClass03,|A  | |VIP|,", "10007,lost,ReaderClass03,|A  |,"}},
             };
         }},
        // Class A's two reader rows become one, so the badges with A have
        // one access item less: fewer records, the same access.
        {"class A's reader row 02 moved to reader 01",
         "UPDATE MGSST35P SET M35LES = '01' "
         "  WHERE M35TRM = 'EINGANG-01' AND M35BKL = 'A' AND M35LES = '02';",
         [](const Dates &) -> std::vector<Expected> {
             // MGDNL17P and MGDNL60P end their summary with reader counts; MGDNL31P and IDSTAMM
             // end with the terminal wording, so two endings are needed.
             const std::string noAccess = "; access gained: 0 badges on 0 readers, access lost: 0 "
                                          "badges on 0 readers";
             const std::string noClass = std::string("; ") + kNoTerminalAccess;
             const std::string counts =
                 ": old 7 badges, new 7 badges: 0 added, 0 removed, 3 changed";
             // A "records" row compares how many records a badge has: 10001 goes from 3 to 2,
             // 10003 from 3 to 2 and 10007 from 4 to 2. MGDNL17P expects 2 to 1 for 10007 instead,
             // so it keeps its own list.
             const std::vector<std::string> twoRows = {"10001,changed,records,3,2",
                                                       "10003,changed,records,3,2",
                                                       "10007,changed,records,4,2"};
             // MGDNL31P counts 4 badges where the others count 7, so its counts part is written
             // out rather than taken from counts.
             return {
                 {"MGDNL17P",
                  1,
                  "MGDNL17P" + counts + noAccess,
                  {"10001,changed,records,3,2", "10003,changed,records,3,2",
                   "10007,changed,records,2,1"}},
                 {"MGDNL31P", 1,
                  "MGDNL31P: old 4 badges, new 4 badges: 0 added, 0 removed, 3 changed" + noClass,
                  twoRows},
                 {"MGDNL60P", 1, "MGDNL60P" + counts + noAccess, twoRows},
                 {"IDSTAMM", 1, "IDSTAMM" + counts + noClass, twoRows},
             };
         }},
        {"badge 10002 moved from class B to class A",
         "UPDATE Orv301Awb SET AWBBKL = 'A' WHERE AWBASW = '10002' AND AWBBKL = 'B';",
         [](const Dates &) -> std::vector<Expected> {
             // For each reader a lost B row is followed by a gained A row. The summary counts no
             // access gained or lost, because the badge passes the same readers before and after.
             std::vector<std::string> rows17;
             for (const char *reader : {"01", "02", "03", "04", "06"}) {
                 rows17.push_back(std::string("10002,lost,ReaderClass") + reader + ",|B  |,");
                 rows17.push_back(std::string("10002,gained,ReaderClass") + reader + ",,|A  |");
             }
             // MGDNL31P and IDSTAMM expect the same two rows, so one vector serves both.
             const std::vector<std::string> rows31 = {"10002,lost,M35BKL,|B  |,",
                                                      "10002,gained,M35BKL,,|A  |"};
             return {
                 {"MGDNL17P", 1,
                  "MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers",
                  rows17},
                 {"MGDNL31P", 1,
                  "MGDNL31P: old 4 badges, new 4 badges: 0 added, 0 removed, 1 changed; " +
                      kNoTerminalAccess,
                  rows31},
                 {"MGDNL60P",
                  1,
                  "MGDNL60P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers",
                  {"10002,lost,ReaderClass01,|B  |,", "10002,gained,ReaderClass01,,|A  |",
                   "10002,lost,ReaderClass02,|B  |,", "10002,gained,ReaderClass02,,|A  |",
                   "10002,lost,ReaderClass03,|B  |,", "10002,gained,ReaderClass03,,|A  |"}},
                 {"IDSTAMM", 1,
                  "IDSTAMM: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; " +
                      kNoTerminalAccess,
                  rows31},
             };
         }},
        // Its IDSTAMM line without access carried its own class T.
        {"badge 10004, time booking only, gets the access class B",
         "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('10004', 'B', 5);",
         [](const Dates &d) -> std::vector<Expected> {
             // Before the insert MGDNL17P had 10004 with AccessFlag 0 and an empty Reader08 (|
             // |); afterwards the flag is 1, the badge gains B on five readers and Reader08
             // becomes |08|.
             std::vector<std::string> rows17 = {"10004,changed,AccessFlag,|0|,|1|"};
             for (const char *reader : {"01", "02", "03", "04", "06"}) {
                 rows17.push_back(std::string("10004,gained,ReaderClass") + reader + ",,|B  |");
             }
             rows17.push_back("10004,changed,Reader08,|  |,|08|");
             // MGDNL31P did not hold 10004 before, so it appears as added, with its AswGvo read
             // from the database. IDSTAMM instead shows it as changed: it gains B, and the old
             // line's own class T leaves with an empty New side.
             return {
                 {"MGDNL17P", 1,
                  "MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 1 badge on 5 readers, access lost: 0 badges on 0 readers",
                  rows17},
                 {"MGDNL31P",
                  1,
                  "MGDNL31P: old 4 badges, new 5 badges: 1 added, 0 removed, 0 changed; access "
                  "gained: 1 badge on the terminal, access lost: 0 badges on the terminal",
                  {"10004,added,AswGvo,,|" + d.validFrom10004 + "|",
                   "10004,added,AswGbi,,|00000000|", "10004,added,TimeAuthFlag,,|1|",
                   "10004,added,AccessFlag,,|1|", "10004,gained,M35BKL,,|B  |",
                   "10004,added,StoKtx,,|Hal|"}},
                 {"MGDNL60P",
                  1,
                  "MGDNL60P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 1 badge on 3 readers, access lost: 0 badges on 0 readers",
                  {"10004,changed,AccessFlag,|0|,|1|", "10004,gained,ReaderClass01,,|B  |",
                   "10004,gained,ReaderClass02,,|B  |", "10004,gained,ReaderClass03,,|B  |"}},
                 {"IDSTAMM",
                  1,
                  "IDSTAMM: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 1 badge on the terminal, access lost: 0 badges on the terminal",
                  {"10004,changed,AccessFlag,|0|,|1|", "10004,gained,M35BKL,,|B  |",
                   "10004,changed,M35BKL,|T  |,"}},
             };
         }},
        {"validity of badge 10002 changed",
         "UPDATE Orv301Asw SET AswGvo = AswGvo - INTERVAL 10 DAY, "
         "  AswGbi = AswGbi + INTERVAL 100 DAY WHERE AswNum = '10002';",
         [](const Dates &d) -> std::vector<Expected> {
             // The dates are read after the change; 10 days earlier and 100 days later move both
             // values. MGDNL17P and MGDNL60P show only AswGvo, while MGDNL31P and IDSTAMM show
             // AswGbi too.
             const std::string from =
                 "10002,changed,AswGvo,|" + d.oldValidFrom + "|,|" + d.newValidFrom + "|";
             const std::string until =
                 "10002,changed,AswGbi,|" + d.oldValidUntil + "|,|" + d.newValidUntil + "|";
             return {
                 {"MGDNL17P",
                  1,
                  "MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers",
                  {from}},
                 {"MGDNL31P",
                  1,
                  "MGDNL31P: old 4 badges, new 4 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on the terminal, access lost: 0 badges on the terminal",
                  {from, until}},
                 {"MGDNL60P",
                  1,
                  "MGDNL60P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers",
                  {from}},
                 {"IDSTAMM",
                  1,
                  "IDSTAMM: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on the terminal, access lost: 0 badges on the terminal",
                  {from, until}},
             };
         }},
        {"balance TswW02 of badge 10001 changed",
         "UPDATE O2002TSW SET TswW02 = '-2.25' WHERE TSWIDN = '10001';",
         [](const Dates &) -> std::vector<Expected> {
             // The database value '-2.25' appears with a trailing minus as |  2.25-|. MGDNL18P
             // shows the same balance inside the text of Slot2. No other file changes.
             return {
                 {"MGDNL17P",
                  1,
                  "MGDNL17P: old 7 badges, new 7 badges: 0 added, 0 removed, 1 changed; access "
                  "gained: 0 badges on 0 readers, access lost: 0 badges on 0 readers",
                  {"10001,changed,TswW02,| 12.50 |,|  2.25-|"}},
                 {"MGDNL18P",
                  1,
                  "MGDNL18P: old 5 badges, new 5 badges: 0 added, 0 removed, 1 changed",
                  {"10001,changed,Slot2,|Saldo         12.50 |,|Saldo          2.25-|"}},
             };
         }},
    };
}

// Each test gets its own Installation. Every file is written under its out directory and named by
// state and type.
class ViewDiffTest : public ::testing::Test {
  protected:
    // Generate needs the login and out/ before its first run.
    void SetUp() override {
        installation_.WriteTestLogin();
        MakeDirs(installation_ / "out");
    }

    // For example, FileOf("old", "MGDNL31P") gives the installation's out/old.MGDNL31P.
    std::string FileOf(const std::string &state, const std::string &type) const {
        return installation_ / ("out/" + state + "." + type);
    }

    // Runs the generator for every type at the gate into out/STATE.TYPE.
    void Generate(const std::string &state) const {
        for (const std::string &type : kDnlFunctions) {
            // On failure ASSERT_EQ ends only this helper, not the calling test, and the output of
            // the failing run is attached to the message.
            ProgramResult run = installation_.Run({type, kTerminal, FileOf(state, type), "1"});
            ASSERT_EQ(run.exitStatus, 0) << type << "\n" << run.out << run.err;
        }
    }

    // Writes the files of the demo as loaded ("old") and after `change`
    // ("new"), from one day: the demo's dates follow the database's day and
    // an MGDNL18P date slot the local day, so both are read before and
    // after, and the pair is made again once when the day turned meanwhile.
    Dates GeneratePair(const std::string &change) const {
        // Read once per process and reloaded before every pair, so each case starts from the same
        // demo state.
        static const std::string demo = ReadSourceFile("db/demo.sql");
        Dates dates;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The database date and the local date are joined into one key; a change in either
            // during the attempt makes the pair inconsistent.
            std::string day = QueryValue("SELECT CURDATE()") + LocalDate("%F");
            LoadFixture(demo);
            // Read before the change, because updates such as the validity case overwrite these
            // values.
            dates.oldValidFrom = BadgeDate("AswGvo");
            dates.oldValidUntil = BadgeDate("AswGbi");
            Generate("old");
            ExecSql("USE Orvadat; " + change);
            Generate("new");
            // Read after the change, for cases that expect the new validity.
            dates.newValidFrom = BadgeDate("AswGvo");
            dates.newValidUntil = BadgeDate("AswGbi");
            dates.validFrom10004 = BadgeDate("AswGvo", "10004");
            // Taken from the database's CURDATE(), the same day the cases' INSERT statements use.
            dates.yesterday =
                QueryValue("SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%Y%m%d')");
            // Day, month and two-digit year, matching the MGDNL18P "#W1" slot text.
            dates.today18P = LocalDate("%d.%m.%y");
            // If the day key still matches, the files and dates come from one day. Otherwise the
            // whole pair is made again from a fresh demo load.
            if (QueryValue("SELECT CURDATE()") + LocalDate("%F") == day) {
                return dates;
            }
        }
        // Reached only when the day key changed in both attempts; the test fails but still returns
        // the last dates.
        ADD_FAILURE() << "the day turned twice while the files were written";
        return dates;
    }

    ProgramResult Diff(const std::string &type, std::vector<std::string> options = {}) const {
        // Options come first, after --diff; the file names follow. No TYPE is given, so the files
        // must identify their type themselves.
        options.insert(options.begin(), "--diff");
        options.push_back(FileOf("old", type));
        options.push_back(FileOf("new", type));
        return View(options, installation_.workDir());
    }

    Installation installation_;
};

// Every case is checked against every type; a type missing from a case's expectations must report
// no difference at all.
TEST_F(ViewDiffTest, ChangesOfTheInstallationAsEachFileShowsThem) {
    for (const DiffCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        Dates dates = GeneratePair(c.change);
        std::vector<Expected> expected = c.expected(dates);
        for (const std::string &type : kDnlFunctions) {
            SCOPED_TRACE(type);
            auto found = std::find_if(expected.begin(), expected.end(),
                                      [&type](const Expected &e) { return type == e.type; });
            // The table form is checked for all types; the CSV form only where rows are listed.
            ProgramResult table = Diff(type);
            EXPECT_EQ(table.err, "");
            std::vector<std::string> lines = Lines(table.out);
            ASSERT_FALSE(lines.empty());
            // A type not listed must give exit 0 and a single summary line with zero counts,
            // without a header line.
            if (found == expected.end()) {
                EXPECT_EQ(table.exitStatus, 0) << table.out;
                EXPECT_EQ(lines.size(), 1u) << table.out;
                EXPECT_NE(lines[0].find(": 0 added, 0 removed, 0 changed"), std::string::npos)
                    << lines[0];
                continue;
            }
            EXPECT_EQ(table.exitStatus, found->exitStatus) << table.out;
            EXPECT_EQ(lines[0], found->summary);
            // A reported difference is followed by a table whose header line starts with AswNum.
            ASSERT_GE(lines.size(), 2u) << table.out;
            EXPECT_EQ(lines[1].substr(0, 6), "AswNum") << table.out;
            if (found->rows.empty()) {
                continue;
            }
            ProgramResult csv = Diff(type, {"--csv"});
            EXPECT_EQ(csv.exitStatus, found->exitStatus);
            // CSV lines end in "\r\n". The first row is the quoted summary, the second the header,
            // and both are dropped before the remaining rows are compared in order.
            std::vector<std::string> rows = Lines(csv.out, "\r\n");
            ASSERT_GE(rows.size(), 2u) << csv.out;
            EXPECT_EQ(rows[1], "AswNum,Change,Field,Old,New");
            rows.erase(rows.begin(), rows.begin() + 2);
            EXPECT_EQ(rows, found->rows) << csv.out;
        }
    }
}

// The records of a file in another order: the generator may deliver the
// rows of one badge that tie in any order.
std::string Shuffled(const std::string &file, const std::string &type, unsigned seed) {
    // IDSTAMM is split into lines, and each one gets its "\r\n" back. The other types are cut into
    // fixed-length records; a shorter tail would become a record of its own.
    std::vector<std::string> records;
    if (type == "IDSTAMM") {
        for (const std::string &line : Lines(file, "\r\n")) {
            records.push_back(line + "\r\n");
        }
    } else {
        size_t length = FindFileType(type)->recordLength;
        for (size_t start = 0; start < file.size(); start += length) {
            records.push_back(file.substr(start, length));
        }
    }
    // Seeded so each seed gives the same order on every run.
    std::mt19937 random(seed);
    std::string shuffled;
    // Shuffled again until the order differs from the input, so the test compares really reordered
    // files. With one record or none, any order equals the input and the loop stops after one
    // pass.
    do {
        std::shuffle(records.begin(), records.end(), random);
        shuffled.clear();
        for (const std::string &record : records) {
            shuffled += record;
        }
    } while (shuffled == file && records.size() > 1);
    return shuffled;
}

// The added badge 10009 makes old and new differ in every type, which is why the unshuffled run
// must exit with 1.
TEST_F(ViewDiffTest, RecordOrderDoesNotCount) {
    GeneratePair("INSERT INTO Orv301Asw (AswNum, AswGvo, AswPnr, AswBkl, AswSpr, AswLiz, AswMnd) "
                 "  VALUES ('10009', CURDATE(), '0000000004719', 'A', 1, 1, 1);"
                 "INSERT INTO Orv113Awv (AwvNum, AwvSto) VALUES ('10009', 300);"
                 "INSERT INTO Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES ('10009', 'T', 1), "
                 "  ('10009', 'A', 2);");
    for (const std::string &type : kDnlFunctions) {
        SCOPED_TRACE(type);
        const std::string old = ReadBytes(FileOf("old", type));
        // The JSON output of the unshuffled pair is the reference for every seed.
        const ProgramResult unshuffled = Diff(type, {"--json"});
        ASSERT_EQ(unshuffled.exitStatus, 1) << unshuffled.out << unshuffled.err;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(seed);
            // The same records in another order: no difference.
            WriteBytes(FileOf("shuffled", type), Shuffled(old, type, seed));
            ProgramResult same = View({"--diff", FileOf("old", type), FileOf("shuffled", type)},
                                      installation_.workDir());
            EXPECT_EQ(same.exitStatus, 0) << same.out;
            EXPECT_EQ(Lines(same.out).size(), 1u) << same.out;
            // The new file shuffled: the same differences as unshuffled,
            // but for the file name.
            WriteBytes(FileOf("new", type), Shuffled(ReadBytes(FileOf("new", type)), type, seed));
            ProgramResult moved = Diff(type, {"--json"});
            EXPECT_EQ(moved.exitStatus, 1);
            EXPECT_EQ(moved.out, unshuffled.out);
        }
    }
}

// One run of preluxa-view and all it must print.
struct RunCase {
    // Arguments without the program name; relative file names resolve in the scratch directory.
    std::vector<std::string> args;
    const char *locale;
    int exitStatus;
    std::string out;
    std::string err;
};

// Runs each case in dir under its own locale and checks the exit status, all of stdout and stderr.
void ExpectRuns(const std::vector<RunCase> &cases, const ScratchDir &dir) {
    for (const RunCase &c : cases) {
        // Shown through SCOPED_TRACE so a failure names the locale and command line.
        std::string shown = std::string("LC_ALL=") + c.locale + " preluxa-view";
        for (const std::string &arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        ProgramResult result = View(c.args, dir.path(), c.locale);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.out, c.out);
        // Only the start of stderr is compared, so a case may give just the first line of a longer
        // message.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // A status-2 case must expect a message; any other status must leave stderr empty.
        if (c.exitStatus == 2) {
            EXPECT_NE(c.err, "");
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

// The PIN stands masked unless --show-pin asks for it; a changed PIN alone
// is a difference.
TEST(ViewDiffFiles, PinIsMaskedUnlessAskedFor) {
    ScratchDir dir;
    const std::string day = LocalDate("%Y%m%d");
    // 501 changes its PIN, 502 goes from no PIN to one, 503 leaves and 504 arrives. That gives the
    // summary's 2 changed, 1 removed and 1 added.
    WriteBytes(dir / "old.ids", MasterLine("501", "4711", day) + MasterLine("502", "", day) +
                                    MasterLine("503", "0815", day));
    WriteBytes(dir / "new.ids", MasterLine("501", "9876", day) + MasterLine("502", "1234", day) +
                                    MasterLine("504", "2468", day));
    const std::string summary =
        "IDSTAMM: old 3 badges, new 3 badges: 1 added, 1 removed, 2 changed; access gained: 1 "
        "badge on the terminal, access lost: 1 badge on the terminal";
    // Builds the ten rows of a badge that is added or removed, with the other master fields as
    // MasterLine writes them.
    auto presence = [&day](const std::string &badge, const std::string &pin, bool added) {
        std::string change = added ? "added" : "removed";
        // M35BKL rows say gained or lost; the rest say added or removed. The value goes in New for
        // an added badge and in Old for a removed one.
        auto row = [&](const std::string &field, const std::string &value) {
            return badge + "," + (field == "M35BKL" ? (added ? "gained" : "lost") : change) + "," +
                   field + "," + (added ? "," + value : value + ",") + "\r\n";
        };
        return row("AswGvo", "|" + day + "|") + row("AwvSto", "|00200|") +
               row("TimeAuthFlag", "|1|") + row("AccessFlag", "|1|") + row("AswSpr", "|1|") +
               row("AswSal", "|STD|") + row("M35BKL", "|A  |") + row("AswPnr", "|77|") +
               row("AswAtp", "|1|") + row("AswPin", "|" + pin + "|");
    };
    // In CSV the summary is a quoted first line ahead of the column header.
    const std::string header = "\"" + summary + "\"\r\nAswNum,Change,Field,Old,New\r\n";
    // The empty old PIN of 502 stays || and is not masked; only PINs that are present become
    // |****|.
    ExpectRuns(
        {
            {{"--diff", "--csv", "old.ids", "new.ids"},
             "C",
             1,
             header + "501,changed,AswPin,|****|,|****|\r\n502,changed,AswPin,||,|****|\r\n" +
                 presence("503", "****", false) + presence("504", "****", true),
             ""},
            {{"--diff", "--csv", "--show-pin", "old.ids", "new.ids"},
             "C",
             1,
             header + "501,changed,AswPin,|4711|,|9876|\r\n502,changed,AswPin,||,|1234|\r\n" +
                 presence("503", "0815", false) + presence("504", "2468", true),
             ""},
        },
        dir);
    ProgramResult json = View({"--diff", "--json", "old.ids", "new.ids"}, dir.path());
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_NE(json.out.find("{\"field\": \"AswPin\", \"change\": \"changed\", \"old\": "
                            "[\"****\"], \"new\": [\"****\"]}"),
              std::string::npos)
        << json.out;
    // None of the PINs may appear anywhere in the JSON output, since --show-pin was not given.
    for (const char *pin : {"4711", "9876", "1234", "0815", "2468"}) {
        EXPECT_EQ(json.out.find(pin), std::string::npos) << pin;
    }
}

// Table and CSV in the locale's character set or --encoding, JSON in UTF-8;
// TYPE decides over the file names.
TEST(ViewDiffFiles, EncodingsAndType) {
    ScratchDir dir;
    const std::string day = LocalDate("%Y%m%d");
    // The names end in .31P and .17P; TYPE settles the type, which without TYPE would be refused,
    // as TroubleIsExitStatusTwo shows.
    WriteBytes(dir / "old.31P", AccessRecord("601", day, "A",
                                             "S\xFC"
                                             "d"));
    WriteBytes(dir / "new.17P", AccessRecord("601", day, "A", "Ost"));
    const std::string summary =
        "MGDNL31P: old 1 badge, new 1 badge: 0 added, 0 removed, 1 changed; " + kNoTerminalAccess +
        "\n";
    // The table pads each column to its widest value.
    const std::string header = "AswNum  Change   Field   Old    New\n";
    const std::string utf8 = "601     changed  StoKtx  |S\xC3\xBC"
                             "d|  |Ost|\n";
    const std::string raw = "601     changed  StoKtx  |S\xFC"
                            "d|  |Ost|\n";
    // Under C.UTF-8 the non-ASCII character is printed as a UTF-8 sequence, under C as the single
    // byte in the file. --encoding overrides the locale in either direction. TYPE is accepted as
    // 31P, as MGDNL31P and in lower case.
    ExpectRuns(
        {
            {{"--diff", "old.31P", "new.17P", "31P"}, "C.UTF-8", 1, summary + header + utf8, ""},
            {{"--diff", "old.31P", "new.17P", "31P"}, "C", 1, summary + header + raw, ""},
            {{"--diff", "--encoding=utf-8", "old.31P", "new.17P", "MGDNL31P"},
             "C",
             1,
             summary + header + utf8,
             ""},
            {{"--diff", "--encoding=windows-1252", "old.31P", "new.17P", "31p"},
             "C.UTF-8",
             1,
             summary + header + raw,
             ""},
        },
        dir);
    // Run under the default C locale, yet the JSON holds the UTF-8 form.
    ProgramResult json = View({"--diff", "--json", "old.31P", "new.17P", "31P"}, dir.path());
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_NE(json.out.find("\"old\": [\"S\xC3\xBC"
                            "d\"], \"new\": [\"Ost\"]"),
              std::string::npos)
        << json.out;
}

// Badges whose records are the same, in whatever order, are counted and
// not compared; the others are, whatever their place in the file, and an
// IDSTAMM line without its line end stays a line of its own.
TEST(ViewDiffFiles, OnlyBadgesThatDifferAreCompared) {
    const std::string day = LocalDate("%Y%m%d");
    // 602's two records come back in the other order and count as unchanged. 603 changes its
    // StoKtx, 601 leaves and 604 arrives, which gives one each of changed, removed and added.
    const std::string old31 = AccessRecord("601", day, "A", "Ost") +
                              AccessRecord("602", day, "A", "Ost") +
                              AccessRecord("602", day, "B", "Ost") +
                              AccessRecord("603", day, "A", "Ost");
    const std::string new31 = AccessRecord("602", day, "B", "Ost") +
                              AccessRecord("602", day, "A", "Ost") +
                              AccessRecord("603", day, "A", "West") +
                              AccessRecord("604", day, "A", "Ost");
    // The comparison library is called directly, without the command line.
    DownloadDiff fixed = CompareDownloads(*FindFileType("MGDNL31P"), old31, new31);
    EXPECT_EQ(fixed.oldBadges, 3u);
    EXPECT_EQ(fixed.newBadges, 3u);
    EXPECT_EQ(fixed.added, 1u);
    EXPECT_EQ(fixed.removed, 1u);
    EXPECT_EQ(fixed.changed, 1u);

    // One IDSTAMM line of 14 quoted fields: the badge, a second value, then 12 empty fields from
    // the loop over fields 2 to 13.
    auto line = [](const std::string &badge, const std::string &name) {
        std::string text = "\"" + badge + "\",\"" + name + "\"";
        for (int field = 2; field < 14; ++field) {
            text += ",\"\"";
        }
        return text;
    };
    const std::string oldIds = line("701", "A") + "\r\n" + line("702", "B") + "\r\n";
    // The last line has no line end and must still count as 701's line, so 701 is equal and only
    // 702, whose second field changes from B to C, is listed.
    const std::string newIds = line("702", "C") + "\r\n" + line("701", "A");
    DownloadDiff lines = CompareDownloads(*FindFileType("IDSTAMM"), oldIds, newIds);
    EXPECT_EQ(lines.oldBadges, 2u);
    EXPECT_EQ(lines.newBadges, 2u);
    EXPECT_EQ(lines.changed, 1u);
    ASSERT_EQ(lines.badges.size(), 1u);
    EXPECT_EQ(lines.badges[0].badge, "702");
}

// Whatever goes wrong gives exit status 2 and a message, never a comparison:
// a file that does not read whole is not compared, also when both files are
// the same. A wrong value in a field is compared as it stands.
TEST(ViewDiffFiles, TroubleIsExitStatusTwo) {
    ScratchDir dir;
    const std::string day = LocalDate("%Y%m%d");
    const std::string good = AccessRecord("701", day, "A", "Ost");
    WriteBytes(dir / "a.31P", good);
    WriteBytes(dir / "b.31P", good + AccessRecord("702", day, "B", "Ost"));
    // The record length is 48, so a record followed by 47 characters leaves record 2 one character
    // short.
    WriteBytes(dir / "cut.31P", good + good.substr(0, 47));
    std::string broken = good;
    // Index 4 is column 5 in the expected message.
    broken[4] = '\n';
    WriteBytes(dir / "break.31P", broken);
    // The extra "2" ends up as TimeAuthFlag |2|; it is compared like any other value and gives
    // exit 1, not 2.
    WriteBytes(dir / "flag.31P", AccessRecord("701", day, "A", "Ost", "2"));
    WriteBytes(dir / "b.17P", "");
    std::string short_ = MasterLine("801", "", day);
    // Dropping everything up to the first comma leaves 13 of the 14 fields.
    WriteBytes(dir / "short.ids", short_.substr(short_.find(',') + 1));
    WriteBytes(dir / "master.ids", MasterLine("801", "", day));
    // File names without an extension, so the type cannot be taken from them; both contents are
    // multiples of the 48-character record.
    WriteBytes(dir / "old", std::string(45 * 48, ' '));
    WriteBytes(dir / "new", std::string(45 * 48, ' '));
    // Only the --diff with --check conflict expects the usage text after its message.
    const std::string usage =
        "usage: preluxa-view [--csv | --json] [--check] [--show-pin] [--encoding=ENC] FILE "
        "[TYPE]\n"
        "       preluxa-view --help | --version\n"
        "       preluxa-view --diff [--csv | --json] [--show-pin] [--encoding=ENC] OLD NEW "
        "[TYPE]\n";
    // The cut file is refused even when it is both OLD and NEW, and a line break is reported even
    // with --json. Identical files give exit 0 and the summary alone.
    ExpectRuns(
        {
            {{"--diff", "a.31P", "missing.31P"},
             "C",
             2,
             "",
             "preluxa-view: cannot read 'missing.31P': No such file or directory\n"},
            {{"--diff", "a.31P", "cut.31P"},
             "C",
             2,
             "",
             "preluxa-view: 'cut.31P' is not a whole MGDNL31P file: record 2: only 47 of 48 "
             "characters\n"},
            {{"--diff", "cut.31P", "cut.31P"},
             "C",
             2,
             "",
             "preluxa-view: 'cut.31P' is not a whole MGDNL31P file: record 2: only 47 of 48 "
             "characters\n"},
            {{"--diff", "--json", "break.31P", "a.31P"},
             "C",
             2,
             "",
             "preluxa-view: 'break.31P' is not a whole MGDNL31P file: record 1: line break at "
             "column 5\n"},
            {{"--diff", "master.ids", "short.ids"},
             "C",
             2,
             "",
             "preluxa-view: 'short.ids' is not a whole IDSTAMM file: record 1: 13 fields instead "
             "of 14\n"},
            {{"--diff", "a.31P", "b.17P"},
             "C",
             2,
             "",
             "preluxa-view: 'a.31P' is a MGDNL31P file, 'b.17P' a MGDNL17P file: give TYPE\n"},
            {{"--diff", "old", "new"},
             "C",
             2,
             "",
             "preluxa-view: cannot tell the type of 'old' and 'new': give it as TYPE\n"},
            {{"--diff", "a.31P", "b.31P", "MGDNL99P"},
             "C",
             2,
             "",
             "preluxa-view: unknown file type 'MGDNL99P'\n"},
            {{"--diff", "--check", "a.31P", "b.31P"},
             "C",
             2,
             "",
             "preluxa-view: options '--diff' and '--check' do not go together\n" + usage},
            {{"--diff", "--csv", "--json", "a.31P", "b.31P"},
             "C",
             2,
             "",
             "preluxa-view: options '--csv' and '--json' do not go together\n"},
            {{"--diff", "a.31P"},
             "C",
             2,
             "",
             "preluxa-view: option '--diff' needs two files, OLD and NEW\n"},
            {{"--diff", "a.31P", "b.31P", "31P", "extra"},
             "C",
             2,
             "",
             "preluxa-view: too many arguments: 'extra'\n"},
            {{"--show-pin", "--check", "master.ids"},
             "C",
             2,
             "",
             "preluxa-view: options '--check' and '--show-pin' do not go together\n"},
            {{"--diff", "a.31P", "a.31P"},
             "C",
             0,
             "MGDNL31P: old 1 badge, new 1 badge: 0 added, 0 removed, 0 changed; " +
                 kNoTerminalAccess + "\n",
             ""},
            {{"--diff", "--csv", "a.31P", "flag.31P"},
             "C",
             1,
             "\"MGDNL31P: old 1 badge, new 1 badge: 0 added, 0 removed, 1 changed; " +
                 kNoTerminalAccess +
                 "\"\r\n"
                 "AswNum,Change,Field,Old,New\r\n701,changed,TimeAuthFlag,|1|,|2|\r\n",
             ""},
        },
        dir);
}

// The function preluxa-batch calls prints what the command line prints, and
// names the calling program in its messages.
TEST(ViewDiffFiles, PrintDownloadDiffAsTheCommandLine) {
    ScratchDir dir;
    const std::string day = LocalDate("%Y%m%d");
    WriteBytes(dir / "a.31P", AccessRecord("901", day, "A", "Ost"));
    // 901 changes its class from A to B and 902 is new with an empty StoKtx, so every format has a
    // difference to print.
    WriteBytes(dir / "b.31P",
               AccessRecord("901", day, "B", "Ost") + AccessRecord("902", day, "B", ""));
    const FileType &type = *FindFileType("MGDNL31P");
    // Each format the library offers must match byte for byte what the command prints for the same
    // files.
    for (OutputFormat format : {OUTPUT_TABLE, OUTPUT_CSV, OUTPUT_JSON}) {
        SCOPED_TRACE(format);
        DiffOptions options;
        options.format = format;
        // The command runs under the C locale, where table and CSV come out in the file's own
        // bytes, as in EncodingsAndType. So the library call asks for windows-1252.
        options.encoding = ENCODING_WINDOWS_1252;
        // Temporary files stand in for stdout and stderr so that their contents can be read back
        // and compared.
        std::FILE *out = std::tmpfile();
        std::FILE *err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(PrintDownloadDiff(dir / "a.31P", dir / "b.31P", type, options, out, err), 1);
        // Absolute paths, so the command names the files exactly as the library call does.
        std::vector<std::string> args = {"--diff", dir / "a.31P", dir / "b.31P"};
        if (format != OUTPUT_TABLE) {
            args.insert(args.begin(), format == OUTPUT_CSV ? "--csv" : "--json");
        }
        ProgramResult command = View(args, dir.path());
        EXPECT_EQ(command.exitStatus, 1);
        EXPECT_EQ(ReadWholeStream(out), command.out);
        EXPECT_EQ(ReadWholeStream(err), "");
        std::fclose(out);
        std::fclose(err);
    }
    DiffOptions options;
    // The program name is set only here; the messages must name it in place of preluxa-view.
    options.program = "preluxa-batch";
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    // A missing NEW file gives 2, prints nothing on out and writes one message on err.
    EXPECT_EQ(PrintDownloadDiff(dir / "a.31P", dir / "gone.31P", type, options, out, err), 2);
    EXPECT_EQ(ReadWholeStream(out), "");
    EXPECT_EQ(ReadWholeStream(err), "preluxa-batch: cannot read '" + (dir / "gone.31P") +
                                        "': No such file or directory\n");
    std::fclose(out);
    std::fclose(err);
}

} // namespace
