/*
 * Wraps the two database reads so that an answer without rows is run a second time, and tells
 * server errors that will recur from those of one execution. The row-by-row form counts rows
 * through CountRow, which passes every call on to the caller's handler.
 */
#include "tools/batch/confirmed_reads.h"

#include <mysqld_error.h>

#include <cstdint>

namespace {

struct CountedRows {
    DbRowHandler handle;
    void *context;
    uint64_t rows;
};

// Calls with a null row are passed on but not counted, so only real rows decide whether the
// statement is sent again.
void CountRow(void *context, unsigned int columns, const MYSQL_FIELD *fields, MYSQL_ROW row,
              const unsigned long *lengths) {
    CountedRows *counted = static_cast<CountedRows *>(context);
    if (row != nullptr) {
        ++counted->rows;
    }
    counted->handle(counted->context, columns, fields, row, lengths);
}

} // namespace

// The empty first answer is released before the retry fills *kept again; an error on the first run
// is returned without a retry, and the second answer stands even when empty.
int KeepRowsConfirmed(const std::string &statement, unsigned int keyColumns, DbKeptRows *kept) {
    int status = KeepRows(statement, keyColumns, kept);
    if (status == 0 && kept->rowCount == 0) {
        ReleaseKeptRows(kept);
        status = KeepRows(statement, keyColumns, kept);
    }
    return status;
}

// One counter serves both runs, and the caller's handler sees the calls of both.
int EachRowConfirmed(const std::string &statement, DbRowHandler handle, void *context) {
    CountedRows counted = {handle, context, 0};
    int status = DbExecuteEachRow(statement.c_str(), CountRow, &counted);
    if (status == 0 && counted.rows == 0) {
        status = DbExecuteEachRow(statement.c_str(), CountRow, &counted);
    }
    return status;
}

bool LastingError(int error) {
    switch (error) {
    case ER_DBACCESS_DENIED_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_NO_SUCH_TABLE:
    case ER_BAD_FIELD_ERROR:
    case ER_PARSE_ERROR:
    case ER_CANT_AGGREGATE_2COLLATIONS:
    case ER_CANT_AGGREGATE_3COLLATIONS:
    case ER_CANT_AGGREGATE_NCOLLATIONS:
        return true;
    default:
        return false;
    }
}
