#include "db/kept_rows.h"

#include <cstring>

namespace {

// Where the field starts within the kept bytes: after the row's earlier
// non-NULL fields and their zero bytes.
uint64_t FieldOffset(const DbKeptRows &kept, size_t row, unsigned int column) {
    uint64_t offset = kept.rowStart[row];
    const uint32_t *lengths = kept.lengths.data() + row * kept.columns;
    for (unsigned int c = 0; c < column; ++c) {
        if (lengths[c] != kKeptNull) {
            offset += lengths[c] + 1;
        }
    }
    return offset;
}

} // namespace

const char *KeptField(const DbKeptRows &kept, size_t row, unsigned int column) {
    if (kept.lengths[row * kept.columns + column] == kKeptNull) {
        return nullptr;
    }
    return kept.bytes.data() + FieldOffset(kept, row, column);
}

std::string_view KeptKey(const DbKeptRows &kept, size_t row, unsigned int column) {
    const char *field = KeptField(kept, row, column);
    if (field == nullptr) {
        return {};
    }
    return {field, kept.lengths[row * kept.columns + column]};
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
    MYSQL_RES *result = cursor.result;
    kept->columns = mysql_num_fields(result);
    kept->keyColumns = keyColumns <= kept->columns ? keyColumns : kept->columns;
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    for (unsigned int column = 0; column < kept->columns; ++column) {
        kept->binary.push_back(fields[column].charsetnr == kBinaryCharacterSet);
    }
    const uint64_t rows = mysql_num_rows(result);
    kept->rowStart.reserve(rows + 1);
    kept->lengths.reserve(rows * kept->columns);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(result)) != nullptr) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        kept->rowStart.push_back(kept->bytes.size());
        for (unsigned int column = 0; column < kept->columns; ++column) {
            if (row[column] == nullptr) {
                kept->lengths.push_back(kKeptNull);
                continue;
            }
            kept->lengths.push_back(static_cast<uint32_t>(lengths[column]));
            kept->bytes.insert(kept->bytes.end(), row[column], row[column] + lengths[column]);
            kept->bytes.push_back('\0');
        }
    }
    kept->rowCount = kept->rowStart.size();
    kept->rowStart.push_back(kept->bytes.size());
    DbFree(&cursor);
    return 0;
}

void ReorderKeptRows(DbKeptRows *kept, const std::vector<uint32_t> &order) {
    std::vector<char> bytes;
    bytes.reserve(kept->bytes.size());
    std::vector<uint64_t> rowStart;
    rowStart.reserve(kept->rowCount + 1);
    std::vector<uint32_t> lengths;
    lengths.reserve(kept->lengths.size());
    for (uint32_t row : order) {
        rowStart.push_back(bytes.size());
        bytes.insert(bytes.end(), kept->bytes.begin() + static_cast<long>(kept->rowStart[row]),
                     kept->bytes.begin() + static_cast<long>(kept->rowStart[row + 1]));
        const auto first = kept->lengths.begin() + static_cast<long>(row) * kept->columns;
        lengths.insert(lengths.end(), first, first + kept->columns);
    }
    rowStart.push_back(bytes.size());
    kept->bytes = std::move(bytes);
    kept->rowStart = std::move(rowStart);
    kept->lengths = std::move(lengths);
}

void ReleaseKeptRows(DbKeptRows *kept) {
    *kept = DbKeptRows{};
}
