/*
 * Keeps a statement's whole result in one flat byte block, with a start offset per row and a
 * length per field, and reads fields back from it. KeepRows streams the rows through
 * DbExecuteEachRow into KeepRow, which starts the result on the column-only call and then appends
 * each row. FinishKeptRows then sets the row count and adds a closing row start. ReorderKeptRows
 * rebuilds all three arrays in a new row order.
 */
#include "db/kept_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the field starts within the kept bytes: after the row's earlier
// non-NULL fields and their zero bytes.
uint64_t FieldOffset(const DbKeptRows &kept, size_t row, unsigned int column) {
    // NULL fields own no bytes, so only non-NULL lengths count. Example: lengths 3, NULL, 5 from
    // row start 10 put column 2 at 10 + 4 = 14.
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
    // The length comes from the lengths array, not a zero byte, so a key holding NUL bytes keeps
    // all of them.
    return {field, kept.lengths[row * kept.columns + column]};
}

void StartKeptRows(DbKeptRows *kept, unsigned int keyColumns, std::vector<bool> binary) {
    // The release resets everything, so the key-column count is stored after it and clamped to the
    // column count.
    ReleaseKeptRows(kept);
    kept->columns = static_cast<unsigned int>(binary.size());
    kept->keyColumns = std::min(keyColumns, kept->columns);
    kept->binary = std::move(binary);
}

void AppendKeptRow(DbKeptRows *kept, const char *const *fields, const unsigned long *lengths) {
    kept->rowStart.push_back(kept->bytes.size());
    for (unsigned int column = 0; column < kept->columns; ++column) {
        if (fields[column] == nullptr) {
            kept->lengths.push_back(kKeptNull);
            continue;
        }
        kept->lengths.push_back(static_cast<uint32_t>(lengths[column]));
        kept->bytes.insert(kept->bytes.end(), fields[column], fields[column] + lengths[column]);
        kept->bytes.push_back('\0');
    }
}

void FinishKeptRows(DbKeptRows *kept) {
    kept->rowCount = kept->rowStart.size();
    // This closing entry lets row r's bytes always end at rowStart[r + 1], which ReorderKeptRows
    // relies on.
    kept->rowStart.push_back(kept->bytes.size());
    // Kept for the whole run: without the room the growth left.
    kept->bytes.shrink_to_fit();
    kept->lengths.shrink_to_fit();
    kept->rowStart.shrink_to_fit();
}

namespace {

// Copies each row into the kept result as it arrives.
void KeepRow(void *context, unsigned int columns, const MYSQL_FIELD *fields, MYSQL_ROW row,
             const unsigned long *lengths) {
    DbKeptRows *kept = static_cast<DbKeptRows *>(context);
    if (row == nullptr) {
        std::vector<bool> binary;
        for (unsigned int column = 0; column < columns; ++column) {
            binary.push_back(fields[column].charsetnr == kBinaryCharacterSet);
        }
        // The key count set by KeepRows is passed by value before StartKeptRows releases the
        // result.
        StartKeptRows(kept, kept->keyColumns, std::move(binary));
        return;
    }
    AppendKeptRow(kept, row, lengths);
}

} // namespace

int KeepRows(const std::string &statement, unsigned int keyColumns, DbKeptRows *kept) {
    ReleaseKeptRows(kept);
    kept->keyColumns = keyColumns;
    int status = DbExecuteEachRow(statement.c_str(), KeepRow, kept);
    if (status != 0) {
        // The text is copied before the release; status and text are set after it, since the
        // release resets them.
        std::string text = DbErrorText();
        ReleaseKeptRows(kept);
        kept->status = status;
        kept->errorText = std::move(text);
        return status;
    }
    FinishKeptRows(kept);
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
        // Copies the row's fields and zero bytes as one block.
        bytes.insert(bytes.end(), kept->bytes.begin() + static_cast<long>(kept->rowStart[row]),
                     kept->bytes.begin() + static_cast<long>(kept->rowStart[row + 1]));
        const auto first = kept->lengths.begin() + static_cast<long>(row) * kept->columns;
        lengths.insert(lengths.end(), first, first + kept->columns);
    }
    // Restores the closing entry for the new order.
    rowStart.push_back(bytes.size());
    kept->bytes = std::move(bytes);
    kept->rowStart = std::move(rowStart);
    kept->lengths = std::move(lengths);
}

void ReleaseKeptRows(DbKeptRows *kept) {
    *kept = DbKeptRows{};
}
