// The time authorisation from the badges' booking classes against the
// generator's own per-badge count, on the real server.
#include "db/db.h"
#include "db/kept_rows.h"
#include "lookup/statements.h"
#include "tools/batch/badge_classes.h"
#include "tools/batch/keyed_statements.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
TEST(BadgeClassesTest, AuthorisesAsThePerBadgeCountDoes) {
    LoadFixture(ReadSourceFile("tests/tools/batch/fixtures/hostile.sql"));
    ConnectGenerator();
    EndGeneratorTransaction();
    const std::vector<std::string> keys = KeptColumn(BadgeKeyStatement(), 1);
    ASSERT_GT(keys.size(), 5u);
    const std::vector<std::string> terminals = {"T-7744", "T-7598", "t-7598", "T-7700",
                                                "T-\xDC" "bung", "NONE"};

    BadgeClasses classes;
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
                               find, &classes, &unknownBadge),
              0);
    EXPECT_FALSE(unknownBadge);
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
    EndGeneratorTransaction();
}

} // namespace
