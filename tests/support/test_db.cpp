/*
 * Runs SQL on the test server through one admin connection that is opened on first use, rebuilds
 * the Orvadat schema from the source tree's schema file, and manages the generator's process-wide
 * read-only connection. ResetOrvadat and EndGeneratorTransaction roll back the generator's open
 * transaction, but only once ConnectGenerator has connected it, and then drop the kept terminal
 * lookups. ExecSqlOn drains every result of a multi-statement batch, while QueryRow reads only the
 * first row. Each failure throws std::runtime_error carrying the server's message.
 */
#include "support/test_db.h"

#include "db/db.h"
#include "lookup/access.h"

#include <mysql.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The connection is opened once and kept for the rest of the process, and it is never closed here;
// a null socket leaves the choice to the client library's default.
MYSQL *Admin() {
    static MYSQL *connection = nullptr;
    if (connection == nullptr) {
        connection = ConnectAdmin(nullptr);
    }
    return connection;
}

// Only the first 400 characters of the statement go into the message, since whole schema and
// fixture files pass through here.
void Fail(MYSQL *connection, const std::string &sql) {
    throw std::runtime_error("statement failed: " + std::string(mysql_error(connection)) +
                             "\nin: " + sql.substr(0, 400));
}

} // namespace

MYSQL *ConnectAdmin(const char *socket) {
    MYSQL *connection = mysql_init(nullptr);
    mysql_options(connection, MYSQL_SET_CHARSET_NAME, "latin1");
    // CLIENT_MULTI_STATEMENTS lets one mysql_real_query carry a whole ';'-separated file, which
    // ExecSql and LoadFixture rely on.
    if (mysql_real_connect(connection, "localhost", kAdminUser, kAdminPassword, nullptr, 0, socket,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        // The text is copied before mysql_close frees the handle it belongs to.
        std::string reason = mysql_error(connection);
        mysql_close(connection);
        throw std::runtime_error("cannot reach the test server (is MYSQL_UNIX_PORT set by "
                                 "scripts/test?): " +
                                 reason);
    }
    return connection;
}

void ExecSql(const std::string &sql) {
    ExecSqlOn(Admin(), sql);
}

void ExecSqlOn(MYSQL *connection, const std::string &sql) {
    if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
        Fail(connection, sql);
    }
    // Each statement of the batch leaves one result: a null result with errno 0 is a statement
    // that returns no rows, while a nonzero errno means that statement failed. mysql_next_result
    // returns 0 while more results follow.
    do {
        MYSQL_RES *result = mysql_store_result(connection);
        if (result != nullptr) {
            mysql_free_result(result);
        } else if (mysql_errno(connection) != 0) {
            Fail(connection, sql);
        }
    } while (mysql_next_result(connection) == 0);
    // A failure in a later statement ends the loop with mysql_next_result above 0, so it is caught
    // here rather than inside the loop.
    if (mysql_errno(connection) != 0) {
        Fail(connection, sql);
    }
}

std::vector<std::string> QueryRow(const std::string &sql) {
    MYSQL *connection = Admin();
    if (mysql_real_query(connection, sql.data(), sql.size()) != 0) {
        Fail(connection, sql);
    }
    MYSQL_RES *result = mysql_store_result(connection);
    if (result == nullptr) {
        Fail(connection, sql);
    }
    std::vector<std::string> values;
    MYSQL_ROW row = mysql_fetch_row(result);
    if (row != nullptr) {
        // SQL NULL becomes the text "NULL", so it cannot be told apart from the string 'NULL'.
        // Rows after the first are freed unread.
        for (unsigned i = 0; i < mysql_num_fields(result); ++i) {
            values.push_back(row[i] == nullptr ? "NULL" : row[i]);
        }
    }
    mysql_free_result(result);
    return values;
}

std::string QueryValue(const std::string &sql) {
    std::vector<std::string> row = QueryRow(sql);
    return row.empty() ? "" : row[0];
}

std::string ReadSourceFile(const std::string &relativePath) {
    std::ifstream in(std::string(PRELUXA_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + relativePath);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {
bool GeneratorConnected = false;
}

void ResetOrvadat(const std::string &characterSet) {
    std::string schema = ReadSourceFile("db/schema.sql");
    // Collation names change too, for example latin1_swedish_ci becomes utf8mb4_swedish_ci. The
    // search resumes past the inserted text, so an inserted name that contains "latin1" is never
    // matched again.
    for (size_t at = schema.find("latin1"); at != std::string::npos;
         at = schema.find("latin1", at + characterSet.size())) {
        schema.replace(at, 6, characterSet);
    }
    // The generator's connection runs with autocommit off, so its reads keep a
    // transaction open that holds metadata locks and an old snapshot; ending
    // it lets the schema be dropped and the new fixture be seen.
    if (GeneratorConnected) {
        mysql_rollback(DbConnectionHandle());
    }
    ForgetTerminalReaders();
    // SET NAMES latin1 undoes any SET NAMES utf8mb4 that an earlier fixture left on the shared
    // admin connection.
    ExecSql("SET NAMES latin1; DROP DATABASE IF EXISTS Orvadat");
    ExecSql(schema);
}

void EndGeneratorTransaction() {
    if (GeneratorConnected) {
        mysql_rollback(DbConnectionHandle());
    }
    // What the lookups kept belonged to the transaction just ended.
    ForgetTerminalReaders();
}

void LoadFixture(const std::string &sql, const std::string &characterSet) {
    ResetOrvadat(characterSet);
    // An empty fixture leaves the freshly created schema empty.
    if (!sql.empty()) {
        ExecSql(sql);
    }
}

void ConnectGenerator() {
    if (!GeneratorConnected) {
        int status = DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT");
        if (status != 0) {
            throw std::runtime_error("DbConnect failed with " + std::to_string(status));
        }
        // The flag is set only after a successful connect, so a failed attempt is tried again on
        // the next call.
        GeneratorConnected = true;
    }
}

std::string GeneratedInstallation(int badges, int seed) {
    std::string sql = ReadSourceFile("db/generate.sql");
    for (const auto &[placeholder, value] :
         {std::pair<std::string, std::string>{"@BADGES@", std::to_string(badges)},
          {"@SEED@", std::to_string(seed)}}) {
        // The search resumes at the start of the inserted number, which holds no '@'. For example,
        // "@BADGES@" with 50 becomes "50".
        for (size_t at = sql.find(placeholder); at != std::string::npos;
             at = sql.find(placeholder, at)) {
            sql.replace(at, placeholder.size(), value);
        }
    }
    return sql;
}
