// The installation preluxa-explain's tests run on: the demo of db/demo.sql
// with a few rows more for what the demo lacks.
#pragma once

#include "support/installation.h"
#include "support/process.h"
#include "support/test_db.h"

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

// Rows beyond the demo:
//   30001           client 3, which no terminal is assigned
//   12345678901234  fourteen characters: too long for the fixed-length files;
//                   classes A and LONG (four characters) on the gate
//   10008           a PIN of 34 characters: the badge cursor refuses the row
//   K\xDCCHE-04     a terminal whose name is not ASCII (Windows-1252 U umlaut)
inline const char kExplainExtraRows[] =
    "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswGbi, AswPnr, AswBkl, AswAtp, AswSpr,"
    " AswPin, AswLiz, AswMnd, AswSta) VALUES"
    " ('30001', CURDATE() - INTERVAL 10 DAY, NULL, '0000000007001', 'K', 1, 1, NULL, 1, 3, NULL),"
    " ('12345678901234', CURDATE() - INTERVAL 10 DAY, NULL, '0000000007002', 'A', 1, 1, NULL,"
    "  1, 1, NULL),"
    " ('10008', CURDATE() - INTERVAL 10 DAY, NULL, '0000000007003', 'A', 1, 1,"
    "  '1234567890123456789012345678901234', 1, 1, NULL);"
    "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto, AwvCod, AwvSta) VALUES"
    " ('30001', 400, NULL, NULL), ('12345678901234', 200, NULL, NULL), ('10008', 200, NULL, NULL);"
    "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES"
    " ('30001', 'K', 1), ('12345678901234', 'A', 1), ('12345678901234', 'LONG', 9),"
    " ('10008', 'A', 1);"
    "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES"
    " ('EINGANG-01', 'LONG', '01', '0');"
    "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL, TrmSpr, TrmLiz, TrmMnd, TrmSta)"
    " VALUES ('K\xDC"
    "CHE-04', '7700-001', 'STD', 1, 1, 1, NULL);";

inline void LoadExplainInstallation() {
    LoadFixture(ReadSourceFile("db/demo.sql") + kExplainExtraRows);
}

// Runs preluxa-explain in the installation's working directory.
inline ProgramResult RunExplainProgram(const Installation &installation,
                                       const std::vector<std::string> &args,
                                       const std::vector<std::string> &environment = {"LC_ALL=C"}) {
    return RunProgram(PRELUXA_EXPLAIN_BINARY, args, installation.workDir(), "", environment);
}

// The lines of a text, without their line ends.
inline std::vector<std::string> TextLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The values of a query that gives them one a line (GROUP_CONCAT with '\n').
inline std::vector<std::string> QueryColumn(const std::string &sql) {
    std::vector<std::string> values;
    std::stringstream list(QueryValue(sql));
    std::string value;
    while (std::getline(list, value, '\n')) {
        values.push_back(value);
    }
    return values;
}

// Every terminal name and every badge number of the installation.
inline std::vector<std::string> AllTerminals() {
    return QueryColumn(
        "SELECT GROUP_CONCAT(TrmNam ORDER BY TrmNam SEPARATOR '\\n') FROM Orvadat.Orv1140Trm");
}
inline std::vector<std::string> AllBadges() {
    return QueryColumn(
        "SELECT GROUP_CONCAT(AswNum ORDER BY AswNum SEPARATOR '\\n') FROM Orvadat.Orv301Asw");
}

// The local and the server's date: a comparison that spans midnight is
// made again.
inline std::string Dates() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return std::string(day) + " " + QueryValue("SELECT CURDATE()");
}
