#include "db/kept_rows.h"

#include <cstring>

namespace {

void AppendKeyPart(std::string *key, const char *bytes, size_t length) {
    char prefix[sizeof(uint64_t)];
    uint64_t size = length;
    std::memcpy(prefix, &size, sizeof prefix);
    key->append(prefix, sizeof prefix);
    key->append(bytes, length);
}

} // namespace

std::string KeptRowsKey(std::initializer_list<std::string_view> values) {
    std::string key;
    for (std::string_view value : values) {
        AppendKeyPart(&key, value.data(), value.size());
    }
    return key;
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
    kept->rows.reserve(mysql_num_rows(cursor.result));

    std::string key;
    std::string previous;
    uint64_t first = 0;
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(cursor.result)) != nullptr) {
        const unsigned long *lengths = mysql_fetch_lengths(cursor.result);
        key.clear();
        for (unsigned int column = 0; column < kept->keyColumns; ++column) {
            // A NULL key gets a part no text can give: a length with no bytes
            // would be the empty text's.
            if (row[column] == nullptr) {
                key.append(1, '\xFF');
            } else {
                AppendKeyPart(&key, row[column], lengths[column]);
            }
        }
        const uint64_t index = kept->rows.size();
        if (index == 0 || key != previous) {
            if (index > 0) {
                kept->ranges[previous] = {first, index - first};
            }
            // The statement orders by its keys; a key seen before means the
            // rows of one key are not adjacent, and the result cannot be
            // served as it is.
            if (kept->ranges.count(key) != 0) {
                ReleaseKeptRows(kept);
                kept->status = -1;
                kept->errorText = "rows of one key not adjacent";
                return kept->status;
            }
            previous = key;
            first = index;
        }
        kept->rows.push_back(row);
    }
    if (!kept->rows.empty()) {
        kept->ranges[previous] = {first, kept->rows.size() - first};
    }
    return 0;
}

void ReleaseKeptRows(DbKeptRows *kept) {
    if (kept->result != nullptr) {
        mysql_free_result(kept->result);
    }
    *kept = DbKeptRows{};
}

const DbKeptRows::Range *FindKeptRows(const DbKeptRows &kept, const std::string &key) {
    auto found = kept.ranges.find(key);
    return found == kept.ranges.end() ? nullptr : &found->second;
}
