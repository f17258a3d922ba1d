// Which columns' values the installation run may compare, group and order
// itself, as the server describes the columns: a table of types and
// collations created on the test server and read back as the run reads it.
#include "db/db.h"
#include "lookup/statements.h"
#include "tools/batch/column_types.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KindCase {
    const char *definition; // the column's type as created
    ValueKind kind;
    bool twoWays; // the server answers its comparisons two ways
};

const KindCase kKinds[] = {
    {"VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_swedish_ci", VALUES_TEXT, false},
    {"CHAR(10) CHARACTER SET latin1 COLLATE latin1_bin", VALUES_TEXT, false},
    {"VARCHAR(10) CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci", VALUES_TEXT, false},
    {"CHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", VALUES_TEXT, false},
    {"TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", VALUES_TEXT, false},
    // NO PAD: alike on every path for VARCHAR, not for CHAR.
    {"VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_nopad_ci", VALUES_TEXT, false},
    {"CHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_nopad_ci", VALUES_OTHER, true},
    {"CHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_nopad_ai_ci", VALUES_OTHER, true},
    {"CHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin", VALUES_OTHER, true},
    {"CHAR(10) CHARACTER SET latin1 COLLATE latin1_swedish_nopad_ci", VALUES_OTHER, true},
    // Character sets the key cannot be converted into as the literal is.
    {"VARCHAR(10) CHARACTER SET cp1250", VALUES_OTHER, false},
    {"VARCHAR(10) CHARACTER SET ucs2", VALUES_OTHER, false},
    {"TINYINT", VALUES_INTEGER, false},
    {"SMALLINT UNSIGNED", VALUES_INTEGER, false},
    {"MEDIUMINT", VALUES_INTEGER, false},
    {"INT", VALUES_INTEGER, false},
    {"BIGINT", VALUES_INTEGER, false},
    // Values that print alike where they differ, or whose text is not
    // theirs alone.
    {"FLOAT", VALUES_OTHER, false},
    {"DOUBLE", VALUES_OTHER, false},
    {"DECIMAL(10,2)", VALUES_OTHER, false},
    {"DATE", VALUES_OTHER, false},
    {"VARBINARY(10)", VALUES_OTHER, false},
    {"ENUM('a','b')", VALUES_OTHER, false},
};

class ColumnTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DbDisconnect();
        ResetOrvadat();
        std::string columns;
        for (size_t i = 0; i < std::size(kKinds); ++i) {
            columns += (i == 0 ? "" : ", ") + std::string("c") + std::to_string(i) + " " +
                       kKinds[i].definition;
        }
        ExecSql("CREATE TABLE Orvadat.Kinds (" + columns + ")");
        // The process's connection, closed again after the test: one left
        // open leaks when an installation run connects it anew.
        Connect();
        std::string errorText;
        ASSERT_EQ(LoadColumnTypes(&columns_, &errorText), 0) << errorText;
    }
    void TearDown() override { DbDisconnect(); }
    static void Connect() {
        DbDisconnect();
        ASSERT_EQ(DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT"), 0);
    }
    const ColumnType &Column(size_t i) {
        const ColumnType *column =
            FindColumnType(columns_, "kinds", ("C" + std::to_string(i)).c_str());
        EXPECT_NE(column, nullptr);
        return *column;
    }
    std::vector<ColumnType> columns_;
};

TEST_F(ColumnTypesTest, KindOfEachTypeAndCollation) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        SCOPED_TRACE(kKinds[i].definition);
        EXPECT_EQ(KindOfValues(Column(i)), kKinds[i].kind);
        EXPECT_EQ(ComparedTwoWays(Column(i)), kKinds[i].twoWays);
    }
}

// Columns compared with each other: alike in one collation (CHAR and
// VARCHAR alike) or as integers; a hash join only where each side hashes as
// it compares and integers are of one type.
TEST_F(ColumnTypesTest, ColumnsCompareAlikeOnlyInOneTypeAndCollation) {
    ExecSql("CREATE TABLE Orvadat.Pairs (a VARCHAR(5) COLLATE latin1_swedish_ci, "
            "b CHAR(5) COLLATE latin1_swedish_ci, c VARCHAR(5) COLLATE latin1_bin, "
            "e VARCHAR(5) COLLATE latin1_bin, k CHAR(5) COLLATE latin1_bin, "
            "l CHAR(5) COLLATE latin1_bin, "
            "d VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci, i INT, j INT, "
            "u INT UNSIGNED, g BIGINT, f FLOAT, h FLOAT)");
    std::string errorText;
    ASSERT_EQ(LoadColumnTypes(&columns_, &errorText), 0) << errorText;
    const struct {
        const char *a, *b;
        bool alike;
        bool hashJoin;
    } pairs[] = {
        {"a", "b", true, true},   {"a", "c", false, false}, {"a", "d", false, false},
        // A binary collation's hash keeps the trailing blanks of a VARCHAR.
        {"c", "e", true, false},  {"k", "l", true, true},   {"i", "j", true, true},
        {"i", "u", true, false},  {"i", "g", true, false},  {"f", "h", false, false},
        {"a", "i", false, false},
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(pair.a) + " = " + pair.b);
        const ColumnType *a = FindColumnType(columns_, "Pairs", pair.a);
        const ColumnType *b = FindColumnType(columns_, "Pairs", pair.b);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(CompareAlike(*a, *b), pair.alike);
        EXPECT_EQ(HashJoinAlike(*a, *b), pair.hashJoin);
        for (const char *form : {" = ", " IN (SELECT "}) {
            const std::string statement = std::string("SELECT a FROM Orvadat.Pairs WHERE x = "
                                                      "'%s' AND i = 5 AND ") +
                                          pair.a + form + pair.b;
            EXPECT_EQ(ComparedPairsAlike(columns_, statement), pair.alike) << statement;
        }
    }
}

// The columns each statement of the generator names and compares, on the
// installation's schema.
TEST_F(ColumnTypesTest, StatementsNameTheirColumns) {
    std::string errorText;
    DbDisconnect();
    ResetOrvadat();
    Connect();
    ASSERT_EQ(LoadColumnTypes(&columns_, &errorText), 0) << errorText;
    std::vector<std::string> named;
    for (const ColumnType *column : ColumnsOfStatement(columns_, kTimeAuthorisationStatement)) {
        named.push_back(column->table + "." + column->column);
    }
    EXPECT_EQ(named, (std::vector<std::string>{"mgsst35p.M35TRM", "mgsst35p.M35BCH",
                                               "mgsst35p.M35BKL", "orv301awb.AWBBKL",
                                               "orv301awb.AWBASW"}));
    // Their comparisons of two columns are alike in the schema, and stop
    // being so when one side changes its collation.
    for (const char *statement : {kTimeAuthorisationStatement, kAccessStatement,
                                  kLocationStatement, kBadgeMessageStatement,
                                  kBadgeValueCodeStatement, kTerminalMessageStatement}) {
        EXPECT_TRUE(ComparedPairsAlike(columns_, statement)) << statement;
    }
    ExecSql("ALTER TABLE Orvadat.Orv301Awb MODIFY AWBBKL VARCHAR(10) COLLATE latin1_bin NULL");
    ASSERT_EQ(LoadColumnTypes(&columns_, &errorText), 0) << errorText;
    EXPECT_FALSE(ComparedPairsAlike(columns_, kTimeAuthorisationStatement));
    EXPECT_FALSE(ComparedPairsAlike(columns_, kAccessStatement));
    EXPECT_TRUE(ComparedPairsAlike(columns_, kLocationStatement));
}

} // namespace
