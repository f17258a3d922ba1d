// Results kept in the process, so that many lookups can be answered from one
// statement instead of one round trip each.
//
// A kept result is the whole result of one statement whose leading key
// columns tell which lookup each row answers. A cursor served from it
// delivers a run of its rows without the key columns, each row as a copy, so
// a lookup may trim it in place as it does a result of its own.
//
// Within the run's one read transaction a statement's result cannot change,
// so a kept result answers the same as the statement sent again.
#pragma once

#include "db/db.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The rows are copied out of the client library's result into one block,
// row after row, so that serving them in order reads memory in order.
struct DbKeptRows {
    unsigned int columns = 0;        // columns of every row, key columns included
    unsigned int keyColumns = 0;     // leading columns that key the rows, not delivered
    size_t rowCount = 0;
    std::vector<char> bytes;         // each row's non-NULL fields, each followed by a zero byte
    std::vector<uint64_t> rowStart;  // per row and one more: where its bytes start
    std::vector<uint32_t> lengths;   // per row and column: the field's length, kKeptNull for NULL
    std::vector<bool> binary;        // per column: no character set (bytes, numbers)
    int status = 0;                  // 0, or the error the statement failed with
    std::string errorText;           // the error's text
};

constexpr uint32_t kKeptNull = UINT32_MAX;

// The field of a row, with its zero byte after its length; null for NULL.
const char *KeptField(const DbKeptRows &kept, size_t row, unsigned int column);

// The bytes of a field (a key may hold NUL bytes); empty for NULL.
std::string_view KeptKey(const DbKeptRows &kept, size_t row, unsigned int column);

// Sends `statement` and keeps its whole result in *kept, in the order the
// server sent the rows, the first keyColumns columns as keys. A client error
// is latched as for any statement (the connection is then unusable); a
// server error is not: the caller decides what it means. Returns 0 or the
// error number.
int KeepRows(const std::string &statement, unsigned int keyColumns, DbKeptRows *kept);

// For results kept row by row as they arrive (DbExecuteEachRow): starts an
// empty result whose columns have these types; appends a row of `columns`
// fields (null for NULL) with their lengths; ends it, counting the rows.
void StartKeptRows(DbKeptRows *kept, unsigned int keyColumns, std::vector<bool> binary);
void AppendKeptRow(DbKeptRows *kept, const char *const *fields, const unsigned long *lengths);
void FinishKeptRows(DbKeptRows *kept);

// Puts the rows in the given order: order[i] is the row that becomes row i.
// Every row must appear once.
void ReorderKeptRows(DbKeptRows *kept, const std::vector<uint32_t> &order);

// Releases the kept result; *kept is empty afterwards.
void ReleaseKeptRows(DbKeptRows *kept);

// Points the cursor at `count` kept rows from row `first` on: DbFetch
// delivers them, DbRowCount counts them, DbFree ends the serving. Sends
// nothing.
void ServeKeptRows(DbCursor *cursor, const DbKeptRows *kept, uint64_t first, uint64_t count);

// Latches a statement failure that a source answered for a statement it did
// not send, so the run ends as a failure just as if it had been sent.
void LatchServedFailure(int error, const char *text);

// Answers a statement from kept rows instead of the server. Returns true
// when it answered (the cursor is served or left without result, *status
// holds what RunStatement returns); false to let RunStatement send it.
typedef bool (*DbStatementSource)(DbCursor *cursor, const char *tmpl,
                                  std::initializer_list<StatementArg> args, int *status);

// Sets the source RunStatement asks first; null for none (the default).
void SetDbStatementSource(DbStatementSource source);
