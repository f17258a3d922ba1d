// The run reads one consistent snapshot, whatever the server's default
// isolation level: results kept for the whole walk (the terminal's readers)
// stay right when another connection commits a change in mid-walk.
#include "db/db.h"
#include "lookup/access.h"
#include "writers/mgdnl17p.h"

#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// In the writer's child process: the statement texts sent, and the statement
// before which a second connection adds a reader.
std::vector<std::string> SentStatements;
long ChangeBefore = 0;

void RecordStatement(long, const char *statement) {
    SentStatements.push_back(statement);
}

void AddReaderFromSecondConnection(long statementNumber, const char *) {
    if (statementNumber != ChangeBefore) {
        return;
    }
    MYSQL *other = mysql_init(nullptr);
    if (mysql_real_connect(other, "localhost", kAdminUser, kAdminPassword, nullptr, 0, nullptr,
                           0) == nullptr ||
        mysql_query(other, "INSERT INTO Orvadat.Orv401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES "
                           "('EINGANG-01', 9, 'neu')") != 0) {
        std::_Exit(93);
    }
    mysql_close(other); // autocommit: the row is committed
}

class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadFixture(ReadSourceFile("db/demo.sql"));
        ExecSql("SET GLOBAL TRANSACTION ISOLATION LEVEL READ COMMITTED");
    }
    void TearDown() override {
        ExecSql("SET GLOBAL TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    }
};

TEST_F(SnapshotTest, ConnectionOpensAReadOnlySnapshotAfterSwitchingAutocommitOff) {
    WriterRun run = RunWriterInChild(WriteMGDNL17P, "EINGANG-01", [] {
        // The child has connected already; connect once more to see what a
        // connection sends before the first lookup.
        SentStatements.clear();
        SetDbStatementHookForTests(RecordStatement);
        if (DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT") != 0) {
            std::_Exit(94);
        }
        SetDbStatementHookForTests(nullptr);
        // The known session settings come between (session_settings_test).
        const std::vector<std::string> expected = {
            "SET AUTOCOMMIT = 0", "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
            "START TRANSACTION READ ONLY, WITH CONSISTENT SNAPSHOT"};
        if (SentStatements.size() != 4 ||
            SentStatements[1].rfind("SET SESSION sql_select_limit", 0) != 0) {
            std::_Exit(96);
        }
        SentStatements.erase(SentStatements.begin() + 1);
        if (SentStatements != expected) {
            std::_Exit(95);
        }
    });
    EXPECT_EQ(run.result, 1);
}

TEST_F(SnapshotTest, ReaderAddedInMidWalkChangesNothingWithOrWithoutTheKeptResult) {
    WriterRun before = RunWriterInChild(WriteMGDNL17P, "EINGANG-01", [] {});
    ASSERT_EQ(before.result, 1);
    ASSERT_GT(before.file.size(), 2 * 85u) << "the change must fall between badges";

    for (bool keepReaders : {true, false}) {
        SCOPED_TRACE(keepReaders ? "reader result kept" : "reader statement per badge");
        WriterRun run = RunWriterInChild(WriteMGDNL17P, "EINGANG-01", [keepReaders] {
            SetReaderCacheForTests(keepReaders);
            // Terminal (2 statements), badges (1), the first badge's five
            // lookups: the reader is added before the second badge's first.
            ChangeBefore = DbStatementsSent() + 9;
            SetDbStatementHookForTests(AddReaderFromSecondConnection);
        });
        EXPECT_EQ(QueryValue("SELECT COUNT(*) FROM Orvadat.Orv401Zls WHERE ZlsLes = 9"), "1")
            << "the second connection committed its change";
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, before.out);
        EXPECT_EQ(SortedRecords(run.file, "MGDNL17P"), SortedRecords(before.file, "MGDNL17P"));
        ExecSql("DELETE FROM Orvadat.Orv401Zls WHERE ZlsLes = 9");
    }
}

} // namespace
