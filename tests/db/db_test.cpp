/*
 * Runs the database layer against a live server. It covers the cursor life cycle of DbExecute,
 * DbFetch and DbFree, the connection's latin1 character set and autocommit setting, and how
 * FormatStatement escapes values into StatementBuffer. Each suite loads its fixture and connects
 * the generator once before its tests. Cursors are freed in TearDown so that a failed assertion
 * leaves no open result behind. Escaping is checked in both the default mode and
 * NO_BACKSLASH_ESCAPES, and a buffer overflow is checked in a forked child because it ends the
 * process.
 */
#include "db/db.h"

#include "support/test_db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Fixture for cursor tests: a three-row table, in which row 2 has a NULL text, is shared by the
// whole suite, and each test runs its statement on cursor_ through Run.
class DbCursorTest : public ::testing::Test {
  protected:
    // Runs once per suite, so the table and the generator's connection are shared by all tests;
    // the fixture is loaded before the generator connects.
    static void SetUpTestSuite() {
        LoadFixture("CREATE TABLE Orvadat.Numbers (N INT, T VARCHAR(20));"
                    "INSERT INTO Orvadat.Numbers VALUES (1, 'eins'), (2, NULL), (3, 'drei');");
        ConnectGenerator();
    }
    // Releases any result a test left open; on a cursor that is already freed or has no result,
    // DbFree returns -1, and that is ignored here.
    void TearDown() override {
        DbFree(&cursor_);
    }
    // Returns DbExecute's status: 0 on success or the server's error number, such as 1146 for a
    // missing table.
    int Run(const char *statement) {
        cursor_.statement = statement;
        return DbExecute(&cursor_);
    }
    // Zero-initialised, so a test that never executes leaves TearDown nothing to free.
    DbCursor cursor_ = {};
};

TEST_F(DbCursorTest, EmptyResultEndsAtOnceAndFreesCleanly) {
    ASSERT_EQ(Run("SELECT N FROM Orvadat.Numbers WHERE N > 10"), 0);
    // An empty result is not an error: the first fetch already reports NO_MORE_ROWS.
    EXPECT_EQ(DbFetch(&cursor_, &CurrentRow), NO_MORE_ROWS);
    EXPECT_EQ(DbFree(&cursor_), 0);
    EXPECT_EQ(DbFree(&cursor_), -1) << "a second free has nothing to release";
}

TEST_F(DbCursorTest, DeliversEveryRowThenLeavesTheRowSlotAlone) {
    ASSERT_EQ(Run("SELECT N, T FROM Orvadat.Numbers ORDER BY N"), 0);
    const char *expected[] = {"eins", nullptr, "drei"};
    for (const char *text : expected) {
        ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
        if (text == nullptr) {
            EXPECT_EQ(CurrentRow[1], nullptr);
        } else {
            EXPECT_STREQ(CurrentRow[1], text);
        }
    }
    // The fetch that reports the end leaves CurrentRow on row 3, so the old pointer still reads
    // "3"; rowsFetched counts 3 until DbFree resets it to 0.
    MYSQL_ROW last = CurrentRow;
    EXPECT_EQ(DbFetch(&cursor_, &CurrentRow), NO_MORE_ROWS);
    EXPECT_EQ(CurrentRow, last);
    EXPECT_STREQ(CurrentRow[0], "3");
    EXPECT_EQ(cursor_.rowsFetched, 3u);
    EXPECT_EQ(DbFree(&cursor_), 0);
    EXPECT_EQ(cursor_.rowsFetched, 0u);
}

TEST_F(DbCursorTest, NeverExecutedOrFailedCursorHasNoResult) {
    DbCursor never = {};
    EXPECT_EQ(DbFetch(&never, &CurrentRow), -1);
    EXPECT_EQ(DbFree(&never), -1);

    // A failed statement leaves result null, so fetch and free return -1 just as on a cursor that
    // was never executed.
    EXPECT_EQ(Run("SELECT N FROM Orvadat.NoSuchTable"), 1146) << "the server's error number";
    EXPECT_EQ(cursor_.result, nullptr);
    EXPECT_EQ(DbFetch(&cursor_, &CurrentRow), -1);
    EXPECT_EQ(DbFree(&cursor_), -1);
    EXPECT_EQ(DbLostConnection(), 0) << "a server-side error is no lost connection";
}

// A failed statement on one cursor must not break the walk of another.
TEST_F(DbCursorTest, OpenCursorSurvivesAnotherCursorsFailedStatement) {
    // cursor_ has read row 1; the other cursor's failure must leave this result in place, so the
    // next fetch yields row 2.
    ASSERT_EQ(Run("SELECT N FROM Orvadat.Numbers ORDER BY N"), 0);
    ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
    DbCursor other = {};
    other.statement = "SELECT x FROM Orvadat.NoSuchTable";
    EXPECT_EQ(DbExecute(&other), 1146);
    ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
    EXPECT_STREQ(CurrentRow[0], "2");
}

TEST_F(DbCursorTest, StatementWithoutResultSetSucceeds) {
    // A statement with no result set returns 0 and leaves result null.
    EXPECT_EQ(Run("SET @preluxa_probe = 1"), 0);
    EXPECT_EQ(cursor_.result, nullptr);
}

TEST_F(DbCursorTest, ConnectionReadsLatin1AndAutocommitIsOff) {
    // The CHAR(0xE4 USING latin1) value must come back as the single byte E4, which shows the
    // results character set is in effect, not only reported.
    ASSERT_EQ(Run("SELECT @@character_set_client, @@character_set_results, @@autocommit, "
                  "CONCAT('h', CHAR(0xE4 USING latin1), 'ngen')"),
              0);
    ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
    EXPECT_STREQ(CurrentRow[0], "latin1");
    EXPECT_STREQ(CurrentRow[1], "latin1");
    EXPECT_STREQ(CurrentRow[2], "0");
    EXPECT_STREQ(CurrentRow[3], "h\xE4ngen") << "one byte per letter, not UTF-8";
}

// The %s and %ld take their values from the list, and %% becomes a single %. In the default mode a
// quote is escaped with a backslash.
TEST(StatementFormatTest, ValuesWithoutBytesToEscapeGiveTheTemplateText) {
    ConnectGenerator();
    FormatStatement("SELECT x FROM t WHERE a = '%s' AND b = %ld AND c LIKE '%%Y%%m'", {"T01", -7L});
    EXPECT_STREQ(StatementBuffer, "SELECT x FROM t WHERE a = 'T01' AND b = -7 AND c LIKE '%Y%m'");
    FormatStatement("WHERE a = '%s'", {"it's"});
    EXPECT_STREQ(StatementBuffer, "WHERE a = 'it\\'s'");
}

// Badge numbers that differ only in how many quotes and backslashes they
// hold, so that a value escaped for the wrong mode finds a neighbour's row,
// no row or a syntax error instead of its own row.
const std::string kAwkwardBadges[] = {
    "O'Brien",
    "O''Brien",
    "back\\slash",
    "back\\\\slash",
    "A'B\\C",
    "A''B\\\\C",
    "A\\'B",
    "A\\''B",
    "A\\\\'B",
    "'",
    "\\",
    "\\'",
    "''",
    "' OR '1'='1",
    "\\' OR 1=1 -- ",
    "say \"x\"",
    "line\nfeed",
    "carriage\rreturn",
    std::string("ctrl\x1AZ"),
    "all '\"\\\n\r\x1A at once",
    "h\xE4ngen '\\",
};

// Writes each byte as two hex digits inside X'…', so the fixture stores the badges with no
// escaping at all; for example, "O'" gives X'4F27'.
std::string HexLiteral(const std::string &bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex = "X'";
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex + "'";
}

// Statement values run once in the server's default escaping mode and once
// with NO_BACKSLASH_ESCAPES in the session of the generator's connection, where
// a backslash is an ordinary character and only a doubled quote stands for a
// quote.
class EscapingModeTest : public ::testing::TestWithParam<bool> {
  protected:
    // Builds one INSERT per badge and loads them all in a single fixture call.
    static void SetUpTestSuite() {
        std::string sql;
        for (const std::string &badge : kAwkwardBadges) {
            sql += "INSERT INTO Orvadat.Orv301Asw (AswNum) VALUES (" + HexLiteral(badge) + ");";
        }
        LoadFixture(sql);
        ConnectGenerator();
    }
    // Saves sql_mode before any change, and sets modeSaved_ only after the save succeeds, so
    // TearDown never restores from an unset variable. The true parameter then appends
    // NO_BACKSLASH_ESCAPES.
    void SetUp() override {
        ASSERT_EQ(mysql_query(DbConnectionHandle(), "SET @preluxa_saved_mode = @@SESSION.sql_mode"),
                  0)
            << mysql_error(DbConnectionHandle());
        modeSaved_ = true;
        if (GetParam()) {
            ASSERT_EQ(
                mysql_query(DbConnectionHandle(),
                            "SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"),
                0)
                << mysql_error(DbConnectionHandle());
        }
    }
    // The connection is shared, so the saved mode must be restored here; otherwise the next test
    // would run in the mode this one chose.
    void TearDown() override {
        DbFree(&cursor_);
        if (modeSaved_) {
            EXPECT_EQ(
                mysql_query(DbConnectionHandle(), "SET SESSION sql_mode = @preluxa_saved_mode"), 0)
                << mysql_error(DbConnectionHandle());
        }
    }
    DbCursor cursor_ = {};
    bool modeSaved_ = false;
};

// The SELECT proves which mode is active. FormatStatement must then escape a quote as
// backslash-quote in the default mode and as a doubled quote under NO_BACKSLASH_ESCAPES.
TEST_P(EscapingModeTest, SessionModeIsTheOneUnderTest) {
    ASSERT_EQ(
        RunStatement(&cursor_, "SELECT FIND_IN_SET('NO_BACKSLASH_ESCAPES', @@sql_mode) > 0", {}),
        0);
    ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
    EXPECT_STREQ(CurrentRow[0], GetParam() ? "1" : "0");
    // Only a doubled quote means a quote in both modes.
    FormatStatement("WHERE a = '%s'", {"it's"});
    EXPECT_STREQ(StatementBuffer, GetParam() ? "WHERE a = 'it''s'" : "WHERE a = 'it\\'s'");
}

// Values are escaped for the connection, so quotes, backslashes and comment
// markers reach the server as data.
TEST_P(EscapingModeTest, TextValuesAreMatchedLiterally) {
    const char *values[] = {
        "plain",      "O'Brien",      "back\\slash",   "' OR '1'='1", "semi; colon --",
        "percent %s", "\xE4\xF6\xFC", "quote\"double", "A'B\\C",      "\\'",
        "\\"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        // Reading the value back as a column shows it reached the server byte for byte. The cursor
        // is reused, so it is freed at the end of each round.
        ASSERT_EQ(RunStatement(&cursor_, "SELECT '%s', %ld", {value, 42L}), 0) << StatementBuffer;
        ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0);
        EXPECT_STREQ(CurrentRow[0], value);
        EXPECT_STREQ(CurrentRow[1], "42");
        DbFree(&cursor_);
    }
}

// A badge number with quotes and backslashes finds exactly its own row.
TEST_P(EscapingModeTest, BadgeNumberFindsExactlyItsRow) {
    for (const std::string &badge : kAwkwardBadges) {
        SCOPED_TRACE(badge);
        // An exact match must give exactly one row, equal to the badge, followed by NO_MORE_ROWS.
        ASSERT_EQ(RunStatement(&cursor_, "SELECT AswNum FROM Orvadat.Orv301Asw WHERE AswNum = '%s'",
                               {badge.c_str()}),
                  0)
            << StatementBuffer;
        ASSERT_EQ(DbFetch(&cursor_, &CurrentRow), 0) << "no row for " << StatementBuffer;
        EXPECT_EQ(std::string(CurrentRow[0]), badge);
        EXPECT_EQ(DbFetch(&cursor_, &CurrentRow), NO_MORE_ROWS) << "more than its own row";
        DbFree(&cursor_);
    }
}

// Values are placed exactly as the client library escapes them for the
// connection in its current mode, whether or not they hold a byte that needs
// escaping.
TEST_P(EscapingModeTest, ValuesArePlacedAsTheClientLibraryEscapesThem) {
    const std::string values[] = {
        "",
        "TRM-003",
        "0000000125",
        "h\xE4ngen \xF1\xFF",
        "it's",
        "say \"x\"",
        "back\\slash",
        "line\nfeed",
        "carriage\rreturn",
        std::string("ctrl\x1AZ"),
        "all '\"\\\n\r\x1A at once",
        "\t tab and blank ",
    };
    for (const std::string &value : values) {
        SCOPED_TRACE(value);
        // mysql_real_escape_string needs room for 2 × length + 1 bytes and returns the length it
        // wrote, which the resize keeps; "it's", for example, gets a 9-byte buffer.
        std::string escaped(2 * value.size() + 1, '\0');
        escaped.resize(mysql_real_escape_string(DbConnectionHandle(), escaped.data(), value.data(),
                                                value.size()));
        FormatStatement("<%s>", {value.c_str()});
        EXPECT_EQ(std::string(StatementBuffer), "<" + escaped + ">");
    }
}

// Names the two instances by mode instead of by 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothModes, EscapingModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("NoBackslashEscapes")
                                               : std::string("DefaultMode");
                         });

// Runs FormatStatement in a child process and reports how it ended and what it
// printed on standard output.
struct ChildResult {
    int exitStatus;
    std::string out;
};

// The child sends its standard output into the pipe and prints around FormatStatement. The parent
// closes its write end so that read reaches end of file once the child exits, and it reports -1 if
// the child did not exit normally.
ChildResult FormatInChild(const std::string &value) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        std::printf("before "); // buffered output is flushed by the exit
        FormatStatement("%s", {value.c_str()});
        std::printf("fitted");
        std::exit(0);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// 1999 characters still fit. At 2000 and above, FormatStatement ends the child with status 1
// before "fitted" is printed, and the expected "before " shows that buffered output is still
// flushed. In either escaping mode a quote takes two characters, so 1000 quotes also overflow.
TEST(StatementFormatTest, StatementOf2000CharactersEndsTheProcessWithStatus1) {
    ConnectGenerator();
    struct Case {
        size_t length;
        int exitStatus;
        const char *out;
    } cases[] = {
        {1999, 0, "before fitted"},
        {2000, 1, "before "},
        {5000, 1, "before "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        ChildResult result = FormatInChild(std::string(c.length, 'x'));
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.out, c.out) << "nothing is printed for an overflow";
    }
    // Escaping counts: 1000 quotes need 2000 characters.
    EXPECT_EQ(FormatInChild(std::string(1000, '\'')).exitStatus, 1);
}

} // namespace
