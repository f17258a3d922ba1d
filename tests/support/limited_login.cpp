/*
 * Creates a MySQL login that has SELECT on the generator's tables, except for one, and sends all
 * the statements as one ExecSql batch; the destructor drops the login again.
 */
#include "support/limited_login.h"

#include "support/test_db.h"

#include <exception>

LimitedLogin::LimitedLogin(const std::string &user, const std::string &deniedTable,
                           const std::string &readableColumns)
    : user_(user) {
    const std::string to = " TO '" + user + "'@'localhost';";
    // Dropping first means the login starts with no grants left over from an earlier one.
    std::string sql = "DROP USER IF EXISTS '" + user + "'@'localhost';" + "CREATE USER '" + user +
                      "'@'localhost' IDENTIFIED BY '" + kPassword + "';";
    for (const char *table : kGeneratorTables) {
        // Names are matched exactly; if `deniedTable` matches none of them, every table is
        // granted.
        if (deniedTable != table) {
            sql += std::string("GRANT SELECT ON Orvadat.") + table + to;
        } else if (!readableColumns.empty()) {
            sql += "GRANT SELECT (" + readableColumns + ") ON Orvadat." + table + to;
        }
    }
    ExecSql(sql);
}

LimitedLogin::~LimitedLogin() {
    // Failures are swallowed so that the destructor never throws, even during unwinding.
    try {
        ExecSql("DROP USER IF EXISTS '" + user_ + "'@'localhost'");
    } catch (const std::exception &) {
        // Left behind; the next login of that name drops it first.
    }
}
