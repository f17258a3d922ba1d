// The time authorisation from the badges' booking classes against the
// generator's own per-badge count, on the real server.
#include "db/db.h"
#include "db/kept_rows.h"
#include "lookup/statements.h"
#include "tools/batch/badge_classes.h"
#include "tools/batch/keyed_statements.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loads the fixture and connects the process's connection to it, as the
// installation run does.
void ConnectTo(const std::string &fixture) {
    DbDisconnect();
    LoadFixture(fixture);
    ASSERT_EQ(DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT"), 0);
}

// The classes of the badges of the key table (`keys`, by id) in latin1, as
// the installation run loads them; every row's badge is among the keys.
void LoadClassesOf(const std::vector<std::string> &keys, BadgeClasses *classes) {
    bool unknownBadge = true;
    const FindBadgeFunction find = [&keys](std::string_view number, uint32_t *id) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == number) {
                *id = static_cast<uint32_t>(i);
                return true;
            }
        }
        return false;
    };
    ASSERT_EQ(LoadBadgeClasses(BadgeClassStatement("latin1", "latin1_swedish_ci"), keys.size(),
                               find, classes, &unknownBadge),
              0);
    EXPECT_FALSE(unknownBadge);
}

class BadgeClassesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        DbDisconnect();
    }
};

std::vector<std::string> KeptColumn(const std::string &statement, unsigned int keyColumns) {
    DbKeptRows rows;
    EXPECT_EQ(KeepRows(statement, keyColumns, &rows), 0) << statement;
    std::vector<std::string> values;
    for (size_t row = 0; row < rows.rowCount; ++row) {
        values.emplace_back(KeptKey(rows, row, 0));
    }
    ReleaseKeptRows(&rows);
    return values;
}

// Every badge number of the key table with every terminal: authorised by
// its classes exactly when the generator's count for the badge is above
// zero. The hostile installation has classes in other letter cases, with
// trailing blanks and NULL, badge numbers that differ in case and trailing
// blanks, and a terminal named in another letter case.
TEST_F(BadgeClassesTest, AuthorisesAsThePerBadgeCountDoes) {
    ASSERT_NO_FATAL_FAILURE(ConnectTo(ReadSourceFile("tests/tools/batch/fixtures/hostile.sql")));
    const std::vector<std::string> keys = KeptColumn(BadgeKeyStatement(), 1);
    ASSERT_GT(keys.size(), 5u);
    const std::vector<std::string> terminals = {"T-7744", "T-7598",     "t-7598",
                                                "T-7700", "T-\334bung", "NONE"};

    BadgeClasses classes;
    ASSERT_NO_FATAL_FAILURE(LoadClassesOf(keys, &classes));
    std::string text;
    ASSERT_TRUE(FormatTerminalClassStatement(terminals, &text));
    std::vector<std::vector<bool>> authorising;
    ASSERT_EQ(LoadTerminalClasses(text, classes, static_cast<unsigned int>(terminals.size()),
                                  &authorising),
              0)
        << text;

    int authorised = 0;
    for (size_t t = 0; t < terminals.size(); ++t) {
        for (size_t badge = 0; badge < keys.size(); ++badge) {
            SCOPED_TRACE(terminals[t] + " " + keys[badge]);
            DbCursor cursor = {};
            ASSERT_EQ(RunStatement(&cursor, kTimeAuthorisationStatement,
                                   {terminals[t].c_str(), keys[badge].c_str()}),
                      0);
            MYSQL_ROW row = nullptr;
            ASSERT_EQ(DbFetch(&cursor, &row), 0);
            const bool counted = row[0] != nullptr && std::atol(row[0]) > 0;
            DbFree(&cursor);
            const bool fromClasses =
                BadgeAuthorised(classes, static_cast<uint32_t>(badge), authorising[t]);
            EXPECT_EQ(fromClasses, counted);
            authorised += fromClasses;
        }
    }
    // Some badges are authorised and some not, so the comparison says something.
    EXPECT_GT(authorised, 3);
    EXPECT_LT(authorised, static_cast<int>(terminals.size() * keys.size()) / 2);
}

// The rows of a cursor, each as its values joined, NULL as "<NULL>".
std::vector<std::string> Rows(DbCursor *cursor, unsigned int columns) {
    std::vector<std::string> rows;
    MYSQL_ROW row = nullptr;
    while (DbFetch(cursor, &row) == 0) {
        std::string text;
        for (unsigned int column = 0; column < columns; ++column) {
            text += std::string(row[column] != nullptr ? row[column] : "<NULL>") + "|";
        }
        rows.push_back(text);
    }
    DbFree(cursor);
    return rows;
}

// The priority of a row as Rows joins it, for ORDER BY AwbZuv DESC: NULL
// below every number.
long Priority(const std::string &row) {
    const std::string value = row.substr(row.rfind('|', row.size() - 2) + 1);
    return value == "<NULL>|" ? -1000000 : std::atol(value.c_str());
}

// Every badge's access rows from the classes are the rows of the
// generator's statement: the same rows, each once, highest priority first.
// Without the class 'k1' beside 'K1' (equal to the server, other bytes),
// which the engine leaves to the joint statement.
TEST_F(BadgeClassesTest, AccessRowsAreThoseOfThePerBadgeStatement) {
    const std::vector<std::string> terminals = {"T-7744", "T-7598", "T-7700", "T-\334bung"};
    ASSERT_NO_FATAL_FAILURE(ConnectTo(ReadSourceFile("tests/tools/batch/fixtures/hostile.sql")));
    std::string check;
    ASSERT_TRUE(FormatAccessPairCheckStatement(terminals, &check));
    EXPECT_EQ(KeptColumn(check, 0), std::vector<std::string>{"1"});
    DbKeptRows apart;
    ASSERT_EQ(KeepRows(check, 0, &apart), 0);
    EXPECT_STREQ(KeptField(apart, 0, 1), "0"); // 'k1' and 'K1' on every terminal
    ReleaseKeptRows(&apart);

    ASSERT_NO_FATAL_FAILURE(ConnectTo(ReadSourceFile("tests/tools/batch/fixtures/hostile.sql") +
                                      "DELETE FROM Orvadat.MGSST35P WHERE BINARY M35BKL = 'k1';"));
    ASSERT_EQ(KeepRows(check, 0, &apart), 0);
    for (unsigned int column = 1; column <= terminals.size(); ++column) {
        EXPECT_STREQ(KeptField(apart, 0, column), "1");
    }
    ReleaseKeptRows(&apart);

    const std::vector<std::string> keys = KeptColumn(BadgeKeyStatement(), 1);
    BadgeClasses classes;
    ASSERT_NO_FATAL_FAILURE(LoadClassesOf(keys, &classes));
    std::string text;
    ASSERT_TRUE(FormatTerminalAccessStatement(terminals, &text));
    TerminalAccess access;
    ASSERT_EQ(
        LoadTerminalAccess(text, classes, static_cast<unsigned int>(terminals.size()), &access), 0)
        << text;
    size_t rowsSeen = 0;
    for (unsigned int t = 0; t < terminals.size(); ++t) {
        DbKeptRows kept;
        std::vector<uint32_t> counts;
        KeepAccessRows(classes, access, t, keys, &kept, &counts);
        uint32_t first = 0;
        for (size_t badge = 0; badge < keys.size(); ++badge) {
            SCOPED_TRACE(terminals[t] + " " + keys[badge]);
            DbCursor fromClasses = {};
            ServeKeptRows(&fromClasses, &kept, first, counts[badge]);
            first += counts[badge];
            const std::vector<std::string> engine = Rows(&fromClasses, 3);
            DbCursor perBadge = {};
            ASSERT_EQ(SendStatement(&perBadge, kAccessStatement,
                                    {terminals[t].c_str(), keys[badge].c_str()}),
                      0);
            const std::vector<std::string> server = Rows(&perBadge, 3);
            ASSERT_EQ(engine.size(), server.size());
            for (size_t i = 0; i < engine.size(); ++i) {
                EXPECT_EQ(Priority(engine[i]), Priority(server[i])) << engine[i];
                EXPECT_EQ(std::count(server.begin(), server.end(), engine[i]), 1) << engine[i];
            }
            rowsSeen += engine.size();
        }
        ReleaseKeptRows(&kept);
    }
    EXPECT_GT(rowsSeen, 10u);
}

} // namespace
