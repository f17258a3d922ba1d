/*
 * Checks LookupTerminal, which fills a terminal record's model and display-set fields from the
 * terminal table, counts the terminal's assignments from the assignment table, and returns a
 * status. Each test loads rows with LoadLookupFixture, builds the record with MakeTerminal, calls
 * the lookup, and compares the fields, the return value and sometimes the captured standard
 * output. Together the cases pin down trimming, which status values drop a row, the per-field
 * length limits, literal matching of quotes and backslashes, and which fields are left alone when
 * either statement fails.
 */
#include "lookup/terminal.h"

#include "lookup_test_support.h"

#include <string>

namespace {

using TerminalLookupTest = LookupTest;

// One terminal name with the status, trimmed model, trimmed display set and assignment count the
// lookup must give for it; an empty string means the field stays empty.
struct TerminalCase {
    const char *name;
    int status;
    const char *model;      // expected TRMMOD
    const char *displaySet; // expected TRMSAL
    int assignmentCount;
};

// Assignment rows with status NULL, 0 or 1 are counted, and rows with status 4 or 8 are not, so T1
// gets 3 of its 4 rows and T2 gets none.
TEST_F(TerminalLookupTest, FindsActiveTerminalAndCountsActiveAssignments) {
    LoadLookupFixture(R"sql(
        INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL, TrmSta) VALUES
          ('T1', '7744-010  \t ', 'SAL1  ', NULL),
          ('T2', ' 7744', NULL, 0),
          ('T3', 'GONE', 'GONE', 4),
          ('T4', 'GONE', 'GONE', 8);
        INSERT INTO Orvadat.Orv115Tfz (TfzTrm, TfzLiz, TfzMnd, TfzSta) VALUES
          ('T1', 1, 1, NULL), ('T1', 1, 2, 0), ('T1', 2, 1, 1), ('T1', 2, 2, 4),
          ('T2', 1, 1, 4), ('T2', 1, 2, 8),
          ('T3', 1, 1, NULL),
          ('UNLISTED', 1, 1, NULL), ('UNLISTED', 1, 2, NULL);
    )sql");
    // A terminal row with status 4 or 8 still returns 0 with blank fields, and T3's count is taken
    // anyway. Only a name with no terminal row at all gives TERMINAL_NOT_FOUND, and its count then
    // stays 0.
    const TerminalCase cases[] = {
        {"T1", 0, "7744-010", "SAL1", 3}, // trailing blanks and tab trimmed; status 4 not counted
        {"T2", 0, " 7744", "", 0},        // leading blank kept; NULL display set; all inactive
        {"T3", 0, "", "", 1},             // status 4 terminal is absent, its count still taken
        {"T4", 0, "", "", 0},             // status 8 terminal is absent
        // No terminal row at all, whatever the assignments say: a mistyped name.
        {"UNLISTED", TERMINAL_NOT_FOUND, "", "", 0},
        {"NOBODY", TERMINAL_NOT_FOUND, "", "", 0},
    };
    for (const TerminalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRecord terminal = MakeTerminal(c.name);
        std::string out;
        int status = 0;
        // Capturing output lets each case also check that a normal lookup prints nothing.
        out = CaptureStdout([&] { status = LookupTerminal(&terminal); });
        EXPECT_EQ(status, c.status);
        // The name passed in must come back unchanged beside the filled fields.
        EXPECT_STREQ(terminal.TrmNam, c.name);
        EXPECT_STREQ(terminal.TRMMOD, c.model);
        EXPECT_STREQ(terminal.TRMSAL, c.displaySet);
        EXPECT_EQ(terminal.AssignmentCount, c.assignmentCount);
        EXPECT_EQ(out, "");
    }
}

// The model holds up to 10 characters and the display set up to 12, counted after trailing blanks
// and tabs are cut. Eleven characters of model fail with TERMINAL_FIELD_TOO_LONG, leave TRMMOD
// empty and print the field, its length and its limit, while the display set still arrives.
TEST_F(TerminalLookupTest, ValuesLongerThanTheirFieldEndTheLookup) {
    struct LengthCase {
        const char *model;
        const char *displaySet;
        int status;
        const char *storedModel;
        const char *storedDisplaySet;
        const char *out;
    };
    const LengthCase cases[] = {
        {"MODEL67890", "SAL456789012", 0, "MODEL67890", "SAL456789012", ""},
        {"MODEL67890   ", "SAL456789012 \t", 0, "MODEL67890", "SAL456789012", ""},
        {"MODEL678901", "SAL1", TERMINAL_FIELD_TOO_LONG, "", "SAL1",
         "Terminal T'X: TRMMOD zu lang (11 Zeichen, hoechstens 10)\n"},
        {"M", "SAL4567890123", TERMINAL_FIELD_TOO_LONG, "M", "",
         "Terminal T'X: TRMSAL zu lang (13 Zeichen, hoechstens 12)\n"},
    };
    // With VerboseMode cleared, the length message is shown to be printed whatever the verbosity.
    VerboseMode = 0;
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.model);
        // Each pass inserts one row named T'X, spelled with a doubled quote as the SQL literal
        // needs.
        LoadLookupFixture(std::string("INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) "
                                      "VALUES ('T''X', '") +
                          c.model + "', '" + c.displaySet + "')");
        TerminalRecord terminal = MakeTerminal("T'X");
        int status = 0;
        std::string out = CaptureStdout([&] { status = LookupTerminal(&terminal); });
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(terminal.TRMMOD, c.storedModel);
        EXPECT_STREQ(terminal.TRMSAL, c.storedDisplaySet);
        EXPECT_EQ(out, c.out);
    }
}

// The C++ name is T, quote, 1, backslash, x; the fixture SQL writes it with a doubled quote and a
// doubled backslash. The near-miss T'1x shows that the backslash is kept and matched, and only the
// two assignments of the exact name are counted.
TEST_F(TerminalLookupTest, NameWithQuoteAndBackslashIsMatchedLiterally) {
    LoadLookupFixture(R"sql(
        INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES
          ('T''1\\x', 'QUOTED', 'SALQ'), ('T''1x', 'PLAIN', 'SALP');
        INSERT INTO Orvadat.Orv115Tfz (TfzTrm, TfzLiz, TfzMnd) VALUES
          ('T''1\\x', 1, 1), ('T''1\\x', 1, 2), ('T''1x', 1, 1);
    )sql");
    TerminalRecord terminal = MakeTerminal("T'1\\x");
    EXPECT_EQ(LookupTerminal(&terminal), 0);
    EXPECT_STREQ(terminal.TRMMOD, "QUOTED");
    EXPECT_STREQ(terminal.TRMSAL, "SALQ");
    EXPECT_EQ(terminal.AssignmentCount, 2);
}

// With the terminal table gone, the first statement's server error number is returned and left in
// DbStatus. The count is never run, so it stays 0 although T1 has an assignment row.
TEST_F(TerminalLookupTest, FailedTerminalStatementSkipsTheCount) {
    LoadLookupFixture(R"sql(
        INSERT INTO Orvadat.Orv115Tfz (TfzTrm, TfzLiz, TfzMnd) VALUES ('T1', 1, 1);
        DROP TABLE Orvadat.Orv1140Trm;
    )sql");
    TerminalRecord terminal = MakeTerminal("T1");
    EXPECT_EQ(LookupTerminal(&terminal), 1146); // ER_NO_SUCH_TABLE
    EXPECT_EQ(DbStatus, 1146);
    EXPECT_STREQ(terminal.TRMMOD, "");
    EXPECT_STREQ(terminal.TRMSAL, "");
    EXPECT_EQ(terminal.AssignmentCount, 0);
}

// Here the terminal row is read and its fields kept; only the count statement fails, so
// AssignmentCount stays 0 while the error number is returned.
TEST_F(TerminalLookupTest, FailedCountStatementKeepsTheTerminalFields) {
    LoadLookupFixture(R"sql(
        INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMMOD, TRMSAL) VALUES ('T1', '7744-010', 'SAL1');
        DROP TABLE Orvadat.Orv115Tfz;
    )sql");
    TerminalRecord terminal = MakeTerminal("T1");
    EXPECT_EQ(LookupTerminal(&terminal), 1146);
    EXPECT_STREQ(terminal.TRMMOD, "7744-010");
    EXPECT_STREQ(terminal.TRMSAL, "SAL1");
    EXPECT_EQ(terminal.AssignmentCount, 0);
}

} // namespace
