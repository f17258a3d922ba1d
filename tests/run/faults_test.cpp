// Faults of the database and its server, and the read-only promise: the
// generator never changes the database, whatever it builds.
#include "support/installation.h"
#include "support/limited_login.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <thread>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 255;

// CHECKSUM TABLE of every table the generator reads.
std::map<std::string, std::string> ChecksumTables() {
    std::map<std::string, std::string> sums;
    for (const char *table : kGeneratorTables) {
        sums[table] = QueryRow(std::string("CHECKSUM TABLE Orvadat.") + table + " EXTENDED").at(1);
    }
    return sums;
}

// The first column of the first row of a query on a connection of the
// caller's own (the shared admin connection is not for other threads); empty
// without a row.
std::string QueryValueOn(MYSQL *connection, const std::string &sql) {
    std::string value;
    if (mysql_query(connection, sql.c_str()) == 0) {
        MYSQL_RES *result = mysql_store_result(connection);
        if (result != nullptr) {
            MYSQL_ROW row = mysql_fetch_row(result);
            if (row != nullptr && row[0] != nullptr) {
                value = row[0];
            }
            mysql_free_result(result);
        }
    }
    return value;
}

class FaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadFixture(ReadSourceFile("db/demo.sql"));
        installation_.WriteTestLogin();
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    Installation installation_;
};

TEST_F(FaultsTest, EveryFunctionLeavesTheDatabaseUnchanged) {
    std::map<std::string, std::string> before = ChecksumTables();
    for (const std::string &function : kDnlFunctions) {
        for (const char *terminal : {"EINGANG-01", "KANTINE-02", "LAGER-03", "ALT-99"}) {
            SCOPED_TRACE(function + " " + terminal);
            ProgramResult result = installation_.Run({function, terminal, File(), "1", "/d"});
            EXPECT_EQ(result.exitStatus, 0) << result.out;
            EXPECT_EQ(result.err, "");
        }
    }
    EXPECT_EQ(ChecksumTables(), before);
}

TEST_F(FaultsTest, UnknownTerminalFailsAndLeavesTheFileUntouched) {
    // ALT-99 has status 8: it exists, so it runs like any terminal without an
    // active row. A name that is not in the table at all fails.
    WriteBytes(File(), "previous");
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        ProgramResult result = installation_.Run({function, "EINGANG-1", File(), "1", "/d"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, "Mit Datenbank verbunden! Schema: ORVADAT\n"
                              "Terminal EINGANG-1 nicht gefunden!\n");
        EXPECT_EQ(ReadBytes(File()), "previous");
    }
}

TEST_F(FaultsTest, GeneratorLoginCanOnlyRead) {
    const std::string grantee = "GRANTEE = \"'preluxa_ro'@'localhost'\"";
    EXPECT_EQ(QueryValue("SELECT GROUP_CONCAT(PRIVILEGE_TYPE) FROM "
                         "information_schema.SCHEMA_PRIVILEGES WHERE " +
                         grantee),
              "SELECT");
    EXPECT_EQ(QueryValue("SELECT GROUP_CONCAT(PRIVILEGE_TYPE) FROM "
                         "information_schema.USER_PRIVILEGES WHERE " +
                         grantee),
              "USAGE");
}

TEST_F(FaultsTest, UnreachableServerGivesTheConnectionFailure) {
    WriteBytes(File(), "previous");
    ProgramResult result = installation_.Run({"IDSTAMM", "EINGANG-01", File(), "1"},
                                             {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"});
    EXPECT_EQ(result.exitStatus, kFailed);
    EXPECT_EQ(result.out,
              "DB-Connect-Error: 2002!Name:preluxa_ro Pwd:*** Net:localhost Schema:ORVADAT\n");
    // The client library's own words, for the administrator.
    EXPECT_EQ(result.err, "preluxa: database: Can't connect to local server through socket "
                          "'/nonexistent/mysqld.sock' (2)\n");
    EXPECT_EQ(ReadBytes(File()), "previous");
}

// Which functions read which table; every function reads the badge, terminal,
// assignment and booking-class tables.
struct TableReaders {
    const char *table;
    std::vector<std::string> functions;
};

const std::vector<std::string> kEveryFunction = kDnlFunctions;

const TableReaders kTableReaders[] = {
    {"Orv301Asw", kEveryFunction},
    {"Orv113Awv", kEveryFunction},
    {"Orv1140Trm", kEveryFunction},
    {"Orv115Tfz", kEveryFunction},
    {"MGSST35P", kEveryFunction},
    {"Orv301Awb", kEveryFunction},
    {"Orv401Zls", {"MGDNL17P", "MGDNL60P"}},
    {"O2002TSW", {"MGDNL17P", "MGDNL18P", "MGDNL60P"}},
    {"Orv113Sto", {"MGDNL17P", "MGDNL31P"}},
    {"Orv119Msd", {"MGDNL18P"}},
    {"Orv102Whl", {"MGDNL18P"}},
};

bool Reads(const TableReaders &readers, const std::string &function) {
    for (const std::string &name : readers.functions) {
        if (name == function) {
            return true;
        }
    }
    return false;
}

// A login that may read every table but one: each lookup then fails on the
// server (1142) for every badge. The walk goes on as before, but the file
// lacks what the lookup would have given, so the run fails; a function that
// does not read the table builds the same file as with the full login.
TEST_F(FaultsTest, EveryTableDeniedInTurnFailsEveryFunctionThatReadsIt) {
    std::map<std::string, std::string> reference;
    for (const std::string &function : kDnlFunctions) {
        ProgramResult result = installation_.Run({function, "EINGANG-01", File(), "1"});
        ASSERT_EQ(result.exitStatus, 0) << result.out;
        reference[function] = ReadBytes(File());
        ASSERT_NE(reference[function], "") << function;
    }

    for (const TableReaders &readers : kTableReaders) {
        LimitedLogin login("preluxa_deny", readers.table);
        installation_.WriteLogin(login.user(), LimitedLogin::kPassword, "localhost", "orvadat.");
        for (const std::string &function : kDnlFunctions) {
            SCOPED_TRACE(std::string(readers.table) + " denied, " + function);
            WriteBytes(File(), "previous");
            ProgramResult result = installation_.Run({function, "EINGANG-01", File(), "1"});
            if (!Reads(readers, function)) {
                EXPECT_EQ(result.exitStatus, 0) << result.out;
                EXPECT_EQ(SortedRecords(ReadBytes(File()), function),
                          SortedRecords(reference[function], function));
                EXPECT_EQ(result.err, "");
                continue;
            }
            EXPECT_EQ(result.exitStatus, kFailed) << result.out;
            EXPECT_NE(result.err.find("command denied"), std::string::npos) << result.err;
            const std::string table = readers.table;
            if (table == "Orv1140Trm" || table == "Orv115Tfz") {
                // Without the terminal's row and assignments no walk can be
                // right; the file is not touched.
                EXPECT_EQ(result.out, "Mit Datenbank verbunden! Schema: ORVADAT\n"
                                      "Terminal EINGANG-01 konnte nicht gelesen werden! "
                                      "SQLCode:1142\n");
                EXPECT_EQ(ReadBytes(File()), "previous");
                continue;
            }
            const std::string abort =
                "Programmabbruch: Fehler bei Erstellung der Datei " + function + "!\n";
            ASSERT_GE(result.out.size(), abort.size());
            EXPECT_EQ(result.out.substr(result.out.size() - abort.size()), abort);
        }
    }
}

// MGDNL18P reads the terminal's display definitions, and the value code of
// each, before its walk. LAGER-03 has definitions but shows no badge a
// display set of its own, so no statement of its walk reads the display
// tables: a login that may not read them fails only those statements. The
// run ends as for a statement failing in the walk: the walk goes on as
// before, then the abort line, the server's reason and exit status 255.
TEST_F(FaultsTest, DisplayDefinitionsDeniedBeforeTheWalkFailMGDNL18P) {
    const std::vector<std::string> args = {"MGDNL18P", "LAGER-03", File(), "1"};
    ProgramResult reference = installation_.Run(args);
    ASSERT_EQ(reference.exitStatus, 0) << reference.out;
    const std::string referenceFile = ReadBytes(File());
    ASSERT_NE(referenceFile, "");

    struct Denial {
        const char *table;           // the table the login may not read
        const char *readableColumns; // what it may read of it
        const char *reason;          // what the server names in its reason
    };
    const Denial denials[] = {
        // The definitions statement.
        {"Orv119Msd", "", "for table `orvadat`.`orv119msd`"},
        {"Orv102Whl", "", "for table `orvadat`.`orv102whl`"},
        // Only the value-code statements, which read FTXT10.
        {"Orv102Whl", "FtxNumSpr, FtxWhl, FtxSpr, FtxT50", "for column 'FTXT10'"},
    };
    for (const Denial &denial : denials) {
        SCOPED_TRACE(std::string(denial.table) + " (" + denial.readableColumns + ")");
        LimitedLogin login("preluxa_deny", denial.table, denial.readableColumns);
        installation_.WriteLogin(login.user(), LimitedLogin::kPassword, "localhost", "orvadat.");
        ProgramResult result = installation_.Run(args);
        EXPECT_EQ(result.exitStatus, kFailed) << result.out;
        EXPECT_EQ(result.out,
                  reference.out + "Programmabbruch: Fehler bei Erstellung der Datei MGDNL18P!\n");
        const std::string reason =
            "preluxa: database: SELECT command denied to user 'preluxa_deny'@'localhost' ";
        EXPECT_EQ(result.err.substr(0, reason.size()), reason) << result.err;
        EXPECT_NE(result.err.find(denial.reason), std::string::npos) << result.err;
        EXPECT_EQ(ReadBytes(File()).size(), referenceFile.size());
    }
}

TEST_F(FaultsTest, MissingBadgeTableFailsEveryFunction) {
    ExecSql("DROP TABLE Orvadat.Orv301Asw");
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        ProgramResult result = installation_.Run({function, "EINGANG-01", File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        const std::string end = function == "MGDNL17P" ? "FehlerCode EndWorkMgDnl17P: -1\n" : "";
        EXPECT_EQ(result.out, "Mit Datenbank verbunden! Schema: ORVADAT\n"
                              "Ausweise gesamt: 0 davon in Datei gestellt: 0\n" +
                                  end + "Programmabbruch: Fehler bei Erstellung der Datei " +
                                  function + "!\n");
        EXPECT_EQ(result.err, "preluxa: database: Table 'orvadat.orv301asw' doesn't exist\n");
        EXPECT_EQ(ReadBytes(File()), "");
    }
}

// The generator's statement on `table` waits behind another connection's
// write lock until the test kills it with KILL QUERY (1317); the lock is then
// released and the walk goes on. The badges after it get their lookups, but
// the one whose statement was killed lacks its rows, so the run fails.
TEST_F(FaultsTest, StatementKilledInMidWalkFailsTheRun) {
    struct KillCase {
        const char *table;    // the table the killed statement reads
        const char *function; // a function that reads it for every badge
    };
    const KillCase cases[] = {
        {"Orv113Sto", "MGDNL31P"}, // location text
        {"MGSST35P", "IDSTAMM"},   // time authorisation: the badge would be dropped silently
        {"O2002TSW", "MGDNL60P"},  // time accounts
    };
    for (const KillCase &c : cases) {
        SCOPED_TRACE(c.table);
        MYSQL *locker = mysql_init(nullptr);
        ASSERT_NE(mysql_real_connect(locker, "localhost", kAdminUser, kAdminPassword, nullptr, 0,
                                     nullptr, 0),
                  nullptr);
        ASSERT_EQ(mysql_query(locker, (std::string("LOCK TABLES Orvadat.") + c.table + " WRITE")
                                          .c_str()),
                  0);
        std::thread killer([&] {
            // The generator's statement waits for the table; kill it there.
            std::string id;
            for (int tries = 0; tries < 600 && id.empty(); ++tries) {
                id = QueryValueOn(locker, "SELECT ID FROM information_schema.PROCESSLIST WHERE "
                                          "USER = 'preluxa_ro' AND STATE LIKE '%metadata lock%'");
                if (id.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            if (!id.empty()) {
                mysql_query(locker, ("KILL QUERY " + id).c_str());
            }
            mysql_query(locker, "UNLOCK TABLES");
        });
        ProgramResult result = installation_.Run({c.function, "EINGANG-01", File(), "1"});
        killer.join();
        mysql_close(locker);
        EXPECT_EQ(result.exitStatus, kFailed) << result.out;
        const std::string abort =
            std::string("Programmabbruch: Fehler bei Erstellung der Datei ") + c.function + "!\n";
        ASSERT_GE(result.out.size(), abort.size());
        EXPECT_EQ(result.out.substr(result.out.size() - abort.size()), abort);
        EXPECT_EQ(result.err, "preluxa: database: Query execution was interrupted\n");
    }
}

} // namespace
