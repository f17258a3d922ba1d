#include "db/kept_rows.h"

std::string_view KeptKey(const DbKeptRows &kept, size_t row, unsigned int column) {
    const char *bytes = kept.rows[row][column];
    if (bytes == nullptr) {
        return {};
    }
    return {bytes, kept.lengths[row * kept.columns + column]};
}

int KeepRows(const std::string &statement, unsigned int keyColumns, DbKeptRows *kept) {
    ReleaseKeptRows(kept);
    DbCursor cursor = {};
    cursor.statement = statement.c_str();
    int status = DbExecuteForKeeping(&cursor);
    if (status != 0 || cursor.result == nullptr) {
        kept->status = status != 0 ? status : -1;
        kept->errorText = DbErrorText();
        return kept->status;
    }
    kept->result = cursor.result;
    kept->columns = mysql_num_fields(cursor.result);
    kept->keyColumns = keyColumns <= kept->columns ? keyColumns : kept->columns;
    const uint64_t rows = mysql_num_rows(cursor.result);
    kept->rows.reserve(rows);
    kept->lengths.reserve(rows * kept->columns);
    kept->order.reserve(rows);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(cursor.result)) != nullptr) {
        const unsigned long *lengths = mysql_fetch_lengths(cursor.result);
        kept->order.push_back(static_cast<uint32_t>(kept->rows.size()));
        kept->rows.push_back(row);
        for (unsigned int column = 0; column < kept->columns; ++column) {
            kept->lengths.push_back(static_cast<uint32_t>(lengths[column]));
        }
    }
    return 0;
}

void ReleaseKeptRows(DbKeptRows *kept) {
    if (kept->result != nullptr) {
        mysql_free_result(kept->result);
    }
    *kept = DbKeptRows{};
}
